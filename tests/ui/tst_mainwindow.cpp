// The main window on the offscreen platform: layout metrics from the font in use,
// receiving through a real scanlume-local, the preview, and the files it saves.
#include "common/uClock.h"
#include "files/uSavedFiles.h"
#include "imaging/uBitmap.h"
#include "imaging/uImageDecode.h"
#include "items/uPastFile.h"
#include "platform/uMemory.h"
#include "settings/uPaths.h"
#include "settings/uSettings.h"
#include "ui/fmMain.h"
#include "ui/uElidedLabel.h"
#include "ui/uMessages.h"
#include "ui/uNotifier.h"
#include "ui/uPreviewPane.h"
#include "ui/uPreviewWidget.h"
#include "ui/uSelectionOverlay.h"

#include "uJpegFixture.h"
#include "uLocalService.h"
#include "uTestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QtTest>

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature query sits in its own nested #if because a preprocessor without that macro
// could not parse the call, even behind a defined() test on the same line. memoryRunsOut tests
// this macro together with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, so a compiler that
// announces its sanitizers either way is recognised.
#define PICTOPORT_HAS_SANITIZER 1
#endif
#endif
#ifndef PICTOPORT_HAS_SANITIZER
// Defining the macro as 0 here means it has a value in every build, so it can be used directly in
// an #if expression further down.
#define PICTOPORT_HAS_SANITIZER 0
#endif
#include <unistd.h>

namespace {

// True only if the file opened and took the whole array; a short write counts as failure.
// WriteOnly truncates a file that is already there, and the destructor closes it, so the content
// is on disk when the call returns.
bool WriteFileBytes(const QString& APath, const QByteArray& ABytes) {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Comparing the result with non-empty content therefore proves both that the file exists and what
// is in it.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes a picture of one flat colour in memory. It has no marker block, so it suits tests of
// size, placement and button states but not those that ask MarkerCorner which way up a picture is.
QByteArray Png(int AWidth, int AHeight) {
    QImage img(AWidth, AHeight, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Reads the colour from the label's own palette, for the colour group the label is in at that
// moment, so the tests compare the colour that was set and need no rendering.
QColor StatusColor(const TFormMain& AForm) {
    return AForm.Connection()->lblStatus->palette().color(QPalette::WindowText);
}

// Where the marker block (the stored top-left corner) lies in the shown bitmap.
QString MarkerCorner(const TBitmap24& ABitmap) {
    // One pixel is sampled per corner, one step in from both edges: at 3 bytes a pixel, Row(1) + 3
    // is x = 1, y = 1, and Row(1) + (w - 2) * 3 is x = w - 2. For a 64 x 48 picture the four
    // points are (1,1), (62,1), (1,46) and (62,46). Width and height must be at least 2.
    const int w = ABitmap.Width(), h = ABitmap.Height();
    const uint8_t* corners[4] = {ABitmap.Row(1) + 3, ABitmap.Row(1) + (w - 2) * 3,
                                 ABitmap.Row(h - 2) + 3, ABitmap.Row(h - 2) + (w - 2) * 3};
    const char* names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    for (int i = 0; i < 4; ++i) {
        // The first corner that matches wins. With no match the function returns "none", which
        // makes a failing QCOMPARE readable instead of pointing at a wrong corner.
        if (IsMarkerPixel(corners[i]))
            return QString::fromLatin1(names[i]);
    }
    return QStringLiteral("none");
}

// The shown photo's full picture arrives from a thread: waits for it.
bool WaitForPicture(const TFormMain& AForm) {
    // qWaitFor keeps the event loop running while it polls, so the thread's result can be
    // delivered to the window. It returns at once if a bitmap is already there. Waiting after a
    // turn or a new selection therefore works only because those steps clear CurrentBitmap()
    // before they return, which fullPictureRaces checks for a turn.
    return QTest::qWaitFor([&AForm] { return AForm.CurrentBitmap() != nullptr; }, 10000);
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name. The tests build their own TFormMain, so what they share is the environment, the
// message list and the service, and init() renews or resets all three before each row. A test must
// write settings or files it wants the form to find before it constructs the form.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestEnv> FEnv;
    // Texts of the program's messages in the order they were raised, filled by the handler that
    // initTestCase installs. init() empties it, so a test can compare the whole list and thereby
    // also prove that no further message appeared.
    QStringList FMessages;
    // Started once for the whole run and only reset between tests. Tests send to it as the phone
    // would, through SendFile and SendText, while the form under test polls it.
    TLocalService FService;

    // Call this before constructing the form: the form picks the stored settings up as it starts,
    // so anything written later would not reach it.
    void WriteSettings(TAppSettings ASettings) { ASettings.Save(); }
    // Loads whatever is stored at the moment; the result holds defaults only while nothing has
    // been saved. Tests use it both as a starting point for settings to write and to read back
    // what a form has saved.
    TAppSettings DefaultSettings() {
        TAppSettings s;
        s.Load();
        return s;
    }

private Q_SLOTS:
    void initTestCase() {
        // Messages land in FMessages instead of on the screen, so a test runs on past them and can
        // compare the exact text afterwards.
        Messages::SetHandler([this](QWidget*, const QString& AText) { FMessages << AText; });
        // The clock stands still at 09:05:07, which is why receivesAndSaves can expect exactly
        // "09:05" in the time column.
        TClock::Set([] { return QDateTime(QDate(2026, 12, 10), QTime(9, 5, 7)); });
        // When a check fails in initTestCase, Qt Test runs none of the test functions, so a
        // service that does not start shows up as one failure instead of a timeout in each
        // receiving test.
        QVERIFY(FService.Start());
    }
    void init() {
        // Runs before each test function and before each data row, so no row sees another's files
        // or settings. The new environment is constructed before the assignment destroys the
        // previous one, so the two exist side by side for a moment.
        FEnv = std::make_unique<TTestEnv>();
        FMessages.clear();
        FService.Reset();
    }

    // ---- layout

    void layoutMetrics() {
        TFormMain form;
        // All heights follow from the font height. With a line height of 15, an edit is 24 high, a
        // button 28, and a row of the settings group takes 9 + 24 = 33, so the group is 22 + 4 *
        // 33 + 12 = 166 high. Changing one of these constants in the window means changing it here
        // too.
        const int h = form.LineHeight();
        QVERIFY(h > 0);
        QCOMPARE(h, QFontMetrics(form.font()).height());
        QCOMPARE(form.FEditH, h + 9);
        QCOMPARE(form.FBtnH, h + 13);
        const int r = 9 + form.FEditH;
        QCOMPARE(form.windowTitle(), QStringLiteral("Pictoport（Scanlume PC受信）"));
        QCOMPARE(form.size(), QSize(1100, 720));
        QCOMPARE(form.Connection()->grpSettings->title(), QStringLiteral(" 接続設定 "));
        QCOMPARE(form.Connection()->grpSettings->height(), 22 + 4 * r + 12);
        QCOMPARE(form.Connection()->grpSettings->width(), 1100);
        const QList<QLineEdit*> edits{form.Connection()->edtUrl, form.Connection()->edtEmail,
                                      form.Connection()->edtPassword, form.Connection()->edtFolder};
        // The four edits share a left edge and a width of 400 and differ only in their row. With a
        // row of 33 their tops are at 22, 55, 88 and 121.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(edits[i]->geometry(),
                     QRect(form.Connection()->EditLeft, 22 + i * r, 400, form.FEditH));
        }
        QCOMPARE(form.Connection()->edtPassword->echoMode(), QLineEdit::Password);
        // The label column is as wide as the widest of the four captions. If that one measures 90,
        // LabelWidth is 98 and the edits start at 16 + 98 + 10 = 124, so a longer caption moves
        // all the edits to the right together.
        int labelW = 0;
        for (const char* c : {"サーバーURL", "メールアドレス", "パスワード", "保存フォルダ"})
            labelW = std::max(labelW, form.TextWidthOf(QString::fromUtf8(c)));
        QCOMPARE(form.Connection()->LabelWidth, labelW + 8);
        QCOMPARE(form.Connection()->EditLeft, 16 + form.Connection()->LabelWidth + 10);
        // 406 is the edit's width of 400 and a gap of 6; row index 3 puts the button beside the
        // save folder.
        QCOMPARE(form.Connection()->btnBrowse->geometry().topLeft(),
                 QPoint(form.Connection()->EditLeft + 406, 22 + 3 * r));
        // QRect::right() is left + width - 1, so 1 is added to get the first pixel past the
        // button. A button at x = 530 with a width of 70 has right() = 599, and the check boxes
        // then start at 599 + 1 + 6 + 24 = 630.
        const int checkX = form.Connection()->btnBrowse->geometry().right() + 1 + 6 + 24;
        const QList<QCheckBox*> checks{form.Connection()->chkAutoSave,
                                       form.Connection()->chkAutoConnect,
                                       form.Connection()->chkRunAtStartup};
        // The sign-in here is not a Windows one.
        QCOMPARE(form.Connection()->chkRunAtStartup->text(),
                 QStringLiteral("サインイン時にアプリを起動する"));
        // The three boxes use the first three rows of the edits but sit 4 pixels lower, at 26
        // instead of 22. Their width follows the caption as it stands, so the text has to be set
        // before the box is laid out.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(
                checks[i]->geometry(),
                QRect(checkX, 26 + i * r, form.TextWidthOf(checks[i]->text()) + 26, form.FEditH));
        }
        // The control panel begins right where the settings group ends. Its 18 extra pixels are
        // the 9 above the buttons, checked below, and 9 beneath them.
        QCOMPARE(form.Connection()->pnlControl->geometry(),
                 QRect(0, form.Connection()->grpSettings->height(), 1100, 18 + form.FBtnH));
        QCOMPARE(form.Connection()->btnConnect->geometry().topLeft(), QPoint(16, 9));
        QCOMPARE(form.Connection()->btnStop->geometry().top(), 9);
        // The list's width is the sum of a time text and 20, a fixed 150, a saved mark and 18, and
        // 26 more. With texts of 35 and 45 pixels that makes 55 + 150 + 63 + 26 = 294.
        QCOMPARE(form.lvImages->width(), form.TextWidthOf(QStringLiteral("00:00")) + 20 + 150 +
                                             form.TextWidthOf(QStringLiteral("保存済")) + 18 + 26);
        // Tool panel rows start at 5, then one button height and 6 further down each.
        QCOMPARE(form.pnlTool->btnRotL->y(), 5);
        // With a button height of 28 the three rows start at 5, 39 and 73, and the panel is 73 +
        // 28 + 8 = 109 high. largeFontWrapsButtons checks the same row spacing when more rows are
        // needed.
        QCOMPARE(form.pnlTool->btnOcrRegion->geometry().topLeft(), QPoint(8, 5 + form.FBtnH + 6));
        QCOMPARE(form.pnlTool->btnSaveAs->geometry().topLeft(),
                 QPoint(8, 5 + 2 * (form.FBtnH + 6)));
        QCOMPARE(form.pnlTool->height(), form.pnlTool->btnSaveAs->y() + form.FBtnH + 8);
    }

    // The caption is the key by which buttonWidths finds the button, so it must match the button's
    // text exactly, symbols and dots included. The name column is there for the reader and takes
    // no part in the check.
    void buttonWidths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("minWidth");
        QTest::newRow("browse") << "btnBrowse"
                                << "参照..." << 70;
        QTest::newRow("connect") << "btnConnect"
                                 << "▶ 受信開始" << 110;
        QTest::newRow("stop") << "btnStop"
                              << "■ 停止" << 80;
        QTest::newRow("rotate left") << "btnRotL"
                                     << "↺ 左回転" << 70;
        QTest::newRow("rotate right") << "btnRotR"
                                      << "↻ 右回転" << 70;
        QTest::newRow("ocr region") << "btnOcrRegion"
                                    << "🔍 選択範囲をテキスト化" << 150;
        QTest::newRow("ocr full") << "btnOcrFull"
                                  << "画像全体をテキスト化" << 130;
        QTest::newRow("prescription") << "btnRx"
                                      << "💊 処方を抽出" << 110;
        QTest::newRow("extract") << "btnExtract"
                                 << "🧪 検査項目抽出" << 120;
        QTest::newRow("save as") << "btnSaveAs"
                                 << "名前を付けて保存..." << 130;
        QTest::newRow("open folder") << "btnOpenFolder"
                                     << "保存フォルダを開く" << 130;
        QTest::newRow("copy") << "btnCopyText"
                              << "📋 テキストをコピー" << 140;
        QTest::newRow("items") << "btnItems"
                               << "⚙ 抽出項目の設定..." << 140;
        QTest::newRow("history") << "btnHistory"
                                 << "🗂 過去のファイル..." << 140;
    }
    void buttonWidths() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, minWidth);
        TFormMain form;
        QPushButton* b = nullptr;
        // Searches the whole widget tree by caption. If two buttons had the same caption the later
        // one would be taken, so captions have to stay distinct for the row to test the intended
        // button.
        for (QPushButton* candidate : form.findChildren<QPushButton*>()) {
            if (candidate->text() == caption)
                b = candidate;
        }
        QVERIFY2(b != nullptr, qPrintable(caption));
        // The minimum applies to short captions only. With a minimum of 70, a caption of 40 pixels
        // gives max(64, 70) = 70, and one of 60 pixels gives max(84, 70) = 84.
        QCOMPARE(b->width(), std::max(form.TextWidthOf(caption) + 24, minWidth));
        QCOMPARE(b->height(), form.FBtnH);
        Q_UNUSED(name);
    }

    void initialStates() {
        TFormMain form;
        for (QPushButton* b :
             {form.Connection()->btnStop, form.pnlTool->btnOcrRegion, form.pnlTool->btnOcrFull,
              form.pnlTool->btnRx, form.pnlTool->btnExtract, form.pnlTool->btnCopyText})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        for (QPushButton* b :
             {form.Connection()->btnConnect, form.Connection()->btnBrowse, form.pnlTool->btnRotL,
              form.pnlTool->btnRotR, form.pnlTool->btnSaveAs, form.pnlTool->btnOpenFolder,
              form.pnlTool->btnItems, form.pnlTool->btnHistory})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        // isHidden() is asked rather than isVisible() because this form is never shown:
        // isVisible() would be false for all its children, while isHidden() tells which of them
        // were hidden explicitly.
        QVERIFY(form.pnlPreview->pbSelect->isHidden());
        QVERIFY(form.pnlPreview->memoText->isHidden());
        QVERIFY(!form.pnlPreview->imgPreview->isHidden());
        QCOMPARE(form.Connection()->lblStatus->text(), QStringLiteral("停止中"));
        QCOMPARE(form.lvImages->headerItem()->text(0), QStringLiteral("時刻"));
        QCOMPARE(form.lvImages->headerItem()->text(1), QStringLiteral("ファイル名"));
        QCOMPARE(form.lvImages->headerItem()->text(2), QStringLiteral("保存"));
        QCOMPARE(form.pnlTool->lblHint->text(),
                 QStringLiteral("ヒント: 傾きは回転で補正→対象部分をドラッグで囲む"));
        QCOMPARE(form.pnlTool->lblPatientId->text(), QStringLiteral("患者ID(任意)"));
        // A password shows as "*" per character, the other boxes as typed.
        QLineEdit* password = form.Connection()->edtPassword;
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The hint comes back as the character's code, so the expected value is 42 for the
        // asterisk. The edit itself is passed along because a style may answer differently for
        // each widget.
        QCOMPARE(
            password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
            int(u'*'));
        QCOMPARE(form.Connection()->edtEmail->echoMode(), QLineEdit::Normal);
    }

    // The notification area's menu: show, the version, and quit last, apart from the others.
    void trayMenuShowsTheVersion() {
        TFormMain form;
        QMenu* menu = form.TrayIcon->contextMenu();
        QVERIFY(menu);
        QStringList texts;
        // Separators have no text of their own to compare, so they become "-". The comparison then
        // fixes the order, the captions with their shortcut keys and the place of the separator
        // all at once.
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"表示(&S)", "バージョン情報(&A)", "-", "終了(&X)"}));
        // Index 1 is the version entry in the list compared above. Its message arrives in
        // FMessages through the handler, and only its beginning is checked, so the text after the
        // version may change freely.
        menu->actions().at(1)->trigger();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages.first().startsWith(QStringLiteral("Pictoport " PICTOPORT_VERSION)),
                 qPrintable(FMessages.first()));
    }

    // Qt scales device-independent lengths: at 150 % the window is 1.5 times as large
    // in device pixels. (The same program runs again with QT_SCALE_FACTOR=1.5.)
    void physicalSizeFollowsScale() {
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const qreal dpr = form.devicePixelRatioF();
        // Without the variable the test expects a ratio of 1, so an ordinary run still checks
        // something. With a factor of 1.5 the window must measure 1650 x 1080 device pixels.
        const qreal expected = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                   ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                   : 1.0;
        QCOMPARE(dpr, expected);
        QCOMPARE(QSize(qRound(form.width() * dpr), qRound(form.height() * dpr)),
                 QSize(qRound(1100 * expected), qRound(720 * expected)));
    }

    void largeFontWrapsButtons() {
        TFormMain form(nullptr, 34);
        // Each wrapped row adds a button height and 6; nothing starts right of the edge
        // unless it starts its row.
        const int rowPitch = form.FBtnH + 6;
        // Works back from the last button's top to its row: tops are at 5 + k * pitch, so with a
        // pitch of 50 a button at y = 155 is in row 150 / 50 + 1 = 4. More than 3 rows means that
        // at least one row of the normal layout has wrapped.
        const int rows = (form.pnlTool->btnHistory->y() - 5) / rowPitch + 1;
        QVERIFY2(rows > 3, qPrintable(QString::number(rows)));
        QCOMPARE(form.pnlTool->height(), form.pnlTool->btnHistory->y() + form.FBtnH + 8);
        for (QPushButton* b : form.pnlTool->findChildren<QPushButton*>()) {
            QCOMPARE((b->y() - 5) % rowPitch, 0);
            // x = 8 is where a row starts. A button there may be wider than the panel, as it has
            // nowhere better to go; one further right must end at least 8 pixels before the
            // panel's edge. The + 1 makes up for QRect::right() naming the last pixel inside.
            if (b->x() > 8)
                QVERIFY(b->geometry().right() + 1 <= form.pnlTool->width() - 8);
        }
    }

    void narrowingShortensStatusOnly() {
        TFormMain form;
        // The form is shown before it is resized because Qt delivers a resize event at once only
        // to a visible widget; for a hidden one it waits until the widget is shown.
        form.show();
        const QRect stop = form.Connection()->btnStop->geometry();
        const int wide = form.Connection()->lblStatus->width();
        form.resize(700, 720);
        // The width goes from 1100 to 700, and the status label has to absorb all 400 pixels of
        // the difference while the stop button keeps its place and size.
        QCOMPARE(form.Connection()->lblStatus->width(), wide - 400);
        QCOMPARE(form.Connection()->btnStop->geometry(), stop);
    }

    // ---- receiving session

    void validation_data() {
        // Each row leaves out one of the three required values. The address and the e-mail hold
        // blanks or a tab instead of nothing, so the check must trim before it decides that they
        // are missing.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("no url") << "  "
                                << "a@b"
                                << "pw";
        QTest::newRow("no email") << "http://x"
                                  << "\t"
                                  << "pw";
        QTest::newRow("no password") << "http://x"
                                     << "a@b"
                                     << "";
    }
    void validation() {
        QFETCH(QString, url);
        QFETCH(QString, email);
        QFETCH(QString, password);
        TFormMain form;
        form.Connection()->edtUrl->setText(url);
        form.Connection()->edtEmail->setText(email);
        form.Connection()->edtPassword->setText(password);
        form.Connection()->btnConnect->click();
        // Comparing with a list of one entry demands exactly one message, the same whichever value
        // is missing. The checks after it show that the click changed nothing: no worker started
        // and the button can be pressed again.
        QCOMPARE(FMessages, QStringList{QStringLiteral(
                                "サーバーURL・メールアドレス・パスワードを入力してください。")});
        QVERIFY(!form.IsReceiving());
        QVERIFY(form.Connection()->btnConnect->isEnabled());
        QVERIFY(!QFile::exists(IniPath())); // settings are not saved
    }

    void autoConnectAtStart_data() {
        // A missing password ends the automatic start without a message, while a missing address
        // goes through the same validation as a click on the button and raises its message.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("receiving");
        QTest::newRow("no password: silently stopped") << "http://127.0.0.1:1"
                                                       << "" << 0 << false;
        QTest::newRow("no url: the validation message") << ""
                                                        << "pw" << 1 << false;
        QTest::newRow("complete: receiving") << "http://127.0.0.1:1"
                                             << "pw" << 0 << true;
    }
    void autoConnectAtStart() {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(int, messages);
        QFETCH(bool, receiving);
        // The settings are stored before the form exists, since connecting at start is decided
        // from what the form loads while it starts.
        TAppSettings s = DefaultSettings();
        s.ServerUrl = url;
        s.Email = QStringLiteral("a@b");
        s.Password = password;
        s.AutoConnect = true;
        WriteSettings(s);
        TFormMain form;
        // The stored password opens on another thread; connecting follows it.
        QTRY_COMPARE(FMessages.size(), messages);
        QTRY_COMPARE(form.IsReceiving(), receiving);
        // The stop button is usable exactly while receiving and the address box exactly while not,
        // so both are derived from the one expected flag.
        QCOMPARE(form.Connection()->btnStop->isEnabled(), receiving);
        QCOMPARE(form.Connection()->edtUrl->isEnabled(), !receiving);
    }

    void receivesAndSaves() {
        TFormMain form;
        // The timings are set before the connect button is pressed, so they are in place when the
        // click starts receiving.
        TPollTimings t;
        t.WaitSeconds = 1;
        form.SetPollTimings(t);
        QSignalSpy announced(form.Notifier(), &TNotifier::Announced);
        // Nothing in the test creates this folder. Saving has to make both levels, and the name
        // with characters outside ASCII has to survive as typed.
        const QString folder = FEnv->Root() + QStringLiteral("/scans/新しいフォルダ");
        // The trailing slash and the blanks around the e-mail are deliberate: signing in must
        // still succeed, and the stored e-mail below must be the trimmed one.
        form.Connection()->edtUrl->setText(FService.BaseUrl() + QStringLiteral("/"));
        form.Connection()->edtEmail->setText(QStringLiteral("  demo@example.com "));
        form.Connection()->edtPassword->setText(QStringLiteral("secret"));
        form.Connection()->edtFolder->setText(folder);
        form.pnlTool->edtPatientId->setText(QStringLiteral("00-12"));
        form.Connection()->chkRunAtStartup->setChecked(true);
        form.Connection()->btnConnect->click();
        QVERIFY(form.IsReceiving());
        QVERIFY(!form.Connection()->btnConnect->isEnabled() &&
                form.Connection()->btnStop->isEnabled());
        // While receiving, the address is locked, but the folder and the auto-save box stay open
        // to changes because they are applied to each item as it arrives.
        QVERIFY(!form.Connection()->edtUrl->isEnabled() &&
                form.Connection()->edtFolder->isEnabled() &&
                form.Connection()->chkAutoSave->isEnabled());
        QTRY_COMPARE(form.Connection()->lblStatus->text(),
                     QStringLiteral("受信中（スマートフォンから送信できます）"));
        QCOMPARE(StatusColor(form), QColor(0, 128, 0));
        // Starting saved the settings and wrote the autostart entry.
        TAppSettings saved = DefaultSettings();
        QCOMPARE(saved.Email, QStringLiteral("demo@example.com"));
        QCOMPARE(saved.Password, QStringLiteral("secret"));
        QVERIFY(QFile::exists(FEnv->ConfigHome() +
                              QStringLiteral("/autostart/ScanlumeReceiver.desktop")));

        const QByteArray jpeg = MakeJpeg(64, 48, TJpegExif{true, 6});
        const QString user = QStringLiteral("demo@example.com:secret");
        // 202 is the service's answer that it accepted the file; the form gets it by its own poll
        // a little later, hence the QTRY_COMPARE. Waiting for the first item before sending the
        // second fixes which of the two gets the plain name.
        QCOMPARE(FService.SendFile(user, QStringLiteral("IMG_1.jpg"), "image/jpeg", jpeg), 202);
        QTRY_COMPARE(form.Items().size(), 1);
        QCOMPARE(FService.SendFile(user, QStringLiteral("IMG_1.jpg"), "image/jpeg", jpeg), 202);
        QTRY_COMPARE(form.Items().size(), 2);
        // New items go to the front, so index 0 is the second arrival and carries the _(1). The
        // prefix comes from the patient ID "00-12": the hyphen is dropped and the leading zeros
        // are kept, which gives pt0012.
        QCOMPARE(form.Items()[0].SavedPath, folder + QStringLiteral("/pt0012_IMG_1_(1).jpg"));
        QCOMPARE(form.Items()[1].SavedPath, folder + QStringLiteral("/pt0012_IMG_1.jpg"));
        // Both files equal the sent bytes exactly. Saving writes what was received and does not
        // encode the picture anew, so the Exif data stays with it.
        QCOMPARE(ReadAll(form.Items()[0].SavedPath), jpeg);
        QCOMPARE(ReadAll(form.Items()[1].SavedPath), jpeg);
        QCOMPARE(form.lvImages->topLevelItem(0)->text(0), QStringLiteral("09:05"));
        QCOMPARE(form.lvImages->topLevelItem(0)->text(1), QStringLiteral("IMG_1.jpg"));
        QCOMPARE(form.lvImages->topLevelItem(0)->text(2), QStringLiteral("保存済"));
        QCOMPARE(form.lvImages->currentItem(), form.lvImages->topLevelItem(0));
        // Shown upright: stored 64 x 48 with orientation 6 is 48 x 64 on screen.
        QVERIFY(WaitForPicture(form));
        QCOMPARE(QSize(form.CurrentBitmap()->Width(), form.CurrentBitmap()->Height()),
                 QSize(48, 64));
        // One announcement for each image. In a QSignalSpy the first index is the emission and the
        // second the argument, here the title and then the file name.
        QCOMPARE(announced.size(), 2);
        QCOMPARE(announced[0][0].toString(), QStringLiteral("画像を受信しました"));
        QCOMPARE(announced[0][1].toString(), QStringLiteral("IMG_1.jpg"));

        // The text mixes a line feed and a lone carriage return; both must become CR LF in the
        // item, in the file and on the clipboard.
        QCOMPARE(FService.SendText(user, QStringLiteral("一行目\n二行目\r三行目")), 202);
        QTRY_COMPARE(form.Items().size(), 3);
        const TReceivedImage& text = form.Items()[0];
        QVERIFY(text.IsText);
        QCOMPARE(text.Text, QStringLiteral("一行目\r\n二行目\r\n三行目"));
        // The text keeps its plain name although a patient ID is still entered: the pt prefix
        // belongs to images.
        QCOMPARE(text.SavedPath, folder + QStringLiteral("/result.txt"));
        QCOMPARE(ReadAll(text.SavedPath), "\xEF\xBB\xBF" + text.Text.toUtf8());
        QCOMPARE(QApplication::clipboard()->text(), text.Text);
        // The status holds the wording and the path, and the tooltip the path alone, so a long
        // path can still be read when the label is cut short.
        QCOMPARE(form.Connection()->lblStatus->text(),
                 QStringLiteral("クリップボードにコピー済 ／ 保存先: ") + text.SavedPath);
        QCOMPARE(form.Connection()->lblStatus->toolTip(), text.SavedPath);
        QVERIFY(!form.pnlPreview->memoText->isHidden());
        QCOMPARE(announced.last()[0].toString(),
                 QStringLiteral("テキストを取得（クリップボードにコピーしました）"));
        QCOMPARE(announced.last()[1].toString(), QStringLiteral("result.txt"));
    }

    // Stops and quick restarts while the phone sends: every item arrives once, none is
    // lost to a stopped worker, and no status of a stopped worker shows.
    void stopAndRestartLoseNothing() {
        TFormMain form;
        TPollTimings t;
        // The wait is far longer than the pauses in the loop below, so a stop lands in the middle
        // of an outstanding poll and not between two polls.
        t.WaitSeconds = 20;
        form.SetPollTimings(t);
        form.Connection()->edtUrl->setText(FService.BaseUrl());
        form.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        form.Connection()->edtPassword->setText(QStringLiteral("secret"));
        // With auto-save off the items stay in the list without touching a folder, so a body of
        // "x" is enough and only the names matter.
        form.Connection()->chkAutoSave->setChecked(false);
        const QString user = QStringLiteral("demo@example.com:secret");
        form.Connection()->btnConnect->click();
        QTRY_COMPARE(form.Connection()->lblStatus->text(),
                     QStringLiteral("受信中（スマートフォンから送信できます）"));
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(150); // the long poll is outstanding
            form.Connection()->btnStop->click();
            QCOMPARE(form.Connection()->lblStatus->text(), QStringLiteral("停止中"));
            QVERIFY(form.Connection()->btnConnect->isEnabled() &&
                    !form.Connection()->btnStop->isEnabled() &&
                    form.Connection()->edtUrl->isEnabled());
            // Sent right after the stop: the old poll either hands it over or leaves it.
            QCOMPARE(
                FService.SendFile(user, QStringLiteral("late%1.jpg").arg(i), "image/jpeg", "x"),
                202);
            // The pause gives the stopped worker time to deliver a late status. The label has to
            // read the stopped text still, although that worker may just have finished its poll.
            QTest::qWait(100);
            QCOMPARE(form.Connection()->lblStatus->text(), QStringLiteral("停止中"));
            form.Connection()->btnConnect->click(); // at once
            QVERIFY(form.IsReceiving());
        }
        QTRY_COMPARE_WITH_TIMEOUT(form.Items().size(), 4, 15000);
        // After the fourth item the test waits another half second, so that an item handed over
        // twice would have time to show up as a fifth name. The names are sorted because the order
        // of arrival across restarts is not part of what is promised.
        QTest::qWait(500);
        QStringList names;
        for (const TReceivedImage& item : form.Items())
            names << item.Filename;
        names.sort();
        QCOMPARE(names, (QStringList{"late0.jpg", "late1.jpg", "late2.jpg", "late3.jpg"}));
        form.Connection()->btnStop->click();
    }

    void closingSavesAndStops() {
        TFormMain form;
        form.Connection()->edtUrl->setText(FService.BaseUrl());
        form.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        form.Connection()->edtPassword->setText(QStringLiteral("secret"));
        form.Connection()->chkRunAtStartup->setChecked(true);
        form.Connection()->btnConnect->click();
        // Connecting with the box ticked writes this entry, so its presence is established before
        // the test unticks the box and expects the close to remove it.
        const QString entry =
            FEnv->ConfigHome() + QStringLiteral("/autostart/ScanlumeReceiver.desktop");
        QVERIFY(QFile::exists(entry));
        form.Connection()->chkRunAtStartup->setChecked(false);
        form.Connection()->edtFolder->setText(QStringLiteral("/somewhere/else"));
        form.show();
        QVERIFY(form.close());
        QVERIFY(!form.IsReceiving());
        // Read back from the store and not from the form, which proves that the close wrote the
        // folder typed after connecting.
        QCOMPARE(DefaultSettings().SaveFolder, QStringLiteral("/somewhere/else"));
        QVERIFY(!DefaultSettings().RunAtStartup);
        QVERIFY(!QFile::exists(entry)); // unticked and closed: no start at the next sign-in

        // Ticked and closed without receiving: the next sign-in starts the program.
        TFormMain again;
        QVERIFY(!again.Connection()->chkRunAtStartup->isChecked());
        again.Connection()->chkRunAtStartup->setChecked(true);
        QVERIFY(again.close());
        // The line breaks on both sides make sure that Exec is a line of its own holding just the
        // quoted program path, with no arguments after it.
        QVERIFY(ReadAll(entry).contains("\nExec=\"" +
                                        QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));

        TFormMain third;
        QVERIFY(third.Connection()->chkRunAtStartup->isChecked());
        third.Connection()->chkRunAtStartup->setChecked(false);
        third.Connection()->edtUrl->setText(FService.BaseUrl());
        third.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        third.Connection()->edtPassword->setText(QStringLiteral("secret"));
        third.Connection()->btnConnect->click();
        // Connecting applies the box in both directions: ticked it writes the entry, unticked it
        // removes one left from before, without waiting for the window to close.
        QVERIFY(!QFile::exists(entry));
        third.Connection()->btnStop->click();
        // A stopped window shows its status in the palette's disabled text colour, in contrast to
        // the green while receiving and the dark red after a failure.
        QCOMPARE(StatusColor(third),
                 third.palette().color(QPalette::Disabled, QPalette::WindowText));
    }

    // The worker has taken an item when the window closes: with saving on, the close
    // waits for it (a moment at most) and saves it instead of dropping it.
    void closingKeepsAnItemInFlight() {
        const QString folder = FEnv->Root() + QStringLiteral("/inflight");
        const QString poll = QStringLiteral("/api/image-transfer/native/poll");
        // The first poll's answer is on its way when the window closes.
        TLocalService::TScript s;
        // The scripted answer is held back for 800 ms, which leaves a window of time in which the
        // poll has been received but its item has not. The body only begins like a JPEG; saving
        // does not depend on its being a picture that can be decoded.
        s.Path = poll;
        s.Headers = {{"Content-Type", "image/jpeg"}, {"X-Image-Filename", "late.jpg"}};
        s.Body = "\xFF\xD8\xFF late photo";
        s.DelayMs = 800;
        FService.Script(s);
        {
            TFormMain form;
            form.Connection()->edtUrl->setText(FService.BaseUrl());
            form.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
            form.Connection()->edtPassword->setText(QStringLiteral("secret"));
            form.Connection()->edtFolder->setText(folder);
            form.Connection()->chkAutoSave->setChecked(true);
            form.Connection()->btnConnect->click();
            // The close must come after the service has recorded the poll. Closing earlier would
            // end the worker before it had asked for anything, and the test would no longer cover
            // an item on its way.
            const auto polled = [&] {
                const QList<TLocalService::TRecorded> requests = FService.Requests();
                return std::any_of(requests.cbegin(), requests.cend(),
                                   [&](const auto& r) { return r.Path == poll.toUtf8(); });
            };
            QTRY_VERIFY(polled());
            form.show();
            QVERIFY(form.close());
            QVERIFY(!form.IsReceiving());
        }
        // Checked after the block, when the form has been destroyed, so the file must have been
        // written by the close itself or at the latest before the window was gone.
        QCOMPARE(ReadAll(folder + QStringLiteral("/late.jpg")),
                 QByteArray("\xFF\xD8\xFF late photo"));
    }

    // A quarter turn needs a second picture's memory for a moment. Without it the window
    // says so and keeps the picture; the program does not end. The picture is shown
    // without a copy of its own in the picture control.
    void memoryRunsOut() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || PICTOPORT_HAS_SANITIZER
        QSKIP("the sanitizers reserve address space of their own");
#else
        // Memory the earlier tests freed stays mapped in the heap and would serve the
        // turn; a fresh process of this test has none of it.
        if (!qEnvironmentVariableIsSet("PICTOPORT_FRESH_PROCESS")) {
            // Starts this same program with the test's name as its argument, so the child runs
            // only this function. The variable in its environment makes the child skip this
            // branch; without it each child would start another.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PICTOPORT_FRESH_PROCESS"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            // The child's output goes straight to this process's output, so a failing check in it
            // can be read in the log; here only the exit status and code are seen.
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memoryRunsOut")});
            QVERIFY(child.waitForFinished(60000));
            // A crash and a failed check are told apart: a crash ends the process abnormally,
            // while failed checks give a normal end with an exit code other than 0.
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        TFormMain form;
        QFile statm(QStringLiteral("/proc/self/statm"));
        // The first number in statm is the process's whole address space in pages. The limit is
        // that size plus 8 MB: 100000 pages of 4096 bytes give 409600000 + 8388608 = 417988608
        // bytes. Only the soft limit is lowered, so the process may raise it again afterwards.
        const auto tightLimit = [&statm] {
            statm.open(QIODevice::ReadOnly);
            const qint64 pages = statm.readAll().split(' ').first().toLongLong();
            statm.close();
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + 8 * 1024 * 1024);
            return limit;
        };
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);

        // A photo too large for the memory left: it shows from its small decode, the full
        // one fails, and the window says so instead of offering a cut-out.
        // It arrives while there is memory (an arrival's announcement starts threads of its
        // own), then is selected again once memory is short. Larger than the 64 MB a
        // thread's heap may grow in, so the full decode needs new address space.
        form.AddImageItem(QStringLiteral("large.jpg"), QStringLiteral("image/jpeg"),
                          MakeJpeg(6000, 4000, TJpegExif{true, 1}));
        QVERIFY(WaitForPicture(form));
        // Selecting a text makes the form let go of the large bitmap. That has to happen before
        // the limit is measured, or the photo's own memory would count as already in use and could
        // be taken again for the next decode.
        form.AddTextItem(QStringLiteral("t.txt"), QStringLiteral("x"));
        QVERIFY(!form.CurrentBitmap());
        // Both calls come before the measurement: memory that is free but still mapped would be
        // counted in the limit and could then serve the decode that is meant to fail.
        TBitmap24::DropSpareMemory();
        ReturnFreeMemoryToSystem();
        rlimit tight = tightLimit();
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        // The photo is at index 1 because the text was added after it and new entries go on top.
        // Its full decode needs 6000 * 4000 * 3 = 72000000 bytes, far more than the 8 MB left.
        form.lvImages->setCurrentItem(form.lvImages->topLevelItem(1));
        // The result is kept in a variable and checked only after the limit has been restored. A
        // failing QVERIFY returns from the function at once and would leave the process short of
        // memory for its cleanup.
        const bool told = QTest::qWaitFor(
            [&form] {
                return form.Connection()->lblStatus->text().startsWith(
                    QStringLiteral("画像を読み込めませんでした: "));
            },
            10000);
        setrlimit(RLIMIT_AS, &saved);
        QVERIFY(told);
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        // The small decode stays on screen, but there is no full bitmap, and so the four buttons
        // that need one stay disabled.
        QVERIFY(form.pnlPreview->imgPreview->HasPicture());
        QVERIFY(!form.CurrentBitmap());
        for (QPushButton* b : {form.pnlTool->btnOcrRegion, form.pnlTool->btnOcrFull,
                               form.pnlTool->btnRx, form.pnlTool->btnExtract})
            QVERIFY(!b->isEnabled());

        // Past glibc's largest threshold for taking memory from the heap (32 MB) and past
        // the 64 MB a thread's heap may grow in, so that the turn's buffer must come from
        // new address space.
        QImage photo(6000, 4000, QImage::Format_RGB888);
        photo.fill(Qt::gray);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        form.AddImageItem(QStringLiteral("big.png"), QStringLiteral("image/png"), png);
        QVERIFY(WaitForPicture(form));
        // The screen holds a copy no larger than it is drawn, not a second photo.
        QVERIFY(form.pnlPreview->imgPreview->Picture().sizeInBytes() < 8 * 1024 * 1024);
        // The same order as before: give back what is free, measure, then lower the limit. The
        // photo itself stays loaded this time, so the 8 MB are all that is left for the second
        // buffer the turn needs.
        TBitmap24::DropSpareMemory();
        ReturnFreeMemoryToSystem();
        tight = tightLimit();
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        form.pnlTool->btnRotR->click();
        // The screen turns at once; the full picture's turn fails on its thread and the
        // screen turns back.
        const bool refused = QTest::qWaitFor([this] { return !FMessages.isEmpty(); }, 10000);
        setrlimit(RLIMIT_AS, &saved);
        QVERIFY(refused);
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral("画像を回転するためのメモリが足りません。")});
        // After the refusal the old picture must be available again at 6000 pixels wide, and the
        // screen copy must lie wide again too, so that picture, pane size and display agree.
        QVERIFY(WaitForPicture(form));
        QCOMPARE(form.CurrentBitmap()->Width(), 6000);
        QCOMPARE(form.pnlPreview->CurImgW(), 6000);
        QVERIFY(form.pnlPreview->imgPreview->Picture().width() >
                form.pnlPreview->imgPreview->Picture().height());
        // The same click now succeeds and swaps the sides, which shows that the refusal left the
        // form able to turn.
        form.pnlTool->btnRotR->click(); // with memory again
        QVERIFY(WaitForPicture(form));
        QCOMPARE(form.CurrentBitmap()->Width(), 4000);
#endif
    }

    void workerStatusColours() {
        TFormMain form;
        form.Connection()->edtUrl->setText(FService.BaseUrl());
        form.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        // The other tests sign in to this account with "secret", so this password makes the
        // service refuse the login. Only the start of the status is compared, as the reason
        // follows it.
        form.Connection()->edtPassword->setText(QStringLiteral("wrong"));
        form.Connection()->btnConnect->click();
        QTRY_VERIFY(
            form.Connection()->lblStatus->text().startsWith(QStringLiteral("ログイン失敗: ")));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        form.Connection()->btnStop->click();
    }

    void showMeRestores() {
        TFormMain form;
        form.show();
        // Two separate ways of being out of sight: minimised, where the window state has to be
        // cleared, and hidden, where the window has to be shown again. ShowMe must deal with both.
        form.showMinimized();
        form.ShowMe();
        QVERIFY(!(form.windowState() & Qt::WindowMinimized));
        form.hide();
        form.ShowMe();
        QVERIFY(form.isVisible());
    }

    // ---- preview

    void orientationShown_data() {
        // The fixture is stored as 64 x 48 with its marker at the top left, and each row gives the
        // size and corner after the tag is applied. Tag 6 turns clockwise, so the marker goes to
        // the top right and the sides swap. For tags 1 to 8 each pair of size and corner occurs
        // once, so a mix-up between two tags cannot go unnoticed. Tag 9 lies outside the Exif
        // range and must leave the picture as it is.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("marker");
        QTest::newRow("1") << 1 << QSize(64, 48) << "top-left";
        QTest::newRow("3 upside down") << 3 << QSize(64, 48) << "bottom-right";
        QTest::newRow("6 turned clockwise") << 6 << QSize(48, 64) << "top-right";
        QTest::newRow("8 turned counter-clockwise") << 8 << QSize(48, 64) << "bottom-left";
        QTest::newRow("2 mirrored left to right") << 2 << QSize(64, 48) << "top-right";
        QTest::newRow("4 mirrored top to bottom") << 4 << QSize(64, 48) << "bottom-left";
        QTest::newRow("5 across the main diagonal") << 5 << QSize(48, 64) << "top-left";
        QTest::newRow("7 across the other diagonal") << 7 << QSize(48, 64) << "bottom-right";
        QTest::newRow("9 as stored") << 9 << QSize(64, 48) << "top-left";
    }
    void orientationShown() {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QString, marker);
        TFormMain form;
        form.AddImageItem(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"),
                          MakeJpeg(64, 48, TJpegExif{true, orientation}));
        QVERIFY(WaitForPicture(form));
        QCOMPARE(QSize(form.CurrentBitmap()->Width(), form.CurrentBitmap()->Height()), size);
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), marker);
    }

    void previewStatesAndButtons() {
        TFormMain form;
        form.show();
        form.Connection()->chkAutoSave->setChecked(false);
        // There is no wait before the buttons are checked: for a picture this small they must be
        // enabled as soon as AddImageItem returns, unlike for the large photos in thumbnailFirst.
        form.AddImageItem(QStringLiteral("p.png"), QStringLiteral("image/png"), Png(30, 20));
        QVERIFY(!form.pnlPreview->imgPreview->isHidden() &&
                !form.pnlPreview->pbSelect->isHidden() && form.pnlPreview->memoText->isHidden());
        for (QPushButton* b : {form.pnlTool->btnOcrRegion, form.pnlTool->btnOcrFull,
                               form.pnlTool->btnRx, form.pnlTool->btnExtract})
            QVERIFY(b->isEnabled());
        QVERIFY(!form.pnlTool->btnCopyText->isEnabled());
        QCOMPARE(form.lvImages->topLevelItem(0)->text(2), QString()); // not saved

        form.AddTextItem(QStringLiteral("t.txt"), QStringLiteral("  \r\n "));
        // isVisible() can be used here because the form is shown; it would be false for all
        // children of a form that is not.
        QVERIFY(form.pnlPreview->memoText->isVisible() && form.pnlPreview->imgPreview->isHidden() &&
                form.pnlPreview->pbSelect->isHidden());
        QVERIFY(!form.CurrentBitmap());
        // A text of blanks only enables nothing.
        for (QPushButton* b :
             {form.pnlTool->btnOcrRegion, form.pnlTool->btnOcrFull, form.pnlTool->btnRx,
              form.pnlTool->btnExtract, form.pnlTool->btnCopyText})
            QVERIFY(!b->isEnabled());
        form.pnlTool->btnRotL->click(); // nothing to turn
        QVERIFY(!form.CurrentBitmap());

        // A text with content enables extraction and copying. Turning a picture into text stays
        // disabled, since there is no picture to read.
        form.AddTextItem(QStringLiteral("t2.txt"), QStringLiteral("HbA1c 5.2"));
        QVERIFY(form.pnlTool->btnExtract->isEnabled() && form.pnlTool->btnCopyText->isEnabled() &&
                !form.pnlTool->btnOcrFull->isEnabled());

        // The data starts like a JPEG but cannot be decoded. The entry is still listed, the
        // picture area shows empty, and the selection overlay is hidden because there is nothing
        // to select from.
        form.AddImageItem(QStringLiteral("broken.jpg"), QStringLiteral("image/jpeg"),
                          QByteArray("\xFF\xD8\xFF garbage"));
        QVERIFY(!form.pnlPreview->imgPreview->isHidden() && form.pnlPreview->pbSelect->isHidden() &&
                !form.pnlPreview->imgPreview->HasPicture());
        QVERIFY(!form.CurrentBitmap());
        for (QPushButton* b :
             {form.pnlTool->btnOcrRegion, form.pnlTool->btnOcrFull, form.pnlTool->btnRx,
              form.pnlTool->btnExtract, form.pnlTool->btnCopyText})
            QVERIFY(!b->isEnabled());
        QCOMPARE(form.Items().size(), 4);
        form.ShowItem(99); // outside the list: nothing changes
        form.ShowItem(-1);
        QCOMPARE(form.Items().size(), 4);
    }

    // A phone photo shows its Exif thumbnail the moment it is chosen, already turned; the
    // sharp picture takes its place once the full decode is ready. A photo whose full
    // decode fails does not leave the thumbnail standing in for it.
    void thumbnailFirst() {
        TFormMain form;
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Connection()->chkAutoSave->setChecked(false);
        // The photo is stored 4000 x 3000 and its thumbnail 160 x 120, both lying on their side;
        // tag 6 makes them 3000 x 4000 and 120 x 160 when shown upright.
        TJpegExif exif{true, 6};
        exif.ThumbnailWidth = 160;
        exif.ThumbnailHeight = 120;
        const QByteArray photo = MakeJpeg(4000, 3000, exif);
        form.AddImageItem(QStringLiteral("phone.jpg"), QStringLiteral("image/jpeg"), photo);
        TPreviewPane* pane = form.pnlPreview;
        // Before the photo is decoded: upright, and as large as the photo will be drawn.
        QVERIFY(!form.CurrentBitmap());
        QVERIFY(!form.pnlTool->btnOcrFull->isEnabled());
        // The upright thumbnail is only 160 high, so a taller picture proves that it was enlarged
        // to the size the photo will take. The pane already reports the photo's full measurements,
        // so the layout need not jump when the sharp picture comes.
        QSize shown = pane->imgPreview->Picture().size();
        QVERIFY(shown.height() > shown.width());
        QVERIFY(shown.height() > 160);
        QCOMPARE(QSize(pane->CurImgW(), pane->CurImgH()), QSize(3000, 4000));
        form.pnlTool->btnRotR->click(); // on the thumbnail, at once
        shown = pane->imgPreview->Picture().size();
        QVERIFY(shown.width() > shown.height());
        // The cache key changes when another picture is put in place, which is how the test sees
        // the thumbnail being replaced. It is read after the turn, because turning already
        // replaces the picture on screen.
        const qint64 thumbnail = pane->imgPreview->Picture().cacheKey();
        QVERIFY(WaitForPicture(form));
        QTRY_VERIFY(pane->imgPreview->Picture().cacheKey() != thumbnail);
        QVERIFY(pane->imgPreview->Picture().width() >= pane->imgPreview->DrawnRect().width());
        // Tag 6 puts the marker at the top right, and the turn made on the thumbnail moves it to
        // the bottom right. The full decode must therefore take over the turn made before it was
        // ready.
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), QStringLiteral("bottom-right"));

        // The photo cut short behind an intact thumbnail.
        form.AddImageItem(QStringLiteral("cut.jpg"), QStringLiteral("image/jpeg"),
                          photo.left(photo.size() / 2));
        QVERIFY(pane->imgPreview->HasPicture());
        QTRY_VERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("画像を読み込めませんでした: ")));
        QVERIFY(!pane->imgPreview->HasPicture());
        QVERIFY(!form.pnlTool->btnOcrFull->isEnabled());
    }

    // A photo shows at once from a small decode; its full picture, which cut-outs need,
    // follows from a thread. Whatever the user does meanwhile, the picture that ends up
    // ready is the one on screen, turned as it is shown.
    void fullPictureRaces() {
        // Held by a pointer so that the last step can destroy the window while its threads are
        // still at work.
        auto form = std::make_unique<TFormMain>();
        form->resize(900, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Connection()->chkAutoSave->setChecked(false);
        const QByteArray wide = MakeJpeg(4000, 3000, TJpegExif{true, 1});
        const QByteArray tall = MakeJpeg(4000, 3000, TJpegExif{true, 6});
        form->AddImageItem(QStringLiteral("wide.jpg"), QStringLiteral("image/jpeg"), wide);
        TPreviewPane* pane = form->pnlPreview;
        QVERIFY(pane->imgPreview->HasPicture());
        // The picture on screen is narrower than 4000 because it is a reduced decode, while
        // CurImgW and CurImgH already give the full size. A selection is therefore measured
        // against the full photo from the start.
        QVERIFY(pane->imgPreview->Picture().width() < 4000);
        QCOMPARE(QSize(pane->CurImgW(), pane->CurImgH()), QSize(4000, 3000));
        QVERIFY(!form->CurrentBitmap());
        QVERIFY(!form->pnlTool->btnOcrFull->isEnabled());

        // Another photo, and a turn, before the first is decoded: the first is dropped.
        form->AddImageItem(QStringLiteral("tall.jpg"), QStringLiteral("image/jpeg"), tall);
        // The tall photo is shown as 3000 x 4000, and a turn to the right makes it 4000 x 3000
        // with the marker at the bottom right. The turn comes before the full decode and has to be
        // applied to it later.
        form->pnlTool->btnRotR->click();
        const QSize screen = pane->imgPreview->Picture().size();
        QVERIFY(screen.width() > screen.height()); // turned on screen at once
        QCOMPARE(QSize(pane->CurImgW(), pane->CurImgH()), QSize(4000, 3000));
        // A cut-out pressed the moment the buttons enable takes the whole, turned photo.
        QByteArray cut;
        // The cut-out is taken inside the signal, at the earliest moment the button is enabled, so
        // a state where the button is ready before the turned bitmap would be caught. The test for
        // an empty array limits it to the first such moment.
        connect(pane, &TPreviewPane::Changed, form.get(), [&] {
            if (cut.isEmpty() && form->pnlTool->btnOcrFull->isEnabled())
                cut = pane->CropToJpeg(pane->WholeImage());
        });
        QTRY_VERIFY_WITH_TIMEOUT(!cut.isEmpty(), 10000);
        QCOMPARE(QSize(form->CurrentBitmap()->Width(), form->CurrentBitmap()->Height()),
                 QSize(4000, 3000));
        QCOMPARE(MarkerCorner(*form->CurrentBitmap()), QStringLiteral("bottom-right"));
        const std::optional<TBitmap24> sent = DecodeImage(cut);
        QVERIFY(sent);
        // The cut-out is scaled so that its longer side is 1568: 3000 * 1568 / 4000 = 1176. The
        // marker's corner shows that the turn is in the sent picture too.
        QCOMPARE(QSize(sent->Width(), sent->Height()), QSize(1568, 1176));
        QCOMPARE(MarkerCorner(*sent), QStringLiteral("bottom-right"));
        // The screen copy is sharp enough for the pane: at least the size it is drawn at.
        QVERIFY(pane->imgPreview->Picture().width() >= pane->imgPreview->DrawnRect().width());

        // Turning, then a text entry before the turn is done: the turn's result is dropped.
        form->pnlTool->btnRotL->click();
        QVERIFY(!form->CurrentBitmap());
        QVERIFY(!form->pnlTool->btnOcrRegion->isEnabled());
        form->AddTextItem(QStringLiteral("t.txt"), QStringLiteral("HbA1c 5.2"));
        // Leaves time for the turn's result to arrive from its thread. The text is selected by
        // then, so the result must not bring a bitmap back or uncover the picture.
        QTest::qWait(300);
        QVERIFY(!form->CurrentBitmap());
        QVERIFY(pane->imgPreview->isHidden() && !pane->memoText->isHidden());

        // The window goes while a decode and a turn are under way.
        form->AddImageItem(QStringLiteral("again.jpg"), QStringLiteral("image/jpeg"), wide);
        form->pnlTool->btnRotL->click();
        // There is nothing left to compare after this. The test passes if the window can be
        // destroyed during the work and no thread's result reaches it afterwards.
        form.reset();
    }

    void quarterTurnsAndReselect() {
        TFormMain form;
        form.AddImageItem(QStringLiteral("r.jpg"), QStringLiteral("image/jpeg"),
                          MakeJpeg(64, 48, TJpegExif{true, 6}));
        QVERIFY(WaitForPicture(form));
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), QStringLiteral("top-right"));
        // A turn, another entry and the same entry shown again each drop the selection.
        form.pnlPreview->pbSelect->SetSelection({2, 2, 30, 30});
        QVERIFY(form.pnlPreview->pbSelect->Selection().HasSel());
        // The marker starts at the top right. A turn to the left takes it to the top left and
        // makes the picture 64 wide again.
        form.pnlTool->btnRotL->click();
        QVERIFY(!form.pnlPreview->pbSelect->Selection().HasSel());
        QVERIFY(WaitForPicture(form));
        QCOMPARE(form.CurrentBitmap()->Width(), 64);
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), QStringLiteral("top-left"));
        // Two clicks without a wait between them: both must count, taking the marker from the top
        // left by way of the top right to the bottom right.
        form.pnlTool->btnRotR->click();
        form.pnlTool->btnRotR->click();
        QVERIFY(WaitForPicture(form));
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), QStringLiteral("bottom-right"));
        // Showing the entry again starts from its tag, not from the user's turns.
        form.pnlPreview->pbSelect->SetSelection({2, 2, 30, 30});
        form.AddTextItem(QStringLiteral("x.txt"), QStringLiteral("x"));
        QVERIFY(!form.pnlPreview->pbSelect->Selection().HasSel() &&
                form.pnlPreview->pbSelect->isHidden());
        // Index 1 is the photo, as the text went on top of it. The picture is decoded anew and
        // shows the marker at the top right, where the Exif tag alone puts it.
        form.lvImages->setCurrentItem(form.lvImages->topLevelItem(1));
        QVERIFY(!form.pnlPreview->pbSelect->Selection().HasSel() &&
                !form.pnlPreview->pbSelect->isHidden());
        QVERIFY(WaitForPicture(form));
        QCOMPARE(MarkerCorner(*form.CurrentBitmap()), QStringLiteral("top-right"));
        QByteArray bytes;
        QString error;
        // The item's bytes still equal a freshly made fixture, so turning changes what is shown
        // and never the received data.
        QVERIFY(ItemBytes(form.Items()[1], bytes, error));
        QCOMPARE(bytes, MakeJpeg(64, 48, TJpegExif{true, 6}));
    }

    void previewFitsWithoutEnlarging() {
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The preview works in device pixels: a small picture keeps its own pixel size.
        const qreal dpr = form.pnlPreview->imgPreview->devicePixelRatioF();
        // The widget's size is converted to device pixels and cut to whole numbers, because the
        // expected rectangles below are computed in whole pixels as well.
        const int cw = int(form.pnlPreview->imgPreview->width() * dpr);
        const int ch = int(form.pnlPreview->imgPreview->height() * dpr);
        form.AddImageItem(QStringLiteral("small.png"), QStringLiteral("image/png"), Png(40, 30));
        const QRect small = form.pnlPreview->imgPreview->DrawnRect();
        // Centred at its own size. In a pane of 800 x 600 the 40 x 30 picture lies at (380, 285).
        QCOMPARE(small, QRect((cw - 40) / 2, (ch - 30) / 2, 40, 30));
        form.AddImageItem(QStringLiteral("big.png"), QStringLiteral("image/png"), Png(4000, 1000));
        const QRect big = form.pnlPreview->imgPreview->DrawnRect();
        QCOMPARE(big.width(), cw);
        // A picture wider than the pane is reduced to the pane's width. At 800 pixels the factor
        // is 0.2, so 4000 x 1000 becomes 800 x 200. The expression repeats the double arithmetic
        // with its cut to a whole number, so that the two sides agree to the pixel.
        QCOMPARE(big.height(), int(1000 * (double(cw) / 4000)));
        QCOMPARE(big.top(), (ch - big.height()) / 2);
    }

    // ---- names of saved files

    void autoSaveNames_data() {
        // Each row gives a patient ID, the name as received and the file name expected on disk.
        // The test always declares the data as image/jpeg, which is where the .jpg added to some
        // names comes from.
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("saved");
        QTest::newRow("digits collected") << "12-34"
                                          << "photo.jpg"
                                          << "pt1234_photo.jpg";
        QTest::newRow("full-width digits dropped") << "１２３"
                                                   << "photo.jpg"
                                                   << "photo.jpg";
        QTest::newRow("letters only") << "abc"
                                      << "photo.jpg"
                                      << "photo.jpg";
        // Slash, backslash and colon all end a folder part, so only what follows the last of them
        // is kept.
        QTest::newRow("folder parts dropped") << "7"
                                              << "a/b\\c:photo.jpg"
                                              << "pt7_photo.jpg";
        QTest::newRow("climbing out is not possible") << ""
                                                      << "../../etc/passwd"
                                                      << "passwd.jpg";
        // Once the dots are stripped nothing is left, so the fall-back name "image" is used, the
        // same as for an empty name.
        QTest::newRow("dots only") << ""
                                   << ".."
                                   << "image.jpg";
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "image.jpg";
        // Windows reserves these names whatever their extension or case, so an underscore goes in
        // front. The rule holds on this platform as well, and the rows after this one cover names
        // without an extension, in lower case and with a superscript digit.
        QTest::newRow("reserved device name") << ""
                                              << "CON.jpg"
                                              << "_CON.jpg";
        QTest::newRow("reserved, other case") << ""
                                              << "lpt1"
                                              << "_lpt1.jpg";
        QTest::newRow("reserved console input") << ""
                                                << "CONIN$.jpg"
                                                << "_CONIN$.jpg";
        QTest::newRow("reserved superscript port")
            << "" << QStringLiteral("COM\u00B9.png") << QStringLiteral("_COM\u00B9.png");
        // Each control character and the question mark is replaced by one underscore and not
        // removed, so the name keeps its length.
        QTest::newRow("control characters") << "" << QStringLiteral("a\x01\tb?.jpg") << "a__b_.jpg";
        QTest::newRow("trailing dots and blanks") << ""
                                                  << "scan. . "
                                                  << "scan.jpg";
        // The override character would make the end of the name display reversed, so that the real
        // extension is disguised. It becomes an underscore, and .jpg is added because .exe is not
        // an extension that is kept.
        QTest::newRow("right-to-left override")
            << "" << QStringLiteral("invoice\u202Efdp.exe") << "invoice_fdp.exe.jpg";
        // Nothing received can run by a double-click.
        QTest::newRow("a program's extension") << ""
                                               << "invoice.exe"
                                               << "invoice.exe.jpg";
        QTest::newRow("a desktop entry") << ""
                                         << "run.desktop"
                                         << "run.desktop.jpg";
        QTest::newRow("a hidden file") << ""
                                       << ".bashrc"
                                       << "bashrc.jpg";
        // An extension that is accepted stays as it was written, capitals included, even though
        // the declared type is a JPEG.
        QTest::newRow("a PDF keeps its extension") << ""
                                                   << "report.PDF"
                                                   << "report.PDF";
    }
    void autoSaveNames() {
        QFETCH(QString, patient);
        QFETCH(QString, received);
        QFETCH(QString, saved);
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        form.pnlTool->edtPatientId->setText(patient);
        form.Connection()->chkAutoSave->setChecked(true);
        form.AddImageItem(received, QStringLiteral("image/jpeg"), "bytes");
        QCOMPARE(form.Items()[0].SavedPath, folder + u'/' + saved);
        // The list keeps the name as it was received; only the file on disk gets the cleaned one.
        QCOMPARE(form.Items()[0].Filename, received);
        // The folder holds exactly this one file, hidden ones included, so no temporary file is
        // left over and nothing was written under a second name.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{saved});
    }

    // An image with no bytes is listed as what it is: not saved, and said so.
    void emptyImageIsNotSaved() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        form.Connection()->chkAutoSave->setChecked(true);
        QSignalSpy announced(form.Notifier(), &TNotifier::Announced);
        form.AddImageItem(QStringLiteral("empty.jpg"), QStringLiteral("image/jpeg"), QByteArray());
        QCOMPARE(form.Items().size(), 1);
        QVERIFY(form.Items()[0].SavedPath.isEmpty());
        QCOMPARE(form.lvImages->topLevelItem(0)->text(2), QString());
        // Either the folder was never made or it is empty; the test accepts both, as long as no
        // file of zero bytes appears.
        QVERIFY(!QDir(folder).exists() || QDir(folder).isEmpty());
        QCOMPARE(form.Connection()->lblStatus->text(),
                 QStringLiteral("空の画像を受信しました（保存していません）: empty.jpg"));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        // The announcement has to say that saving failed, since the user may see it without
        // looking at the window.
        QCOMPARE(announced.last()[0].toString(),
                 QStringLiteral("画像を受信しましたが、保存できませんでした"));
    }

    // Texts in the charset they declare; one that is not valid in it is kept byte for byte.
    void receivedCharsets() {
        TFormMain form;
        TPollTimings t;
        t.WaitSeconds = 1;
        form.SetPollTimings(t);
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtUrl->setText(FService.BaseUrl());
        form.Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        form.Connection()->edtPassword->setText(QStringLiteral("secret"));
        form.Connection()->edtFolder->setText(folder);
        form.Connection()->btnConnect->click();
        const QString user = QStringLiteral("demo@example.com:secret");
        // The four bytes are two characters in Shift_JIS. They must be decoded by the declared
        // charset and saved as UTF-8 with a byte order mark, so the file differs from what was
        // sent.
        QCOMPARE(FService.SendFile(user, QStringLiteral("sjis.txt"),
                                   "text/plain; charset=Shift_JIS", QByteArray("\x8C\x9F\x8D\xB8")),
                 202);
        QTRY_COMPARE(form.Items().size(), 1);
        QCOMPARE(form.Items()[0].Text, QStringLiteral("検査"));
        QCOMPARE(ReadAll(folder + QStringLiteral("/sjis.txt")),
                 QByteArray("\xEF\xBB\xBF") + QStringLiteral("検査").toUtf8());

        // The bytes FF and FE never occur in valid UTF-8, and no charset is declared. The file
        // must match these bytes exactly, without the mark that decoded texts get.
        const QByteArray broken("ok \xFF\xFE broken");
        QCOMPARE(FService.SendFile(user, QStringLiteral("broken.txt"), "text/plain", broken), 202);
        QTRY_COMPARE(form.Items().size(), 2);
        QCOMPARE(ReadAll(folder + QStringLiteral("/broken.txt")), broken);
        QCOMPARE(form.Items()[0].SavedPath, folder + QStringLiteral("/broken.txt"));
        QVERIFY(form.Items()[0].DataOnDisk); // its bytes, read back for Save as
        QByteArray bytes;
        QString error;
        QVERIFY(ItemBytes(form.Items()[0], bytes, error));
        QCOMPARE(bytes, broken);
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("文字コードを読み取れないテキストを、受信したまま保存しました: ")));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        form.Connection()->btnStop->click();
    }

    // A text not readable in its charset keeps its own bytes: when it cannot be saved they
    // stay with the entry, and Save as writes them rather than the note shown for it.
    void unreadableTextKeepsItsBytes() {
        TFormMain form;
        // A plain file stands where a folder is needed, so making the folder below it fails
        // whoever runs the test. Taking away permissions instead would not stop a privileged user.
        const QString blocked = FEnv->Root() + QStringLiteral("/blocked");
        QVERIFY(WriteFileBytes(blocked, "a file where the folder should be"));
        form.Connection()->edtFolder->setText(blocked + QStringLiteral("/save"));
        const QByteArray broken("ok \xFF\xFE broken");
        form.AddReceivedText(QStringLiteral("broken.txt"), broken);
        QVERIFY(form.Items()[0].SavedPath.isEmpty());
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("文字コードを読み取れないテキストを保存できませんでした: ")));
        // With no file to read back from, the entry itself holds the original bytes, and ItemBytes
        // has to return those and not the text on display.
        QCOMPARE(form.Items()[0].Data, broken);
        QByteArray bytes;
        QString error;
        QVERIFY(ItemBytes(form.Items()[0], bytes, error));
        QCOMPARE(bytes, broken);
    }

    // A text too large to show is saved byte for byte away from the window thread and
    // listed with a note; it never reaches the box or the clipboard.
    void largeTextIsSavedAsReceived() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // 800000 lines of 7 bytes make 5600000 bytes. The FF at the end is not valid UTF-8, so a
        // file that was decoded and encoded again on its way could not equal the body.
        const QByteArray body = QByteArray("AST 24\n").repeated(800000) + "\xFF"; // 5.6 MB
        form.AddReceivedText(QStringLiteral("huge.txt"), body);
        // The entry is added only once the save on the other thread is done, so the test waits for
        // it instead of reading the list at once.
        QTRY_COMPARE(form.Items().size(), 1);
        const TReceivedImage& item = form.Items()[0];
        QCOMPARE(item.SavedPath, folder + QStringLiteral("/huge.txt"));
        QCOMPARE(ReadAll(item.SavedPath), body);
        QVERIFY(item.Text.startsWith(QStringLiteral("（大きすぎるため表示できないテキストです")));
        // The bytes are on disk, so the entry keeps none in memory. The clipboard must still hold
        // the text put there beforehand, which shows that a note meant for the screen is not
        // copied either.
        QVERIFY(item.DataOnDisk && item.Data.isEmpty());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(form.Connection()->lblStatus->text(),
                 QStringLiteral("大きなテキストを受信したまま保存しました: ") + item.SavedPath);
    }

    // A link in the save folder, even one that points nowhere, is a taken name: the write
    // never goes through it to somewhere else.
    void danglingLinkIsTaken() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        const QString elsewhere = FEnv->Root() + QStringLiteral("/elsewhere/target.jpg");
        // The folder the link points into exists and only the file is missing, so a write through
        // the link would succeed and create it. That makes its absence afterwards a real proof.
        QVERIFY(QDir().mkpath(folder) &&
                QDir().mkpath(FEnv->Root() + QStringLiteral("/elsewhere")));
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/image.jpg")));
        form.Connection()->edtFolder->setText(folder);
        form.Connection()->chkAutoSave->setChecked(true);
        form.AddImageItem(QStringLiteral("image.jpg"), QStringLiteral("image/jpeg"), "bytes");
        // QFileInfo::exists() follows a link and reports a dangling one as missing, so a test for
        // a free name has to look at the link itself to arrive at _(1) here.
        QCOMPARE(form.Items()[0].SavedPath, folder + QStringLiteral("/image_(1).jpg"));
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(QFileInfo(folder + QStringLiteral("/image.jpg")).isSymLink());
        // Texts too, and a text always ends in .txt.
        form.AddTextItem(QStringLiteral("note"), QStringLiteral("x"));
        QCOMPARE(form.Items()[0].SavedPath, folder + QStringLiteral("/note.txt"));
    }

    // A huge text is saved and copied whole but shown only in part, and says so.
    void hugeTextIsBounded() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        const QString text = QStringLiteral("行\n").repeated(1000000); // 2 million characters
        form.AddTextItem(QStringLiteral("huge.txt"), text);
        const QByteArray saved = ReadAll(folder + QStringLiteral("/huge.txt"));
        // The sum is 3 + 1000000 * 5 = 5000003 bytes: the mark once, then three bytes for the
        // character and two for the line end in each line.
        QCOMPARE(saved.size(), 3 + 1000000 * (3 + 2)); // mark, then 行 and CR LF each line
        // The box may hold 20000 lines and a few more for the closing note, out of the million in
        // the text.
        QVERIFY(form.pnlPreview->memoText->blockCount() <= 20000 + 3);
        QVERIFY(form.pnlPreview->memoText->toPlainText().endsWith(
            QStringLiteral("全文は保存したファイルにあります）")));
        // Copying is of the data, not of what the box shows: the whole text, each time.
        const QString whole = QStringLiteral("行\r\n").repeated(1000000);
        // Carriage returns are taken out before counting, so the result is 2 characters a line
        // whichever line end the clipboard hands back.
        QCOMPARE(QApplication::clipboard()->text().remove(u'\r').size(), 2000000);
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("クリップボードにコピー済 ／ 保存先: ")));
        // The clipboard is emptied first, so what is found afterwards can only come from the
        // button and not from the copy made on arrival.
        QApplication::clipboard()->clear();
        form.pnlTool->btnCopyText->click();
        QCOMPARE(QApplication::clipboard()->text().remove(u'\r').size(), 2000000);
        QCOMPARE(form.Preview()->ShownText(), whole);
        // A short text after the huge one must show whole, without a note left from before.
        form.AddTextItem(QStringLiteral("small.txt"), QStringLiteral("a\nb"));
        QCOMPARE(form.pnlPreview->memoText->toPlainText(), QStringLiteral("a\nb"));
    }

    // Another program takes the clipboard the moment the text lands on it: the text is
    // saved, and the window says the copy failed instead of claiming it.
    void textWhoseCopyDidNotStick() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        QSignalSpy announced(form.Notifier(), &TNotifier::Announced);
        QClipboard* clipboard = QApplication::clipboard();
        // Cleared before the slot is connected, so that this change does not set off the slot and
        // use up its single run.
        clipboard->clear();
        // The slot has to disconnect itself, but the connection only exists once connect() has
        // returned. A shared pointer lets the lambda hold a place that is filled in afterwards.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(clipboard, &QClipboard::dataChanged, this, [clipboard, connection] {
            // The disconnect must come before setText(), which emits dataChanged again and would
            // otherwise call this slot over and over.
            QObject::disconnect(*connection);
            clipboard->setText(QStringLiteral("someone else's text"));
        });
        form.AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("AST 24"));
        // Covers the case in which the slot never ran, so that it cannot fire in a later test.
        // Disconnecting a second time does no harm.
        QObject::disconnect(*connection);
        const QString path = folder + QStringLiteral("/memo.txt");
        QCOMPARE(form.Connection()->lblStatus->text(),
                 QStringLiteral("クリップボードへのコピーに失敗しました ／ 保存先: ") + path);
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        // The literal is split because a hex escape takes in all hex digits that follow: joined
        // together, the A of AST would become part of the last byte's escape.
        QCOMPARE(ReadAll(path), QByteArray("\xEF\xBB\xBF"
                                           "AST 24"));
        QCOMPARE(announced.last()[0].toString(),
                 QStringLiteral("テキストを取得（クリップボードへのコピーに失敗しました）"));
    }

    // A relative save folder means one under the home folder, wherever the program was
    // started from, and the window shows it so.
    void relativeFolderIsUnderHome() {
        TAppSettings s = DefaultSettings();
        // The path goes up and down again, so the box must show it resolved: scans/../clinic
        // becomes clinic under the home folder.
        s.SaveFolder = QStringLiteral("scans/../clinic");
        WriteSettings(s);
        TFormMain form;
        const QString home = FEnv->Root() + QStringLiteral("/home");
        QCOMPARE(form.Connection()->edtFolder->text(), home + QStringLiteral("/clinic"));
        form.Connection()->chkAutoSave->setChecked(true);
        form.Connection()->edtFolder->setText(
            QStringLiteral("elsewhere")); // typed, not yet confirmed
        form.AddImageItem(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), "bytes");
        QCOMPARE(form.Items()[0].SavedPath, home + QStringLiteral("/elsewhere/a.jpg"));
        // The signal is emitted by hand because setText() does not raise it. Only then is the box
        // rewritten to the full path, although the image above was already saved under it.
        Q_EMIT form.Connection()->edtFolder->editingFinished();
        QCOMPARE(form.Connection()->edtFolder->text(), home + QStringLiteral("/elsewhere"));
    }

    // Settings or an autostart entry that could not be written are reported, not lost
    // in silence.
    void unwritableSettingsAreReported() {
        // The settings folder and the autostart folder are files, so nothing can go there.
        const QString config = FEnv->ConfigHome();
        // The temporary QFile creates an empty file and closes it at the end of the statement. Its
        // name is that of the folder the settings need, so neither the folder nor a file in it can
        // be made.
        QFile(config + QStringLiteral("/ScanlumeReceiver")).open(QIODevice::WriteOnly);
        QFile(config + QStringLiteral("/autostart")).open(QIODevice::WriteOnly);
        TFormMain form;
        form.Connection()->edtUrl->setText(QStringLiteral("http://127.0.0.1:1"));
        form.Connection()->edtEmail->setText(QStringLiteral("a@b"));
        form.Connection()->edtPassword->setText(QStringLiteral("pw"));
        form.Connection()->chkRunAtStartup->setChecked(true);
        form.Connection()->btnConnect->click();
        // Two failures give two messages, the settings first and the autostart entry second, so
        // the first failure must not cut the second step short.
        QCOMPARE(FMessages.size(), 2);
        QVERIFY(FMessages[0].startsWith(QStringLiteral("設定を保存できませんでした:\r\n")));
        QCOMPARE(FMessages[1], QStringLiteral("サインイン時の自動起動を設定できませんでした。"));
        QVERIFY(form.IsReceiving()); // receiving starts all the same
        form.Connection()->btnStop->click();
    }

    // A stored password that cannot be opened is said once and survives the close.
    void unreadablePasswordIsKept() {
        TAppSettings s = DefaultSettings();
        s.Email = QStringLiteral("a@b");
        s.Password = QStringLiteral("pw");
        s.AutoConnect = true;
        WriteSettings(s);
        QByteArray ini = ReadAll(IniPath());
        const qsizetype at = ini.indexOf("password_enc=") + int(strlen("password_enc="));
        // One character of the stored value is swapped for another that is certain to differ, with
        // the length unchanged. It lies at the fifth place, clear of the key and the line end.
        ini[at + 4] = ini[at + 4] == 'A' ? 'B' : 'A'; // damaged on disk
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        // Takes the damaged value up to the carriage return, as the lines of this file end in CR
        // LF.
        const QByteArray damaged = ini.mid(at, ini.indexOf('\r', at) - at);
        {
            TFormMain form;
            QTRY_VERIFY(form.Connection()->lblStatus->text().startsWith(
                QStringLiteral("保存されたパスワードを読み取れませんでした。")));
            QCOMPARE(StatusColor(form), QColor(128, 0, 0));
            // Automatic connecting is switched on, yet nothing starts, because there is no
            // password to connect with.
            QVERIFY(!form.IsReceiving());
            form.show();
            QVERIFY(form.close());
        }
        // The close writes the settings, and the value that could not be opened must go back
        // exactly as it was found, not as an empty password.
        QVERIFY(ReadAll(IniPath()).contains("password_enc=" + damaged + "\r\n"));
    }

    // A saved picture's bytes live in its file, not in the window; one that could not be
    // saved stays in memory. Shown again, it is read back; gone, it says so.
    void savedBytesLiveOnDisk() {
        TFormMain form;
        const QString folder = FEnv->Root() + QStringLiteral("/save");
        form.Connection()->edtFolder->setText(folder);
        form.Connection()->chkAutoSave->setChecked(true);
        const QByteArray jpeg = MakeJpeg(64, 48, TJpegExif{true, 6});
        form.AddImageItem(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), jpeg);
        QVERIFY(form.Items()[0].Data.isEmpty() && form.Items()[0].DataOnDisk);
        // The box is read for each arrival, so switching it off affects b.jpg and leaves the
        // already saved a.jpg alone.
        form.Connection()->chkAutoSave->setChecked(false);
        form.AddImageItem(QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"), jpeg);
        QCOMPARE(form.Items()[0].Data, jpeg); // not saved: kept here
        form.lvImages->setCurrentItem(form.lvImages->topLevelItem(1));
        QVERIFY(WaitForPicture(form));
        QCOMPARE(form.CurrentBitmap()->Width(), 48); // read back and shown upright
        QVERIFY(QFile::remove(folder + QStringLiteral("/a.jpg")));
        // Another entry is selected in between because choosing the current one again changes
        // nothing and would not make the form read the file.
        form.lvImages->setCurrentItem(form.lvImages->topLevelItem(0));
        form.lvImages->setCurrentItem(form.lvImages->topLevelItem(1));
        QVERIFY(form.CurrentBitmap() == nullptr);
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("画像ファイルを読み込めませんでした: ")));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
    }

    void uniqueNames() {
        const QString folder = FEnv->Root() + QStringLiteral("/u");
        QDir().mkpath(folder);
        // A free name comes back unchanged, and the call does not create the file: the test
        // creates it itself on the next line to make the name taken.
        QCOMPARE(SavedFiles::UniqueFilePath(folder, QStringLiteral("scan")),
                 folder + QStringLiteral("/scan"));
        QFile(folder + QStringLiteral("/scan")).open(QIODevice::WriteOnly);
        QCOMPARE(SavedFiles::UniqueFilePath(folder, QStringLiteral("scan")),
                 folder + QStringLiteral("/scan_(1)"));
        QFile(folder + QStringLiteral("/a.b.txt")).open(QIODevice::WriteOnly);
        QFile(folder + QStringLiteral("/a.b_(1).txt")).open(QIODevice::WriteOnly);
        // The number goes before the last extension, so "a.b.txt" becomes "a.b_(2).txt". It counts
        // up past the names that are taken, here the plain one and _(1).
        QCOMPARE(SavedFiles::UniqueFilePath(folder, QStringLiteral("a.b.txt")),
                 folder + QStringLiteral("/a.b_(2).txt"));
        // The limit is in bytes, not characters: 200 characters of 3 bytes and ".jpg" make 604.
        // Beside the extension at most 78 whole characters fit, which gives 78 * 3 + 4 = 238
        // bytes.
        const QString longName = QString(200, QChar(u'漢')) + QStringLiteral(".jpg");
        const QString safe = SavedFiles::SafeFileName(longName);
        QVERIFY(safe.toUtf8().size() <= 240);
        QVERIFY(safe.endsWith(QLatin1String(".jpg")));
    }

    // A long name is cut to 240 bytes; what is left keeps to the same rules as any name.
    void cutNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // The stem has 1 + 238 = 239 bytes, so a cut at 240 leaves one blank at the end. It must
        // be stripped after the cut, not only before it.
        QTest::newRow("cut at blanks")
            << u'a' + QString(238, u'b') + QString(20, u' ') + u'c' << u'a' + QString(238, u'b');
        QTest::newRow("cut at dots")
            << QString(230, u'a') + QString(30, u'.') + QString(20, u'c') << QString(230, u'a');
        // As received this is no device name, but cutting and stripping leave "con". The test for
        // reserved names therefore has to come after the cut.
        QTest::newRow("cut to a device's name")
            << QStringLiteral("con") + QString(300, u' ') + u'x' << QStringLiteral("_con");
        // The underscore counts towards the limit: 5 bytes for "_nul." and 235 for the rest make
        // exactly 240, so one more x goes than the cut alone would take.
        QTest::newRow("long extension cut with the stem")
            << QStringLiteral("nul.") + QString(300, u'x')
            << QStringLiteral("_nul.") + QString(235, u'x');
    }
    void cutNames() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(SavedFiles::SafeFileName(name), safe);
        // Cleaning a cleaned name must change nothing; otherwise a name that passes through twice
        // would end up different from the file on disk.
        QCOMPARE(SavedFiles::SafeFileName(safe), safe);
    }

    void unsavedCases() {
        TFormMain form;
        form.Connection()->chkAutoSave->setChecked(true);
        // A folder of blanks counts as none. For an image that means no file at all, whereas a
        // text still gets one in the fall-back folder.
        form.Connection()->edtFolder->setText(QStringLiteral("   "));
        form.AddImageItem(QStringLiteral("i.jpg"), QStringLiteral("image/jpeg"), "x");
        QVERIFY(form.Items()[0].SavedPath.isEmpty());
        QCOMPARE(form.lvImages->topLevelItem(0)->text(2), QString());
        // Auto-save on with no folder saves nothing, and says so.
        QCOMPARE(form.Connection()->lblStatus->text(),
                 QStringLiteral("保存フォルダが空欄のため、自動保存していません: i.jpg"));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        // A text in the same situation goes to the Documents fall-back folder.
        form.AddTextItem(QStringLiteral("t.txt"), QStringLiteral("x"));
        QCOMPARE(form.Items()[0].SavedPath,
                 FEnv->DocumentsDir() + QStringLiteral("/ScanlumeReceiver/t.txt"));

        // A save folder that cannot be made: the item stays, unsaved, and the status says why.
        const QString blocker = FEnv->Root() + QStringLiteral("/file-not-folder");
        QFile(blocker).open(QIODevice::WriteOnly);
        form.Connection()->edtFolder->setText(blocker + QStringLiteral("/sub"));
        form.AddImageItem(QStringLiteral("j.jpg"), QStringLiteral("image/jpeg"), "x");
        QVERIFY(form.Items()[0].SavedPath.isEmpty());
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("自動保存に失敗しました: ")));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0)); // a failure never shows in green
        // For a text the two results are independent: the copy worked and the save did not, so the
        // status names both and takes the failure's colour.
        form.AddTextItem(QStringLiteral("k.txt"), QStringLiteral("x"));
        QVERIFY(form.Items()[0].SavedPath.isEmpty());
        QVERIFY(form.Connection()->lblStatus->text().startsWith(
            QStringLiteral("クリップボードにコピー済 ／ ファイル保存に失敗しました: ")));
        QCOMPARE(StatusColor(form), QColor(128, 0, 0));
        // The tooltip is the status without its fixed opening, which leaves just the reason for
        // the failure.
        QCOMPARE(
            form.Connection()->lblStatus->toolTip(),
            form.Connection()->lblStatus->text().mid(
                QStringLiteral("クリップボードにコピー済 ／ ファイル保存に失敗しました: ").size()));
        // All four entries stay in the list, saved or not. The folder check that follows shows
        // that the failed attempts left no partial file beside the blocker.
        QCOMPARE(form.Items().size(), 4);
        QCOMPARE(QDir(FEnv->Root()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"file-not-folder"});
    }
};

// Supplies a main() that creates the QApplication the widgets need and runs the slots. It also
// accepts test names as arguments, which memoryRunsOut relies on to run itself alone. The moc
// output is included below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
