// The text and file commands of the main window with real files in temporary folders:
// copy, save as, the save folder, the item manager's sign-in, past files, and files or
// pictures dropped or pasted into the list.
#include "common/uClock.h"
#include "ui/fmMain.h"
#include "ui/uDesktop.h"
#include "ui/uDialogs.h"
#include "ui/uElidedLabel.h"
#include "ui/uFileCommands.h"
#include "ui/uMessages.h"
#include "ui/uPreviewWidget.h"

#include "uJpegFixture.h"
#include "uLocalService.h"
#include "uTestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QUrl>
#include <QtTest>

namespace {

// The UTF-8 byte order mark. Saved texts are expected to begin with these three bytes, and one of
// the past files is written with them to show that they do not reach the decoded text.
const QByteArray Bom = "\xEF\xBB\xBF";

// Returns an empty array both for an empty file and for one that cannot be opened. Comparing with
// non-empty expected bytes therefore also proves that the file was created.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the missing parent folders first, so callers can name a file in a folder that does not
// exist yet. False means that the file could not be opened or was written short; without AModified
// the file keeps the time the system gave it.
bool WriteFile(const QString& APath, const QByteArray& ABytes, const QDateTime& AModified = {}) {
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly) || f.write(ABytes) != ABytes.size())
        return false;
    // Closing flushes the buffered bytes before the time is set, since a later write would move
    // the modification time again.
    f.close();
    if (AModified.isValid()) {
        // setFileTime needs an open file. ReadWrite is used because WriteOnly alone would truncate
        // the file and lose the bytes just written.
        if (!f.open(QIODevice::ReadWrite))
            return false;
        f.setFileTime(AModified, QFileDevice::FileModificationTime);
    }
    return true;
}

// Encodes a picture of one colour in memory. The tests recognise it by its size, so the width
// passed here is the number they later expect from CurrentBitmap().
QByteArray Png(int AWidth, int AHeight, QColor AColor = Qt::darkCyan) {
    QImage img(AWidth, AHeight, QImage::Format_RGB888);
    img.fill(AColor);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The format must be named: a buffer has no file name from which QImage could take it.
    img.save(&buf, "PNG");
    return bytes;
}

// Reads the colour from the label's palette, so a form that coloured its status another way, such
// as by a style sheet, could escape these checks. The tests expect (0, 128, 0) after a success and
// (128, 0, 0) after a failure.
QColor StatusColor(const TFormMain& AForm) {
    return AForm.Connection()->lblStatus->palette().color(QPalette::WindowText);
}

// The shown photo's full picture arrives from a thread: waits for it.
bool WaitForPicture(const TFormMain& AForm) {
    // qWaitFor keeps handling events while it polls, which lets a result from another thread be
    // delivered. A plain sleep would block that delivery. After 10 seconds the answer is false and
    // the calling test fails.
    return QTest::qWaitFor([&AForm] { return AForm.CurrentBitmap() != nullptr; }, 10000);
}

} // namespace

// The message, desktop and dialog hooks are installed once and write into the members below.
// init() resets those members before each test function and each data row, so a test reads just
// what its own actions caused. A test sets FDialogAnswer or FDesktopOpens before the click that
// uses them.
class TestFileCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestEnv> FEnv;
    // Started once for the whole run; init() resets it, so the requests it has recorded belong to
    // the current test.
    TLocalService FService;
    QStringList FMessages;
    QStringList FOpened;                        // what the desktop was asked to open
    bool FDesktopOpens = true;                  // whether the desktop finds an application
    // While this is empty, a dialog counts as cancelled. The answers set by tests capture local
    // variables by reference, so they must not outlive the test; init() drops them.
    std::function<int(QDialog&)> FDialogAnswer; // how the next dialog is answered
    QList<QDialog*> FDialogs;                   // dialogs that ran (valid during the run only)
    // Counts a run even when the dialog is then cancelled, so a test can tell "no dialog" from
    // "dialog refused".
    int FDialogRuns = 0;

    // Builds a form whose connection fields lead to the local service with the password that signs
    // in. A test that needs a failure overwrites one field afterwards.
    std::unique_ptr<TFormMain> NewForm() {
        auto form = std::make_unique<TFormMain>();
        form->Connection()->edtUrl->setText(FService.BaseUrl());
        form->Connection()->edtEmail->setText(QStringLiteral("demo@example.com"));
        form->Connection()->edtPassword->setText(QStringLiteral("secret"));
        form->Connection()->edtFolder->setText(Folder());
        // Automatic saving starts switched off; the drop and paste tests later check that the save
        // folder was not even created.
        form->Connection()->chkAutoSave->setChecked(false);
        return form;
    }
    // Just a path: the folder is not created here. browse() makes it itself, while dropFiles() and
    // pasteIntoTheList() rely on its absence.
    QString Folder() const { return FEnv->Root() + QStringLiteral("/save"); }
    QString Path(const QString& AName) const { return FEnv->Root() + u'/' + AName; }

private Q_SLOTS:
    void initTestCase() {
        // Messages are collected instead of shown, so no box waits for a user. The parent widget
        // is not recorded here.
        Messages::SetHandler([this](QWidget*, const QString& AText) { FMessages << AText; });
        // The path is noted before the answer is given, so a refused opening also appears in
        // FOpened.
        Desktop::SetOpener([this](const QString& APath) {
            FOpened << APath;
            return FDesktopOpens;
        });
        // Stands in for the modal run: the answer function works on the dialog directly and its
        // return value becomes the dialog's result.
        Dialogs::SetRunner([this](QDialog& ADialog) {
            ++FDialogRuns;
            return FDialogAnswer ? FDialogAnswer(ADialog) : int(QDialog::Rejected);
        });
        // A fixed clock makes generated names predictable: 2026-12-10 09:05:07 gives the pasted
        // picture the name ending in 20261210_090507.png.
        TClock::Set([] { return QDateTime(QDate(2026, 12, 10), QTime(9, 5, 7)); });
        QVERIFY(FService.Start());
    }
    void init() {
        FEnv = std::make_unique<TTestEnv>();
        FMessages.clear();
        FOpened.clear();
        FDesktopOpens = true;
        // Back to cancelling: an answer left from an earlier test would refer to variables that no
        // longer exist.
        FDialogAnswer = nullptr;
        FDialogRuns = 0;
        FService.Reset();
        // The clipboard is shared by the whole process, so content from an earlier test would
        // otherwise still be there to copy or paste.
        QApplication::clipboard()->clear();
    }

    // ---- copy

    void copyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("copied");
        // A length of 0 means that nothing is selected and the whole text is copied. The blanks at
        // both ends stay, while the single LF becomes CR LF.
        QTest::newRow("whole text, untrimmed")
            << " AST 24\nALT 31 " << 0 << 0 << " AST 24\r\nALT 31 ";
        // Positions 2 up to, but not including, 5 hold the characters 2, 3 and 4.
        QTest::newRow("three selected characters") << "0123456789" << 2 << 3 << "234";
        // In the editor a line break takes one position, so three positions from 1 cover b, the
        // break and c. The copied text is four characters long because the break becomes CR LF.
        QTest::newRow("a selection over a line break") << "ab\ncd" << 1 << 3 << "b\r\nc";
    }
    void copyText() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QString, copied);
        auto form = NewForm();
        form->AddTextItem(QStringLiteral("t.txt"), text);
        // Cleared once more after the entry is added, so the text compared below can only come
        // from the click.
        QApplication::clipboard()->clear();
        if (length > 0) {
            QTextCursor c = form->pnlPreview->memoText->textCursor();
            // The first call sets the anchor and the second moves just the position, which spans
            // the selection. textCursor() hands out a copy, so nothing is selected until
            // setTextCursor() puts it back.
            c.setPosition(from);
            c.setPosition(from + length, QTextCursor::KeepAnchor);
            form->pnlPreview->memoText->setTextCursor(c);
        }
        // click() on a disabled button does nothing, so this check separates a disabled button
        // from a failed copy.
        QVERIFY(form->pnlTool->btnCopyText->isEnabled());
        form->pnlTool->btnCopyText->click();
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("クリップボードにコピーしました。"));
        QCOMPARE(StatusColor(*form), QColor(0, 128, 0));
    }

    void copyWithoutText_data() {
        QTest::addColumn<bool>("image");
        QTest::newRow("a picture is shown") << true;
        // A space, a line break and a tab count as no text, although copyText() shows that blanks
        // around real text are kept.
        QTest::newRow("only blanks") << false;
    }
    void copyWithoutText() {
        QFETCH(bool, image);
        auto form = NewForm();
        if (image)
            form->AddImageItem(QStringLiteral("a.png"), QStringLiteral("image/png"), Png(20, 10));
        else
            form->AddTextItem(QStringLiteral("t.txt"), QStringLiteral(" \r\n\t"));
        // Remembered to show that a refusal speaks through the message alone and leaves the status
        // line as it was.
        const QString status = form->Connection()->lblStatus->text();
        // The handler is called directly, so the refusal is tested whether or not the button is
        // enabled in this state.
        form->FileCommands()->btnCopyTextClick();
        QCOMPARE(FMessages, QStringList{QStringLiteral("コピーするテキストがありません。")});
        QCOMPARE(form->Connection()->lblStatus->text(), status);
    }

    // ---- save as

    void saveAs_data() {
        // The entry column picks the setup and the expected bytes in saveAs(), so a new value
        // there needs a matching branch in the test.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("text: mark and CR LF") << "text"
                                              << "out.txt"
                                              << "memo.txt";
        // The name chosen by the user does not convert anything: out.png receives the JPEG bytes,
        // and the turn made on screen is not written either.
        QTest::newRow("turned JPEG under a .png name: the received bytes") << "jpeg"
                                                                           << "out.png"
                                                                           << "IMG_1.jpg";
        QTest::newRow("no selection: the newest entry") << "none selected"
                                                        << "out.txt"
                                                        << "memo.txt";
        // The entry is named ../../etc/passwd, and the dialog may offer just its last part,
        // passwd.
        QTest::newRow("a sender's path is not proposed") << "climbing name"
                                                         << "out.jpg"
                                                         << "passwd";
    }
    void saveAs() {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        QFETCH(QString, proposed);
        auto form = NewForm();
        const QByteArray jpeg = MakeJpeg(64, 48, TJpegExif{true, 6});
        if (entry == QLatin1String("climbing name")) {
            form->AddImageItem(QStringLiteral("../../etc/passwd"), QStringLiteral("image/jpeg"),
                               jpeg);
        } else {
            // For the two text rows this picture is the older neighbour of memo.txt. If the wrong
            // entry were saved, the proposed name would be IMG_1.jpg and the bytes would be those
            // of the JPEG.
            form->AddImageItem(QStringLiteral("IMG_1.jpg"), QStringLiteral("image/jpeg"), jpeg);
            // Turns the shown picture, so that writing the turned view instead of the received
            // bytes would make the comparison fail.
            form->pnlTool->btnRotR->click();
        }
        if (entry == QLatin1String("text") || entry == QLatin1String("none selected"))
            form->AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("一行目\n二行目"));
        if (entry == QLatin1String("none selected"))
            form->lvImages->clearSelection();
        QStringList offered, filters;
        bool asSaveDialog = false;
        const QString out = Path(target);
        // Plays the user. It runs inside the click below and keeps what it sees in local
        // variables, because the checks are made after the dialog has ended.
        FDialogAnswer = [&](QDialog& ADialog) {
            auto& dialog = static_cast<QFileDialog&>(ADialog);
            // Read before selectFile(), which replaces the proposed name with the test's own
            // target.
            offered = dialog.selectedFiles();
            filters = dialog.nameFilters();
            // Saving, asking before an overwrite, no extension added to what is typed.
            asSaveDialog = dialog.acceptMode() == QFileDialog::AcceptSave &&
                           !dialog.testOption(QFileDialog::DontConfirmOverwrite) &&
                           dialog.defaultSuffix().isEmpty();
            dialog.selectFile(out);
            return int(QDialog::Accepted);
        };
        // Counted to show that saving an entry does not add another one to the list.
        const int items = form->Items().size();
        form->pnlTool->btnSaveAs->click();
        QCOMPARE(FDialogRuns, 1);
        QVERIFY(asSaveDialog);
        QCOMPARE(offered.size(), 1);
        // Only the name is compared, so the folder in which the dialog starts is left open here.
        QCOMPARE(QFileInfo(offered[0]).fileName(), proposed);
        QVERIFY(FMessages.isEmpty());
        if (entry == QLatin1String("jpeg") || entry == QLatin1String("climbing name")) {
            QCOMPARE(ReadAll(out), jpeg);
            QCOMPARE(filters.first(), QStringLiteral("画像ファイル (*.jpg *.jpeg *.png *.bmp)"));
        } else {
            // The text was added with LF. The file must begin with the mark and hold CR LF between
            // its two lines.
            QCOMPARE(ReadAll(out), Bom + QByteArray("一行目\r\n二行目"));
            QCOMPARE(filters.first(), QStringLiteral("テキストファイル (*.txt)"));
        }
        QCOMPARE(form->Items().size(), items);
    }

    // Three cases on one form, in an order that matters: the empty list comes before an entry
    // exists, the cancelled dialog before an answer is set, and the failed write last. The run
    // counter and the message list add up across them.
    void saveAsRefusals() {
        auto form = NewForm();
        form->pnlTool->btnSaveAs->click(); // an empty list: nothing at all
        QCOMPARE(FDialogRuns, 0);
        form->AddTextItem(QStringLiteral("memo.txt"), QStringLiteral("x"));
        form->pnlTool->btnSaveAs->click(); // cancelled
        QCOMPARE(FDialogRuns, 1);
        QVERIFY(FMessages.isEmpty());
        // A place that cannot be written: the system's reason, nothing left behind.
        const QString blocker = Path(QStringLiteral("file-not-folder"));
        // An ordinary file takes the place of a folder, so file-not-folder/out.txt cannot be
        // created. Unlike withdrawn permissions, this also fails for a privileged user.
        QVERIFY(WriteFile(blocker, "x"));
        FDialogAnswer = [&](QDialog& ADialog) {
            static_cast<QFileDialog&>(ADialog).selectFile(blocker + QStringLiteral("/out.txt"));
            return int(QDialog::Accepted);
        };
        form->pnlTool->btnSaveAs->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY(!FMessages[0].isEmpty());
        // Hidden files are listed too, so a temporary file left by the failed save would show up
        // beside the blocker.
        QCOMPARE(QDir(FEnv->Root()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"file-not-folder"});
        QCOMPARE(form->Items().size(), 1);
    }

    // ---- the save folder

    void browse() {
        auto form = NewForm();
        const QString chosen = Path(QStringLiteral("chosen"));
        QDir().mkpath(chosen);
        FDialogAnswer = [&](QDialog& ADialog) {
            auto& dialog = static_cast<QFileDialog&>(ADialog);
            // A wrong title or mode cancels the dialog. The edit box then keeps its old text, and
            // the comparison after the click fails.
            if (dialog.windowTitle() != QStringLiteral("保存フォルダを選択してください") ||
                dialog.fileMode() != QFileDialog::Directory)
                return int(QDialog::Rejected);
            // The dialog must start in the folder that is in the box. This is checked only while
            // that folder exists.
            if (QDir(dialog.directory()) != QDir(Folder()).absolutePath() &&
                QDir(Folder()).exists())
                return int(QDialog::Rejected);
            dialog.selectFile(chosen);
            return int(QDialog::Accepted);
        };
        // Made before the click so that the check of the starting folder above takes effect.
        QDir().mkpath(Folder());
        form->Connection()->btnBrowse->click();
        QCOMPARE(form->Connection()->edtFolder->text(), QDir::toNativeSeparators(chosen));
        FDialogAnswer = nullptr; // cancelled: unchanged
        form->Connection()->btnBrowse->click();
        QCOMPARE(form->Connection()->edtFolder->text(), QDir::toNativeSeparators(chosen));
    }

    void openFolder() {
        auto form = NewForm();
        const QString nested = Path(QStringLiteral("a/b/c"));
        // The blanks around the path must be gone both from the folder that is created and from
        // the path given to the desktop.
        form->Connection()->edtFolder->setText(QStringLiteral("  ") + nested + QStringLiteral(" "));
        form->pnlTool->btnOpenFolder->click();
        QVERIFY(QFileInfo(nested).isDir());
        QCOMPARE(FOpened, QStringList{nested});
        form->Connection()->edtFolder->setText(QStringLiteral(" "));
        form->pnlTool->btnOpenFolder->click();
        // A box with nothing but blanks opens nothing: the count stays at one from the first
        // click.
        QCOMPARE(FOpened.size(), 1);
        // The opener now reports failure, which must reach the status line together with the path.
        FDesktopOpens = false;
        form->Connection()->edtFolder->setText(nested);
        form->pnlTool->btnOpenFolder->click();
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("保存フォルダを開けませんでした: ") + nested);
    }

    void saveFolderPath() {
        auto form = NewForm();
        form->Connection()->edtFolder->setText(QStringLiteral(" /x/y "));
        QCOMPARE(form->FileCommands()->SaveFolderPath(), QStringLiteral("/x/y"));
        // An empty box falls back to a folder below the documents folder of the test environment.
        form->Connection()->edtFolder->setText(QString());
        QCOMPARE(form->FileCommands()->SaveFolderPath(),
                 FEnv->DocumentsDir() + QStringLiteral("/ScanlumeReceiver"));
    }

    // ---- the item manager's sign-in

    void ensureSignedIn_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("signs in") << ""
                                  << "secret" << true << "";
        // The service refuses this one, and the expected text is the reason handed back to the
        // caller.
        QTest::newRow("wrong password")
            << ""
            << "wrong" << false << "メールアドレスまたはパスワードが正しくありません";
        // With a field left empty, the error asks for the three inputs instead of reporting a
        // refused sign-in.
        QTest::newRow("no password")
            << ""
            << "" << false << "サーバーURL・メールアドレス・パスワードを入力してください。";
    }
    void ensureSignedIn() {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        auto form = NewForm();
        form->Connection()->edtPassword->setText(password);
        QString e;
        QCOMPARE(form->FileCommands()->EnsureSignedIn(e), ok);
        // In the successful row the error must stay empty; a null QString compares equal to "".
        QCOMPARE(e, error);
        if (ok) {
            // Signed in already: no second sign-in.
            QVERIFY(form->FileCommands()->EnsureSignedIn(e));
            // The service keeps the requests since init(). A comparison adds 1 for a sign-in and 0
            // for another request, so two calls with one sign-in give 1.
            int logins = 0;
            for (const auto& r : FService.Requests())
                logins += r.Path == "/api/auth/login";
            QCOMPARE(logins, 1);
        }
    }

    void itemsCommandFailures() {
        auto form = NewForm();
        form->Connection()->edtPassword->setText(QStringLiteral("wrong"));
        form->pnlTool->btnItems->click();
        QCOMPARE(FMessages,
                 QStringList{QStringLiteral("メールアドレスまたはパスワードが正しくありません")});
        // The sign-in comes before the item window, so its failure must keep that window from
        // running.
        QCOMPARE(FDialogRuns, 0);
        // An override cursor stays on the whole application until it is restored, so the early
        // exit has to restore it as well.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        // A network failure is reported and the cursor comes back.
        auto other = NewForm();
        // Nothing is expected to listen on this local port, so the connection fails without
        // leaving the machine.
        other->Connection()->edtUrl->setText(QStringLiteral("http://127.0.0.1:1"));
        FMessages.clear();
        other->pnlTool->btnItems->click();
        QCOMPARE(FMessages.size(), 1);
        // The wording depends on the system, so just its presence is checked.
        QVERIFY(!FMessages[0].isEmpty());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // ---- past files

    void openPastFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("text");
        // The mark must not become part of the text, and the LF line ends come out as CR LF.
        QTest::newRow("result text with a mark and LF lines")
            << "12345_検査_20250314_091502.txt"
            << QByteArray(Bom + "検査実施日\t2024-05-01\nAST\t24\n") << true
            << "検査実施日\t2024-05-01\r\nAST\t24\r\n";
        // The extension is recognised in capitals, and a lone CR also counts as a line end.
        QTest::newRow("a text in capitals, CR lines")
            << "MEMO.TXT" << QByteArray("a\rb") << true << "a\r\nb";
        // The first byte, 8C, cannot begin a UTF-8 character and there is no mark, so the decoder
        // has to fall back to Shift_JIS.
        QTest::newRow("Shift_JIS without a mark")
            << "sjis.txt" << QByteArray("\x8C\x9F\x8D\xB8\r\nAST") << true << "検査\r\nAST";
        // After the mark FF FE the low byte comes first: 1C 69 is U+691C and FB 67 is U+67FB, the
        // two expected characters.
        QTest::newRow("UTF-16 with its mark")
            << "wide.txt" << QByteArray("\xFF\xFE\x1C\x69\xFB\x67", 6) << true << "検査";
        QTest::newRow("a PNG becomes an image entry") << "scan.png" << Png(30, 20) << false << "";
    }
    void openPastFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isText);
        QFETCH(QString, text);
        auto form = NewForm();
        const QString path = Folder() + QStringLiteral("/sub/") + name;
        // Differs from the fixed clock, so the list shows which time was used: 09:15 comes from
        // the file, whereas the clock would give 09:05.
        const QDateTime modified(QDate(2025, 3, 14), QTime(9, 15, 2));
        QVERIFY(WriteFile(path, bytes, modified));
        form->FileCommands()->OpenPastFile(path);
        QCOMPARE(form->Items().size(), 1);
        const TReceivedImage& item = form->Items()[0];
        QCOMPARE(item.Filename, name);
        // The file lies below the save folder, so its own path counts as the saved one.
        // dropFiles() shows the opposite for files from elsewhere.
        QCOMPARE(item.SavedPath, path);
        QCOMPARE(item.IsText, isText);
        // A picture opened this way is listed as image/jpeg, here even for scan.png; Data still
        // holds the PNG bytes unchanged.
        QCOMPARE(item.ContentType,
                 isText ? QStringLiteral("text/plain") : QStringLiteral("image/jpeg"));
        QCOMPARE(item.Text, text);
        // A text entry carries no raw bytes, just the decoded text. The save at the end of this
        // test must nevertheless reproduce the file exactly.
        QCOMPARE(item.Data, isText ? QByteArray() : bytes);
        QCOMPARE(item.ReceivedAt, modified);
        QCOMPARE(form->lvImages->topLevelItem(0)->text(0), QStringLiteral("09:15"));
        QCOMPARE(form->lvImages->topLevelItem(0)->text(2), QStringLiteral("保存済"));
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("過去のファイルを開きました: ") + path);
        QCOMPARE(form->Connection()->lblStatus->toolTip(), path);
        QCOMPARE(StatusColor(*form), QColor(0, 128, 0));
        if (isText) {
            QVERIFY(!form->pnlPreview->memoText->isHidden());
            QCOMPARE(form->pnlPreview->memoText->toPlainText().at(0), text.at(0)); // no stray mark
        } else {
            QVERIFY(WaitForPicture(*form));
            QCOMPARE(form->CurrentBitmap()->Width(), 30);
        }
        // Nothing is written again.
        QCOMPARE(QDir(Folder() + QStringLiteral("/sub")).entryList(QDir::Files).size(), 1);
        QCOMPARE(FMessages, QStringList());
        // Save as writes the file's own bytes, whatever they were decoded as.
        const QString out = Path(QStringLiteral("copy.out"));
        FDialogAnswer = [&](QDialog& ADialog) {
            static_cast<QFileDialog&>(ADialog).selectFile(out);
            return int(QDialog::Accepted);
        };
        form->pnlTool->btnSaveAs->click();
        // For the Shift_JIS row this means no mark and no conversion, unlike saveAs(), where a
        // text without a file behind it gets both the mark and CR LF.
        QCOMPARE(ReadAll(out), bytes);
    }

    void openPastPdfAndVanished() {
        auto form = NewForm();
        // The capital extension must be recognised as a PDF too.
        const QString pdf = Path(QStringLiteral("SCAN.PDF"));
        QVERIFY(WriteFile(pdf, "%PDF-1.4"));
        form->FileCommands()->OpenPastFile(pdf);
        QCOMPARE(FOpened, QStringList{pdf});
        // A PDF is handed to the desktop and does not become an entry.
        QVERIFY(form->Items().isEmpty());
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("PDFを既定のアプリで開きました: ") + pdf);
        QCOMPARE(StatusColor(*form), QColor(0, 128, 0));
        // No application took it: that is said, in the failure colour.
        FDesktopOpens = false;
        form->FileCommands()->OpenPastFile(pdf);
        QCOMPARE(form->Connection()->lblStatus->text(),
                 QStringLiteral("PDFを開けるアプリが見つかりませんでした: ") + pdf);
        QCOMPARE(StatusColor(*form), QColor(128, 0, 0));
        FDesktopOpens = true;

        const QString gone = Path(QStringLiteral("gone.jpg"));
        form->FileCommands()->OpenPastFile(gone);
        QVERIFY(form->Items().isEmpty());
        QVERIFY(form->Connection()->lblStatus->text().startsWith(
            QStringLiteral("ファイルを開けませんでした: ")));
        QCOMPARE(StatusColor(*form), QColor(128, 0, 0));
        QCOMPARE(FMessages.size(), 1);
        QVERIFY(FMessages[0].startsWith(QStringLiteral("ファイルを開けませんでした:\r\n") + gone +
                                        QStringLiteral("\r\n")));
        // The message must be longer than its fixed beginning, which means that a reason from the
        // system follows the path.
        QVERIFY(FMessages[0].size() >
                (QStringLiteral("ファイルを開けませんでした:\r\n") + gone + QStringLiteral("\r\n"))
                    .size());
    }

    // ---- drop and paste

    void dropFiles() {
        auto form = NewForm();
        const QString jpg = Path(QStringLiteral("desk/photo.jpg"));
        const QString txt = Path(QStringLiteral("desk/note.txt"));
        const QString pdf = Path(QStringLiteral("desk/report.pdf"));
        const QByteArray jpeg = MakeJpeg(64, 48, TJpegExif{true, 6});
        // These files lie in desk, beside the save folder and not inside it, which decides that
        // they are not marked as saved.
        QVERIFY(WriteFile(jpg, jpeg) && WriteFile(txt, "メモ\n") && WriteFile(pdf, "%PDF"));
        QMimeData mime;
        // Three local files and a web address. The address must add neither an entry nor a call to
        // the desktop.
        mime.setUrls({QUrl::fromLocalFile(jpg), QUrl::fromLocalFile(txt), QUrl::fromLocalFile(pdf),
                      QUrl(QStringLiteral("https://example.com/x.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Drag events for a scrolling view arrive at its viewport, and a real drag sends the enter
        // event before the drop.
        QApplication::sendEvent(form->lvImages->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->lvImages->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // The PDF went to its application; the picture and the text are listed, newest first.
        QCOMPARE(FOpened, QStringList{pdf});
        QCOMPARE(form->Items().size(), 2);
        QCOMPARE(form->Items()[0].Filename, QStringLiteral("note.txt"));
        QCOMPARE(form->Items()[1].Filename, QStringLiteral("photo.jpg"));
        QCOMPARE(form->Items()[1].Data, jpeg);
        // Not in the save folder, so not marked as saved, and nothing written there.
        QCOMPARE(form->Items()[1].SavedPath, QString());
        QCOMPARE(form->lvImages->topLevelItem(1)->text(2), QString());
        QVERIFY(!QDir(Folder()).exists());
        // The picture can be shown upright and recognised like a received one.
        form->lvImages->setCurrentItem(form->lvImages->topLevelItem(1));
        QVERIFY(WaitForPicture(*form));
        // The stored picture is 64 wide and 48 high; a shown width of 48 proves that it was turned
        // upright for display.
        QCOMPARE(form->CurrentBitmap()->Width(), 48);
        QVERIFY(form->pnlTool->btnOcrFull->isEnabled());

        QMimeData other;
        // Plain text without file addresses is not something the list takes, so the drag must be
        // refused on entering.
        other.setText(QStringLiteral("just text"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(form->lvImages->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    void pasteIntoTheList() {
        auto form = NewForm();
        form->show();
        // The list can hold the keyboard focus only in a window that is shown, so the key presses
        // wait for it.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QApplication::clipboard()->setImage(picture);
        form->lvImages->setFocus();
        QTest::keyClick(form->lvImages, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->Items().size(), 1);
        const TReceivedImage& item = form->Items()[0];
        // A copied picture has no file name, so one is made from the fixed clock.
        QCOMPARE(item.Filename, QStringLiteral("貼り付け_20261210_090507.png"));
        QCOMPARE(item.ContentType, QStringLiteral("image/png"));
        QVERIFY(item.SavedPath.isEmpty());
        // Decoding with the format fixed to PNG proves that the bytes match the name and the
        // content type.
        QCOMPARE(QImage::fromData(item.Data, "PNG").size(), QSize(40, 30));
        QVERIFY(WaitForPicture(*form));
        QCOMPARE(form->CurrentBitmap()->Width(), 40);
        QVERIFY(!QDir(Folder()).exists());

        // Files copied in a file manager paste as files.
        const QString png = Path(QStringLiteral("copied.png"));
        QVERIFY(WriteFile(png, Png(8, 8)));
        // On the heap because the clipboard takes ownership in setMimeData(); the data object in
        // dropFiles() stays on the stack since events do not own theirs.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(png)});
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(form->lvImages, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->Items().size(), 2);
        // The newest entry comes first, so the pasted file stands before the picture pasted
        // earlier.
        QCOMPARE(form->Items()[0].Filename, QStringLiteral("copied.png"));
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
