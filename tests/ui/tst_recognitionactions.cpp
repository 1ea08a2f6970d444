// The recognition and extraction commands of the main window, driven through its real
// buttons against a real scanlume-local: messages, status texts and colours, result
// files, the lab results window, failures, the busy rule and closing mid-task.
#include "common/uClock.h"
#include "files/uLabTable.h"
#include "ui/fmMain.h"
#include "ui/uDialogs.h"
#include "ui/uElidedLabel.h"
#include "ui/uExtractUI.h"
#include "ui/uMessages.h"
#include "ui/uPreviewWidget.h"
#include "ui/uRecognitionActions.h"
#include "ui/uSelectionOverlay.h"

#include "uLocalService.h"
#include "uTestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Must match the fixed time that initTestCase gives TClock: 10 December 2026, 09:05:07 becomes
// 20261210_090507. The expected file names are built from it, so the two have to change together.
const QString Stamp = QStringLiteral("20261210_090507");
// The two service paths serve both to script answers and to pick out recorded requests, where the
// path must match exactly.
const QString Upload = QStringLiteral("/api/image-jobs/upload");
const QString Extract = QStringLiteral("/api/extraction/extract");
// The refusal and busy texts are compared whole against what the message handler caught, so a
// changed wording in the program must be repeated here.
const QString NoImage = QStringLiteral("先に一覧から画像を選択してください。");
const QString NoSelection =
    QStringLiteral("画像の上をドラッグして、文字化したい範囲を選択してください。");
const QString Busy = QStringLiteral("解析中です。完了までお待ちください。");
const QString MissingAccount =
    QStringLiteral("サーバーURL・メールアドレス・パスワードを入力してください。");
const QString NothingToExtract =
    QStringLiteral("画像の範囲を選択するか、テキストを表示してから実行してください。");
// The status label is navy while a task runs, green after a result, and maroon after a failure or
// when no text or value was found.
const QColor Navy(0, 0, 128), Green(0, 128, 0), Maroon(128, 0, 0);

// Four flat quarters, red, green, blue and yellow from the top left, so the part that
// was sent can be told from its colour.
QByteArray Quarters(int AWidth, int AHeight) {
    // A QImage of a given size starts with undefined pixels, so the four rectangles have to cover
    // it completely. The right and bottom ones take the remainder of the halving: a width of 5
    // splits into 2 and 3.
    QImage img(AWidth, AHeight, QImage::Format_RGB888);
    QPainter p(&img);
    p.fillRect(0, 0, AWidth / 2, AHeight / 2, Qt::red);
    p.fillRect(AWidth / 2, 0, AWidth - AWidth / 2, AHeight / 2, Qt::green);
    p.fillRect(0, AHeight / 2, AWidth / 2, AHeight - AHeight / 2, Qt::blue);
    p.fillRect(AWidth / 2, AHeight / 2, AWidth - AWidth / 2, AHeight - AHeight / 2, Qt::yellow);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // JPEG is lossy, so a reader of these pixels can only test colours against thresholds, as
    // recognitionButtons does.
    img.save(&buf, "JPG", 90);
    return bytes;
}

// A printed lab report, large and clean.
QByteArray Report(const QStringList& ALines) {
    // Each line takes 120 pixels, plus 80 over: four lines give a height of 560 with baselines at
    // 100, 220, 340 and 460. The 60 pixel glyphs therefore neither overlap nor get cut off at the
    // edges.
    QImage img(1000, 120 * int(ALines.size()) + 80, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(60);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < ALines.size(); ++i)
        p.drawText(40, 100 + 120 * i, ALines[i]);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 92);
    return bytes;
}

// The value of a part of a multipart form body; AFound tells whether it is there.
QByteArray FormPart(const QByteArray& ABody, const QByteArray& AName, bool* AFound = nullptr) {
    // The closing quote belongs to the search text, so a name does not match a longer one that
    // merely begins with it.
    const QByteArray head = "name=\"" + AName + "\"";
    const qsizetype at = ABody.indexOf(head);
    // An absent part and an empty one both come back as an empty array; only AFound tells them
    // apart.
    if (AFound)
        *AFound = at >= 0;
    if (at < 0)
        return {};
    // The blank line after the part's headers is the four bytes CR LF CR LF, and the value begins
    // right behind them. It ends before the line break that introduces the next boundary.
    const qsizetype start = ABody.indexOf("\r\n\r\n", at) + 4;
    return ABody.mid(start, ABody.indexOf("\r\n--", start) - start);
}

// A file that can't be opened reads as empty, so a comparison with the expected contents fails
// instead of needing a check of its own.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the colour from the label's palette, so it sees the colour that was set without rendering
// the window.
QColor StatusColor(const TFormMain& AForm) {
    return AForm.Connection()->lblStatus->palette().color(QPalette::WindowText);
}

// Adds a photo and waits for its full picture, which the recognition buttons need.
bool AddPicture(TFormMain& AForm, const QString& AName, const QByteArray& AJpeg) {
    // The full picture may arrive after AddImageItem has returned. qWaitFor keeps the event loop
    // running while it polls, and gives false after 10 seconds, which callers turn into a failure
    // with QVERIFY.
    AForm.AddImageItem(AName, QStringLiteral("image/jpeg"), AJpeg);
    return QTest::qWaitFor([&AForm] { return AForm.CurrentBitmap() != nullptr; }, 10000);
}

} // namespace

// Drives a fresh main window in each test against one local service that is started once and
// shared. The hooks set in initTestCase put messages and lab results into the lists below instead
// of opening windows, and init empties those lists and resets the service, so a test can count
// from zero. A test scripts the answers first, then presses a button, waits for idle or for a
// result, and finally compares the window, the saved files and the recorded requests.
class TestRecognitionActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestEnv> FEnv;
    // Answers a path from its script if there is one; extractOnImage, nothingExtracted and
    // realRecognitionOfAReport leave paths unscripted to get the service's own processing.
    TLocalService FService;
    QStringList FMessages;
    QList<QList<TLabValue>> FShownTables; // what each lab results window showed
    QList<QStringList> FShownNotFound;    // and the items it listed as not found
    QList<TLabTrendRequest> FShownTrends; // and whose trend its 検査値の推移 opens

    // Gives a shown window with the account boxes filled in. The window has to be laid out before
    // a test selects part of the picture, because SelectFraction works from the rectangle the
    // picture is drawn in.
    std::unique_ptr<TFormMain> NewForm() {
        auto form = std::make_unique<TFormMain>();
        form->Connection()->edtUrl->setText(FService.BaseUrl());
        // The blanks around the e-mail are deliberate: expiredTokenIsUnseen checks that the
        // sign-in carries it without them.
        form->Connection()->edtEmail->setText(QStringLiteral(" demo@example.com "));
        form->Connection()->edtPassword->setText(QStringLiteral("secret"));
        form->Connection()->edtFolder->setText(SaveFolder());
        // Recognition and extraction results are written to the save folder even with this box
        // off, as recognitionButtons and extractOnImage confirm by reading the files.
        form->Connection()->chkAutoSave->setChecked(false);
        form->resize(1100, 720);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("window not exposed");
        return form;
    }
    // Lies under the root of the current test environment, so it changes with each init. It is not
    // created here, and closeDuringATask accepts that it may not exist.
    QString SaveFolder() const { return FEnv->Root() + QStringLiteral("/save"); }
    // Adds one answer for a path. Answers for the same path are used up in the order they were
    // added, which lets a test give "one" and then "two", or a 401 followed by a 200. The delay
    // holds the answer back so that the running state can be observed.
    void Script(const QString& APath, int AStatus, const QByteArray& ABody, int ADelayMs = 0) {
        TLocalService::TScript s;
        s.Path = APath;
        s.Status = AStatus;
        s.Body = ABody;
        // An answer without a body carries no JSON content type, as in the row where extraction
        // fails with a bare status 500.
        if (!ABody.isEmpty())
            s.Headers = {{"Content-Type", "application/json"}};
        s.DelayMs = ADelayMs;
        FService.Script(s);
    }
    // Keeps the recorded order, so index 0 is the earliest request to that path.
    QList<TLocalService::TRecorded> RequestsTo(const QString& APath) {
        QList<TLocalService::TRecorded> out;
        for (const auto& r : FService.Requests()) {
            if (r.Path == APath.toUtf8())
                out << r;
        }
        return out;
    }
    // Selects a part of the shown picture given as fractions of the drawn picture.
    void SelectFraction(TFormMain& AForm, double AX1, double AY1, double AX2, double AY2) {
        // DrawnRect is in device pixels while the overlay takes logical ones, hence the division.
        // With a left edge of 100, a width of 800 and a ratio of 2, the fraction 0.5 gives (100 +
        // 400) / 2 = 250. The cast drops the rest, so a selection can be off by a pixel.
        const qreal dpr = AForm.pnlPreview->imgPreview->devicePixelRatioF();
        const QRect d = AForm.pnlPreview->imgPreview->DrawnRect();
        const auto x = [&](double f) { return int((d.left() + f * d.width()) / dpr); };
        const auto y = [&](double f) { return int((d.top() + f * d.height()) / dpr); };
        AForm.pnlPreview->pbSelect->SetSelection({x(AX1), y(AY1), x(AX2), y(AY2)});
    }
    // Runs the event loop until the task has ended, so its result can be delivered meanwhile. On a
    // timeout the macro records the failure and returns from this helper only; the calling test
    // goes on to its next line.
    void WaitIdle(TFormMain& AForm) {
        QTRY_VERIFY_WITH_TIMEOUT(!AForm.Recognition()->IsBusy(), 20000);
    }

private Q_SLOTS:
    void initTestCase() {
        // Must be in place before a window is used, since a real message box would wait for a
        // user.
        Messages::SetHandler([this](QWidget*, const QString& AText) { FMessages << AText; });
        // Takes the place of running a dialog. The data is stored while the dialog still exists,
        // other kinds of dialog pass unrecorded, and the 0 returned equals QDialog::Rejected.
        Dialogs::SetRunner([this](QDialog& ADialog) {
            if (auto* form = qobject_cast<TLabResultsForm*>(&ADialog)) {
                FShownTables << form->Data();
                FShownNotFound << form->NotFound();
                FShownTrends << form->TrendRequest();
            }
            return 0;
        });
        // Stops the clock at the time in Stamp. File names become predictable, and two results in
        // a row are sure to fall in the same second.
        TClock::Set([] { return QDateTime(QDate(2026, 12, 10), QTime(9, 5, 7)); });
        QVERIFY(FService.Start());
    }
    // Qt Test calls this before each test function and also before each data row, so rows do not
    // see one another's messages, requests or files.
    void init() {
        FEnv = std::make_unique<TTestEnv>();
        FMessages.clear();
        FShownTables.clear();
        FShownNotFound.clear();
        FShownTrends.clear();
        FService.Reset();
    }

    // The setup strings are read in pieces by refusals: their start decides which item is added
    // and their end which box is blanked. "image, no password" thus adds a picture and clears the
    // password, whereas "blank text" does not start with "text" and gets only the blank item.
    void refusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("region, no image") << "nothing"
                                          << "region" << NoImage;
        QTest::newRow("whole, no image") << "nothing"
                                         << "full" << NoImage;
        // A text item is shown here, which does not count as an image for the prescription button.
        QTest::newRow("prescription, no image") << "text"
                                                << "rx" << NoImage;
        QTest::newRow("region without a selection") << "image"
                                                    << "region" << NoSelection;
        // Three pixels a side is still treated as no selection, so the user is asked to drag
        // rather than having a speck sent.
        QTest::newRow("region, 3 x 3 picture pixels") << "tiny selection"
                                                      << "region" << NoSelection;
        QTest::newRow("extract with blanks shown") << "blank text"
                                                   << "extract" << NothingToExtract;
        QTest::newRow("extract with nothing shown") << "nothing"
                                                    << "extract" << NothingToExtract;
        QTest::newRow("no password") << "image, no password"
                                     << "full" << MissingAccount;
        QTest::newRow("no server for extraction") << "text, no url"
                                                  << "extract" << MissingAccount;
        QTest::newRow("a blank e-mail") << "image, blank email"
                                        << "rx" << MissingAccount;
    }
    // A refusal gives one message and leaves no other trace: no task, no changed status, no
    // request.
    void refusals() {
        QFETCH(QString, setup);
        QFETCH(QString, action);
        QFETCH(QString, message);
        auto form = NewForm();
        if (setup.startsWith(QLatin1String("image")) || setup == QLatin1String("tiny selection"))
            QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(40, 30)));
        if (setup == QLatin1String("tiny selection")) {
            // The picture is drawn at its own size: 3 overlay pixels are 3 picture pixels.
            const QRect d = form->pnlPreview->imgPreview->DrawnRect();
            const qreal dpr = form->pnlPreview->imgPreview->devicePixelRatioF();
            // Starting 5 pixels inside the drawn picture keeps the selection within its 40 x 30
            // pixels, so its small size is the only reason left to refuse it.
            const int x = int(d.left() / dpr) + 5, y = int(d.top() / dpr) + 5;
            form->pnlPreview->pbSelect->SetSelection({x, y, x + int(3 / dpr), y + int(3 / dpr)});
        }
        if (setup.startsWith(QLatin1String("text")))
            form->AddTextItem(QStringLiteral("t.txt"), QStringLiteral("AST 24"));
        // Blanks, line breaks and tabs alone must count as nothing to extract.
        if (setup == QLatin1String("blank text"))
            form->AddTextItem(QStringLiteral("t.txt"), QStringLiteral(" \r\n\t"));
        if (setup.endsWith(QLatin1String("no password")))
            form->Connection()->edtPassword->clear();
        if (setup.endsWith(QLatin1String("no url")))
            form->Connection()->edtUrl->setText(QStringLiteral("  "));
        if (setup.endsWith(QLatin1String("blank email")))
            form->Connection()->edtEmail->setText(QStringLiteral(" \t"));
        // Taken after the setup, because adding items could itself have changed the status.
        const QString statusBefore = form->Connection()->lblStatus->text();
        // The handlers are called directly, since a click on a disabled button would do nothing
        // and the refusal would go untested.
        TRecognitionActions* a = form->Recognition();
        if (action == QLatin1String("region"))
            a->btnOcrRegionClick();
        else if (action == QLatin1String("full"))
            a->btnOcrFullClick();
        else if (action == QLatin1String("rx"))
            a->btnRxClick();
        else
            a->btnExtractClick();
        // Comparing the whole list also catches a second message.
        QCOMPARE(FMessages, QStringList{message});
        QVERIFY(!a->IsBusy());
        QCOMPARE(form->Connection()->lblStatus->text(), statusBefore);
        QVERIFY(FService.Requests().isEmpty());
    }

    // Each recognition button: what is cut out and sent, and the text item it gives.
    void recognitionButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("sent");
        QTest::addColumn<bool>("prescription");
        const QString plain = QStringLiteral("選択範囲を解析中です...");
        const QString rx = QStringLiteral("処方を抽出中です...");
        // The blanks around the patient number must vanish from both the file name and the
        // request.
        QTest::newRow("region: the top-left quarter only")
            << "btnOcrRegion"
            << "quarter" << QSize(800, 600) << " 12345 " << plain << "12345_" + Stamp + ".txt"
            << QSize() << false;
        // A usable selection exists here, yet the whole 800 x 600 picture has to be sent: this
        // button ignores it.
        QTest::newRow("whole image") << "btnOcrFull"
                                     << "quarter" << QSize(800, 600) << "12345" << plain
                                     << "12345_" + Stamp + ".txt" << QSize(800, 600) << false;
        QTest::newRow("prescription, whole image, no patient number")
            << "btnRx"
            << "none" << QSize(800, 600) << "" << rx << "OCR_処方_" + Stamp + ".txt"
            << QSize(800, 600) << true;
        // The region button refuses so small a selection, while the prescription button falls back
        // to the whole picture.
        QTest::newRow("prescription with an unusable selection sends the whole image")
            << "btnRx"
            << "tiny" << QSize(800, 600) << "7" << rx << "7_処方_" + Stamp + ".txt"
            << QSize(800, 600) << true;
        // The longer side is brought down to 1568, a factor of 1568 / 3200 = 0.49, and 2400 x 0.49
        // gives 1176, so the proportions are kept.
        QTest::newRow("a large photo goes at 1568 pixels")
            << "btnOcrFull"
            << "none" << QSize(3200, 2400) << "" << plain << "OCR_" + Stamp + ".txt"
            << QSize(1568, 1176) << false;
        // The slash turns into an underscore in the file name only; the request still has to carry
        // 12/34.
        QTest::newRow("a separator in the patient number stays in the name")
            << "btnOcrFull"
            << "none" << QSize(80, 60) << "12/34" << plain << "12_34_" + Stamp + ".txt"
            << QSize(80, 60) << false;
    }
    void recognitionButtons() {
        QFETCH(QString, button);
        QFETCH(QString, selection);
        QFETCH(QSize, picture);
        QFETCH(QString, patient);
        QFETCH(QString, status);
        QFETCH(QString, name);
        QFETCH(QSize, sent);
        QFETCH(bool, prescription);
        auto form = NewForm();
        form->pnlTool->edtPatientId->setText(patient);
        QVERIFY(AddPicture(*form, QStringLiteral("scan.jpg"),
                           Quarters(picture.width(), picture.height())));
        if (selection == QLatin1String("quarter"))
            SelectFraction(*form, 0.05, 0.05, 0.45, 0.45);
        // Two picture pixels expressed as a fraction: at a width of 800 the selection runs from
        // 0.1 to 0.1025.
        if (selection == QLatin1String("tiny"))
            SelectFraction(*form, 0.1, 0.1, 0.1 + 2.0 / picture.width(),
                           0.1 + 2.0 / picture.height());
        // The 300 ms delay leaves time to check the running state after the click. The \n is a
        // JSON escape, so the service sends a real line feed, which the item must show as CR LF.
        Script(Upload, 200, R"({"extracted_text":"Rp.1 ロキソニン錠 60mg\n分3 毎食後"})", 300);
        QPushButton* pressed = button == QLatin1String("btnOcrRegion") ? form->pnlTool->btnOcrRegion
                               : button == QLatin1String("btnOcrFull") ? form->pnlTool->btnOcrFull
                                                                       : form->pnlTool->btnRx;
        // click() does nothing on a disabled button, so without this check the test would only
        // fail later, at the wait.
        QVERIFY(pressed->isEnabled());
        pressed->click();
        // No events are processed between the click and these checks, so status, colour and
        // disabled buttons must already be set when click() returns.
        QCOMPARE(form->Connection()->lblStatus->text(), status);
        QCOMPARE(StatusColor(*form), Navy);
        // While the task runs nothing else may start, nor may the item manager use the client.
        for (QPushButton* p :
             {form->pnlTool->btnOcrRegion, form->pnlTool->btnOcrFull, form->pnlTool->btnRx,
              form->pnlTool->btnExtract, form->pnlTool->btnItems})
            QVERIFY2(!p->isEnabled(), qPrintable(p->text()));
        // The picture and its recognised text make two items. The newest comes first, so the
        // result is at index 0.
        QTRY_COMPARE_WITH_TIMEOUT(form->Items().size(), 2, 20000);
        QVERIFY(FMessages.isEmpty());
        const TReceivedImage& item = form->Items()[0];
        QVERIFY(item.IsText);
        QCOMPARE(item.Filename, name);
        QCOMPARE(item.Text, QStringLiteral("Rp.1 ロキソニン錠 60mg\r\n分3 毎食後"));
        QCOMPARE(item.SavedPath, SaveFolder() + u'/' + name);
        // The file starts with the UTF-8 byte order mark EF BB BF, which is not part of the item's
        // text.
        QCOMPARE(ReadAll(item.SavedPath), "\xEF\xBB\xBF" + item.Text.toUtf8());
        QCOMPARE(QApplication::clipboard()->text(), item.Text);
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("クリップボードにコピー済 ／ 保存先: ") + item.SavedPath);
        QCOMPARE(StatusColor(*form), Green);
        QVERIFY(form->pnlTool->btnItems->isEnabled() && form->pnlTool->btnExtract->isEnabled());

        const QList<TLocalService::TRecorded> uploads = RequestsTo(Upload);
        QCOMPARE(uploads.size(), 1);
        // Plain recognition must leave the mode part out altogether. FormPart would return an
        // empty value for an empty part too, so presence is compared separately.
        bool hasMode = false;
        QCOMPARE(FormPart(uploads[0].Body, "mode", &hasMode),
                 prescription ? QByteArray("prescription") : QByteArray());
        QCOMPARE(hasMode, prescription);
        // A blank patient number is not sent as an empty part but omitted.
        bool hasPatient = false;
        QCOMPARE(QString::fromUtf8(FormPart(uploads[0].Body, "patient_code", &hasPatient)),
                 patient.trimmed());
        QCOMPARE(hasPatient, !patient.trimmed().isEmpty());
        // Decodes what the service really received, so cropping and scaling are checked on the
        // sent bytes.
        const QImage jpeg = QImage::fromData(FormPart(uploads[0].Body, "file"), "JPG");
        QVERIFY(!jpeg.isNull());
        if (sent.isValid()) {
            QCOMPARE(jpeg.size(), sent);
        } else {
            // About 40 % of each side, all of it red.
            QVERIFY2(std::abs(jpeg.width() - 320) <= 4 && std::abs(jpeg.height() - 240) <= 4,
                     qPrintable(QStringLiteral("%1 x %2").arg(jpeg.width()).arg(jpeg.height())));
            // Both points lie just inside opposite corners. The selection ends at 45 % of each
            // side, short of the middle, so neither may show another quarter's colour. The
            // thresholds allow for JPEG loss.
            for (QPoint p : {QPoint(2, 2), QPoint(jpeg.width() - 3, jpeg.height() - 3)}) {
                const QColor c = jpeg.pixelColor(p);
                QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
            }
        }
    }

    // The lab button on a picture: recognise, list the text, extract, list the table,
    // show the results window. The extraction is scanlume-local's own.
    void extractOnImage() {
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("lab.jpg"), Quarters(200, 150)));
        // Only the upload is scripted. The text has a clinic, a date, one normal value and one
        // marked H, so that each can be followed into the table.
        Script(
            Upload, 200,
            R"({"extracted_text":"さくら内科クリニック\n検査日 2024/05/01\nAST 24 U/L 13-30\nHbA1c 6.4 % 4.9-6.0 H"})");
        // The real extraction, answered a little later so its status can be seen.
        form->pnlTool->btnExtract->click();
        QCOMPARE(
            form->Connection()->lblStatus->text(),
            QStringLiteral("選択範囲をテキスト化しています（このあと検査項目を抽出します）..."));
        QCOMPARE(StatusColor(*form), Navy);
        QTRY_COMPARE_WITH_TIMEOUT(FShownTables.size(), 1, 20000);
        // Picture, recognised text and table, newest first: the table is item 0 and the text item
        // 1.
        QCOMPARE(form->Items().size(), 3);
        QCOMPARE(form->Items()[1].Filename, "OCR_" + Stamp + ".txt");
        const TReceivedImage& table = form->Items()[0];
        QCOMPARE(table.Filename, "OCR_検査_" + Stamp + ".txt");
        // The date changes from 2024/05/01 to 2024-05-01, and the reference ranges and the H flag
        // do not appear in the text table.
        const QString tsv =
            QStringLiteral("検査実施日\t2024-05-01\r\n検査医療機関\tさくら内科クリニック\r\n\r\n"
                           "項目\t検査値\t単位\r\nAST\t24\tU/L\r\nHbA1c\t6.4\t%\r\n");
        QCOMPARE(table.Text, tsv);
        QCOMPARE(ReadAll(table.SavedPath), "\xEF\xBB\xBF" + tsv.toUtf8());
        QCOMPARE(QApplication::clipboard()->text(), tsv);
        QCOMPARE(FShownTables[0].size(), 2);
        // The flag missing from the text table does reach the results window.
        QCOMPARE(FShownTables[0][1].Flag, QStringLiteral("H"));
        // The account's default items that the report did not yield, in their order.
        QCOMPARE(FShownNotFound[0], (QStringList{QStringLiteral("ALT"), QStringLiteral("HDL-C"),
                                                 QStringLiteral("LDL-C"), QStringLiteral("TG"),
                                                 QStringLiteral("Cr"), QStringLiteral("BS")}));
        QCOMPARE(StatusColor(*form), Green);
        QVERIFY(FMessages.isEmpty());
        QVERIFY(!form->Recognition()->IsBusy());
        // The text sent for extraction is the recognised text itself.
        const auto extracts = RequestsTo(Extract);
        // One press leads to one extraction, even though it passes through recognition first.
        QCOMPARE(extracts.size(), 1);
        QVERIFY(extracts[0].Body.contains("AST 24 U/L"));
    }

    void extractionStatusWhileRunning() {
        auto form = NewForm();
        form->AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("AST 24 U/L"));
        // The null date and institution are part of the test: their heading lines must stay in the
        // table with nothing after the tab.
        Script(
            Extract, 200,
            R"({"results":[{"name":"AST","value":"24","unit":"U/L"}],"exam_date":null,"institution":null})",
            500);
        form->pnlTool->btnExtract->click();
        QCOMPARE(form->Connection()->lblStatus->text(), QStringLiteral("検査項目を抽出中です..."));
        QCOMPARE(StatusColor(*form), Navy);
        QVERIFY(!form->pnlTool->btnExtract->isEnabled());
        // A second press while it runs is refused.
        form->Recognition()->btnExtractClick();
        QCOMPARE(FMessages, QStringList{Busy});
        // The direct entry to recognition obeys the same busy rule as the buttons, so the refusal
        // does not depend on them being disabled.
        form->Recognition()->RunOcr("jpeg", false, false);
        QCOMPARE(FMessages, (QStringList{Busy, Busy}));
        QTRY_COMPARE_WITH_TIMEOUT(FShownTables.size(), 1, 20000);
        QCOMPARE(form->Items()[0].Filename, "OCR_検査_" + Stamp + ".txt");
        QCOMPARE(
            form->Items()[0].Text,
            QStringLiteral(
                "検査実施日\t\r\n検査医療機関\t\r\n\r\n項目\t検査値\t単位\r\nAST\t24\tU/L\r\n"));
        // The refused press must not have sent or queued a second request.
        QCOMPARE(RequestsTo(Extract).size(), 1);
    }

    // A recognition result is named with the patient number of its start, a lab table
    // with the one in the box when the result arrives.
    // Staff type the next patient's number while a report is read: every result of a
    // press is filed under the number of that press.
    void patientNumberTiming_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("names"); // newest first
        QTest::newRow("recognition") << "ocr" << QStringList{"111_" + Stamp + ".txt"};
        QTest::newRow("extraction from a text")
            << "text" << QStringList{"111_検査_" + Stamp + ".txt"};
        // One press makes two files, and the table filed last must carry the same number as the
        // text.
        QTest::newRow("recognition, then extraction")
            << "image" << QStringList{"111_検査_" + Stamp + ".txt", "111_" + Stamp + ".txt"};
    }
    void patientNumberTiming() {
        QFETCH(QString, mode);
        QFETCH(QStringList, names);
        auto form = NewForm();
        form->pnlTool->edtPatientId->setText(QStringLiteral("111"));
        // Date and institution are left out entirely here, which has to work as well as sending
        // null.
        const QByteArray lab = R"({"results":[{"name":"AST","value":"24","unit":"U/L"}]})";
        if (mode == QLatin1String("text")) {
            form->AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("AST 24 U/L"));
            Script(Extract, 200, lab, 400);
            form->pnlTool->btnExtract->click();
        } else {
            QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(80, 60)));
            Script(Upload, 200, R"({"extracted_text":"AST 24 U/L"})", 400);
            // In the "ocr" row this answer is never asked for; init clears it before the next row.
            Script(Extract, 200, lab, 400);
            (mode == QLatin1String("ocr") ? form->pnlTool->btnOcrFull : form->pnlTool->btnExtract)
                ->click();
        }
        // The answers are held back 400 ms, so the box changes while the task is running. Files
        // named 222 would mean the number was read on arrival instead of at the press.
        form->pnlTool->edtPatientId->setText(QStringLiteral("222"));
        WaitIdle(*form);
        QStringList got;
        for (int i = 0; i < names.size(); ++i)
            got << form->Items()[i].Filename;
        QCOMPARE(got, names);
        // The trend of the lab results window is the patient's the table was filed under;
        // its rows follow the account's items that the extraction read.
        if (mode != QLatin1String("ocr")) {
            QCOMPARE(FShownTrends.size(), 1);
            QCOMPARE(FShownTrends[0].PatientId, QStringLiteral("111"));
            QCOMPARE(FShownTrends[0].Folder, SaveFolder());
            // value(0) yields an empty string for an empty list, so a missing order shows as a
            // failed comparison and not as a crash.
            QCOMPARE(FShownTrends[0].ItemOrder.value(0), QStringLiteral("AST"));
            // The account's eight default items, not just the one extracted: extractOnImage sees
            // the same eight as two found and six not found.
            QCOMPARE(FShownTrends[0].ItemOrder.size(), 8);
        }
    }

    // The box shows a bounded part of a long text; extraction reads all of it.
    void extractionReadsTheWholeText() {
        auto form = NewForm();
        // 300000 repeats of three characters plus the ten at the end make 900010. The only lab
        // value stands last, so a text cut short anywhere would lose it.
        const QString text =
            QStringLiteral("メモ\n").repeated(300000) + QStringLiteral("AST 24 U/L");
        form->AddTextItem(QStringLiteral("long.txt"), text);
        QVERIFY(form->pnlPreview->memoText->toPlainText().size() < text.size());
        Script(Extract, 200, R"({"results":[{"name":"AST","value":"24","unit":"U/L"}]})");
        form->pnlTool->btnExtract->click();
        WaitIdle(*form);
        const auto extracts = RequestsTo(Extract);
        QCOMPARE(extracts.size(), 1);
        QVERIFY(extracts[0].Body.contains("AST 24 U/L"));
    }

    void twoResultsInOneSecond() {
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(80, 60)));
        Script(Upload, 200, R"({"extracted_text":"one"})");
        Script(Upload, 200, R"({"extracted_text":"two"})");
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        // The first result was inserted at the top and pushed the picture to row 1. It has to be
        // made current again, because this button needs an image.
        form->lvImages->setCurrentItem(form->lvImages->topLevelItem(1));
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        // Both results get the same stamp from the fixed clock; the second takes the suffix _(1)
        // instead of overwriting the first file.
        QCOMPARE(form->Items()[0].SavedPath, SaveFolder() + "/OCR_" + Stamp + "_(1).txt");
        QCOMPARE(form->Items()[1].SavedPath, SaveFolder() + "/OCR_" + Stamp + ".txt");
    }

    // After a failure the window is usable at once and nothing shown has changed.
    void failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("status");
        QTest::newRow("wrong password")
            << "wrong password"
            << "full"
            << "解析に失敗しました: ログイン失敗: メールアドレスまたはパスワードが正しくありません";
        QTest::newRow("service error") << "upload 500"
                                       << "full"
                                       << "解析に失敗しました: 認識エンジンの障害";
        QTest::newRow("service unreachable") << "unreachable"
                                             << "rx"
                                             << "解析に失敗しました: ";
        QTest::newRow("extraction fails after recognition") << "extract 500"
                                                            << "extract"
                                                            << "抽出に失敗しました: HTTP 500";
        QTest::newRow("recognition finds no text") << "blank text"
                                                   << "extract"
                                                   << "文字を検出できませんでした。";
    }
    void failures() {
        QFETCH(QString, fault);
        QFETCH(QString, button);
        QFETCH(QString, status);
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(400, 300)));
        SelectFraction(*form, 0.1, 0.1, 0.6, 0.6);
        // A copy taken before the press, to show afterwards that the failure left the selection
        // where it was.
        const TRect before = form->pnlPreview->pbSelect->Selection().Sel();
        if (fault == QLatin1String("wrong password"))
            form->Connection()->edtPassword->setText(QStringLiteral("wrong"));
        if (fault == QLatin1String("upload 500"))
            Script(Upload, 500, R"({"detail":"認識エンジンの障害"})");
        // Nothing is expected to listen on port 1, so the connection fails quickly without a
        // script.
        if (fault == QLatin1String("unreachable"))
            form->Connection()->edtUrl->setText(QStringLiteral("http://127.0.0.1:1"));
        if (fault == QLatin1String("extract 500")) {
            Script(Upload, 200, R"({"extracted_text":"AST 24"})");
            Script(Extract, 500, "");
        }
        // Recognition succeeds but gives only whitespace, which must end the task before
        // extraction is asked.
        if (fault == QLatin1String("blank text"))
            Script(Upload, 200, R"({"extracted_text":" \n\t "})");
        const int itemsBefore = form->Items().size();
        (button == QLatin1String("full") ? form->pnlTool->btnOcrFull
         : button == QLatin1String("rx") ? form->pnlTool->btnRx
                                         : form->pnlTool->btnExtract)
            ->click();
        WaitIdle(*form);
        QVERIFY2(form->Connection()->lblStatus->text().startsWith(status),
                 qPrintable(form->Connection()->lblStatus->text()));
        // For the unreachable service the expected beginning is just the fixed phrase of 11
        // characters, so this makes sure that a reason follows it.
        QVERIFY(form->Connection()->lblStatus->text().size() >
                QStringLiteral("解析に失敗しました: ").size());
        QCOMPARE(StatusColor(*form), Maroon);
        QVERIFY(FMessages.isEmpty() && FShownTables.isEmpty());
        if (fault == QLatin1String("extract 500")) {
            // Recognition had already delivered its item when extraction failed. The checks
            // further down expect an unchanged list and no extraction request, so this row stops
            // here.
            QCOMPARE(form->Items().size(), itemsBefore + 1); // the recognised text stays listed
            return;
        }
        QCOMPARE(form->Items().size(), itemsBefore);
        // In the remaining rows the task ended at sign-in, upload or blank text, before the
        // extraction step.
        QVERIFY(RequestsTo(Extract).isEmpty());
        QVERIFY(form->CurrentBitmap() != nullptr);
        QVERIFY(form->pnlPreview->pbSelect->Selection().HasSel());
        QCOMPARE(form->pnlPreview->pbSelect->Selection().Sel(), before);
        for (QPushButton* p :
             {form->pnlTool->btnOcrRegion, form->pnlTool->btnOcrFull, form->pnlTool->btnRx,
              form->pnlTool->btnExtract, form->pnlTool->btnItems})
            QVERIFY2(p->isEnabled(), qPrintable(p->text()));
    }

    void expiredTokenIsUnseen() {
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(80, 60)));
        // The first recognition signs in and leaves the client with a token, which the 401
        // scripted below then makes invalid.
        Script(Upload, 200, R"({"extracted_text":"first"})");
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        // The service forgets the token: one new sign-in and one retry, and the user
        // sees only the result.
        Script(Upload, 401, "");
        Script(Upload, 200, R"({"extracted_text":"second"})");
        form->lvImages->setCurrentItem(form->lvImages->topLevelItem(1));
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        QCOMPARE(form->Items()[0].Text, QStringLiteral("second"));
        QCOMPARE(StatusColor(*form), Green);
        // One sign-in for the first recognition and one after the 401; a third would mean the
        // client did not keep its token.
        QCOMPARE(RequestsTo(QStringLiteral("/api/auth/login")).size(), 2);
        // The e-mail went trimmed, the password as typed.
        QVERIFY(RequestsTo(QStringLiteral("/api/auth/login"))[0].Body.contains(
            R"("email":"demo@example.com")"));
    }

    // The client follows the boxes: a recognition goes to the URL of its press.
    void clientFollowsTheUrl() {
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(80, 60)));
        // Both answers are queued at the start. The press that goes to the dead port must not use
        // up the second one.
        Script(Upload, 200, R"({"extracted_text":"first"})");
        Script(Upload, 200, R"({"extracted_text":"second"})");
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        QCOMPARE(form->Items()[0].Text, QStringLiteral("first"));
        const QString url = form->Connection()->edtUrl->text();
        form->Connection()->edtUrl->setText(QStringLiteral("http://127.0.0.1:1"));
        form->lvImages->setCurrentItem(form->lvImages->topLevelItem(1));
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        QVERIFY(form->Connection()->lblStatus->text().startsWith(
            QStringLiteral("解析に失敗しました: ")));
        // Still only the first upload: the second press did not fall back to the old URL.
        QCOMPARE(RequestsTo(Upload).size(), 1);
        form->Connection()->edtUrl->setText(url);
        // The picture is not selected again here, because a failed recognition adds no item and
        // leaves the current one as it was.
        form->pnlTool->btnOcrFull->click();
        WaitIdle(*form);
        QCOMPARE(form->Items()[0].Text, QStringLiteral("second"));
    }

    void nothingExtracted() {
        auto form = NewForm();
        // The text holds no lab value and the extraction is not scripted, so the empty result
        // comes from the service's real extraction.
        form->AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("本日は晴天なり"));
        const int items = form->Items().size();
        form->pnlTool->btnExtract->click();
        WaitIdle(*form);
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("検査項目を抽出しましたが、値を検出できませんでした。"));
        QCOMPARE(StatusColor(*form), Maroon);
        // Unlike the failures above, which only set the status, an empty extraction also shows a
        // message telling the user what to adjust.
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral(
                     "検査値を検出できませんでした。\r\n選択範囲を検査値の表全体にするか、"
                     "「⚙ 抽出項目の設定」で項目名・別名をご確認ください。")});
        QVERIFY(FShownTables.isEmpty());
        QCOMPARE(form->Items().size(), items);
    }

    // Closing the window mid-task neither waits for the service nor delivers anything.
    void closeDuringATask() {
        auto form = NewForm();
        QVERIFY(AddPicture(*form, QStringLiteral("a.jpg"), Quarters(80, 60)));
        Script(Upload, 200, R"({"extracted_text":"too late"})", 20000);
        form->pnlTool->btnOcrFull->click();
        // Waits until the upload has reached the service, so the window is closed during a call
        // and not before it began.
        QTRY_COMPARE(RequestsTo(Upload).size(), 1);
        QPointer<TFormMain> watch(form.get());
        // close() returns false if the window refuses; a running task must not hold it back.
        QVERIFY(form->close());
        form.reset();
        QVERIFY(watch.isNull());
        // The service would answer after 20 s; the cancelled call ends long before.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        // Lets the event loop run once more, so that a result still queued for the closed window
        // would show up in the checks below.
        QTest::qWait(100);
        QVERIFY(FMessages.isEmpty() && FShownTables.isEmpty());
        QVERIFY(!QDir(SaveFolder()).exists() || QDir(SaveFolder()).isEmpty());
    }

    // The whole way with scanlume-local's real recognition of a printed report.
    void realRecognitionOfAReport() {
        auto form = NewForm();
        QVERIFY(
            AddPicture(*form, QStringLiteral("report.jpg"),
                       Report({QStringLiteral("さくら内科クリニック"), QStringLiteral("AST 24 U/L"),
                               QStringLiteral("ALT 31 U/L"), QStringLiteral("HbA1c 6.4 %")})));
        form->pnlTool->btnExtract->click();
        // Real recognition has no scripted timing, hence the much longer limit than in the other
        // tests.
        QTRY_COMPARE_WITH_TIMEOUT(FShownTables.size(), 1, 90000);
        QStringList found;
        for (const TLabValue& v : FShownTables[0])
            found << v.Name + u'=' + v.Value;
        // Looks for the three values among whatever was found, in any order, and prints the whole
        // list on failure so a misread value can be seen.
        QVERIFY2(found.contains(QStringLiteral("AST=24")) &&
                     found.contains(QStringLiteral("ALT=31")) &&
                     found.contains(QStringLiteral("HbA1c=6.4")),
                 qPrintable(found.join(u' ')));
        QVERIFY(form->Items()[0].Text.contains(QStringLiteral("AST\t24\tU/L\r\n")));
    }
};

// Creates the QApplication that the widgets need before running the tests. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecognitionActions)
#include "tst_recognitionactions.moc"
