// The administrator's commands run as real processes on a real data folder, beside a running
// service: accounts with their passwords never on the command line, and a backup that is the
// service's store again.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "uLocalService.h"

namespace {

// Runs the account and backup commands as separate processes on a temporary data folder, and
// judges them by exit code, printed text and what a service on that folder then answers. Accounts
// are added before a service is started, because the options built here clear the service's own
// user list and leave it the stored accounts. Changes then go through the commands while signing
// in and polling show whether the running service follows them. The tests that run commands each
// make their own QTemporaryDir, so nothing carries over from one test or data row to the next.
TLocalService::TOptions StoredAccountsOnly(const QString& AData) {
    TLocalService::TOptions Options;
    Options.Users.clear();
    Options.TestHooks = false;
    Options.DataFolder = AData;
    return Options;
}

// Built as a QJsonObject rather than from pasted strings, so a quote or backslash in a password
// would still give valid JSON.
QByteArray SignInBody(const QString& AEmail, const QString& APassword) {
    return QJsonDocument(QJsonObject{{"email", AEmail}, {"password", APassword}})
        .toJson(QJsonDocument::Compact);
}

// Returns the HTTP status instead of checking it, so callers can expect 200 or 401 alike. When
// AToken is given it is overwritten whatever the status: a reply without access_token leaves it
// empty, so it is of use after a 200.
int SignIn(TLocalService& AService, const QString& AEmail, const QString& APassword,
           QString* AToken = nullptr) {
    const auto Reply =
        AService.Call("POST", QStringLiteral("/api/auth/login"),
                      {{"Content-Type", "application/json"}}, SignInBody(AEmail, APassword));
    if (AToken != nullptr) {
        *AToken = QJsonDocument::fromJson(Reply.Body)["access_token"].toString();
    }
    return Reply.Status;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and takes a slot named with _data
// as the source of rows for the slot of the same name without it.
class TAdminCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs no test function after a failure here, so a program that is not found gives one
    // failure instead of one per test.
    void initTestCase() { QVERIFY(!TLocalService::Program().isEmpty()); }

    // Added, used, changed and removed while the service runs, which follows each change: a
    // changed password or a removed account ends the tokens it had.
    void accountLifecycle() {
        QTemporaryDir Dir;
        // This folder does not exist yet. The first "user add" has to make it, so the mode checked
        // below is the program's doing and not that of QTemporaryDir.
        const QString Data = Dir.filePath(QStringLiteral("data"));
        const QStringList At{"--data", Data};
        QCOMPARE(TLocalService::RunCommand(
                     QStringList{"user", "add", "--password-stdin", "Clinic@example.com"} + At,
                     "first password\n")
                     .ExitCode,
                 0);
        // The same address in another case counts as the same account. The exit code is 1 and not
        // 2 because the arguments are well formed; it is the store that refuses them.
        const auto Again = TLocalService::RunCommand(
            QStringList{"user", "add", "--password-stdin", "clinic@example.com"} + At,
            "other password\n");
        QCOMPARE(Again.ExitCode, 1);
        QVERIFY2(Again.Err.contains(QStringLiteral("exists already")), qPrintable(Again.Err));
        // An exact match: one line, spelled as it was first added, so the refused second add
        // neither made another account nor changed the first one's spelling.
        QCOMPARE(TLocalService::RunCommand(QStringList{"user", "list"} + At).Out,
                 QStringLiteral("Clinic@example.com\n"));
        // The data folder and what is in it are the service's user's alone.
        struct stat Info {};
        QCOMPARE(stat(QFile::encodeName(Data).constData(), &Info), 0);
        // st_mode also holds the file type, so without the mask the directory bit would make the
        // comparison fail. The u suffix gives both sides an unsigned type, which QCOMPARE needs.
        QCOMPARE(Info.st_mode & 0777, 0700u);
        QCOMPARE(stat(QFile::encodeName(Data + "/scanlume-local.db").constData(), &Info), 0);
        QCOMPARE(Info.st_mode & 0777, 0600u);
        QFile Database(Data + "/scanlume-local.db");
        // Without this check an unopened file would read as empty, and the search for the password
        // would pass without having looked at anything.
        QVERIFY(Database.open(QIODevice::ReadOnly));
        QVERIFY(!Database.readAll().contains("first password"));

        // A stored account lets the service listen beyond loopback; the demo account is gone.
        TLocalService Service;
        auto Options = StoredAccountsOnly(Data);
        // Port 0 lets the system pick a free port. The command line test expects exit code 2 for
        // this address when the demo account is on, so a successful start also shows that it is
        // off.
        Options.ExtraArgs = {"--listen", "0.0.0.0:0"};
        QVERIFY(Service.Start(Options));
        QCOMPARE(SignIn(Service, "demo@example.com", "secret"), 401);
        QString Token;
        // A third spelling of the address, and the password without the newline it was typed in
        // with: case does not count at sign-in, and the line end is not part of the password.
        QCOMPARE(SignIn(Service, "CLINIC@example.com", "first password", &Token), 200);
        // Token is captured by reference, so each call uses the one last stored by SignIn. With a
        // wait of 0, 204 means the token holds and nothing is waiting, and 401 means the token has
        // ended.
        const auto Poll = [&] { return Service.Poll(Token, 0).Status; };
        QCOMPARE(Poll(), 204);

        // The input ends in a carriage return and a newline this time. The sign-in below uses
        // neither, so both have to be taken off before the password is stored.
        QCOMPARE(TLocalService::RunCommand(
                     QStringList{"user", "passwd", "--password-stdin", "clinic@example.com"} + At,
                     "second password\r\n")
                     .ExitCode,
                 0);
        // Still the token from before the change. The service was not restarted, so it has to
        // notice what another process wrote to its store.
        QCOMPARE(Poll(), 401);
        QCOMPARE(SignIn(Service, "clinic@example.com", "first password"), 401);
        QCOMPARE(SignIn(Service, "clinic@example.com", "second password", &Token), 200);
        QCOMPARE(Poll(), 204);

        QCOMPARE(TLocalService::RunCommand(QStringList{"user", "remove", "clinic@example.com"} + At)
                     .ExitCode,
                 0);
        // This is the token of the second sign-in, which worked a moment ago, so it is the removal
        // that ended it and not the earlier password change.
        QCOMPARE(Poll(), 401);
        QCOMPARE(SignIn(Service, "clinic@example.com", "second password"), 401);
        // An empty list is a success with nothing on standard output; the hint goes to standard
        // error, so a script reading the list does not take it for an account.
        const auto Empty = TLocalService::RunCommand(QStringList{"user", "list"} + At);
        QCOMPARE(Empty.ExitCode, 0);
        QCOMPARE(Empty.Out, QString());
        QVERIFY2(Empty.Err.contains(QStringLiteral("user add")), qPrintable(Empty.Err));
    }

    // Exit code 2 stands for arguments that are wrong in themselves, and 1 for a well-formed
    // command that could not be carried out. A row that changes sides changes what scripts see.
    void badUserCommands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no verb") << QStringList{"user"} << QByteArray() << 2
                                 << QStringLiteral("add, passwd, remove or list");
        QTest::newRow("unknown verb") << QStringList{"user", "delete", "a@b.c"} << QByteArray() << 2
                                      << QStringLiteral("unknown user command");
        QTest::newRow("no address")
            << QStringList{"user", "add", "--password-stdin"} << QByteArray("long enough\n") << 2
            << QStringLiteral("one e-mail address");
        // A password given on the command line would show in the process list.
        QTest::newRow("password as an argument")
            << QStringList{"user", "add", "a@b.c", "the-password"} << QByteArray() << 2
            << QStringLiteral("one e-mail address");
        QTest::newRow("not an address")
            << QStringList{"user", "add", "--password-stdin", "clinic"}
            << QByteArray("long enough\n") << 2 << QStringLiteral("not an e-mail address");
        // "short" has 5 characters of the 8 needed. The code is 1 although the input is bad,
        // because the password comes from standard input and the arguments are in order.
        QTest::newRow("short password")
            << QStringList{"user", "add", "--password-stdin", "a@b.c"} << QByteArray("short\n") << 1
            << QStringLiteral("at least 8 characters");
        QTest::newRow("no password given")
            << QStringList{"user", "add", "--password-stdin", "a@b.c"} << QByteArray() << 1
            << QStringLiteral("no password on standard input");
        // A good password is waiting on standard input, but without the option it is not taken
        // from there; the message has to name the option that would.
        QTest::newRow("no terminal to type at")
            << QStringList{"user", "add", "a@b.c"} << QByteArray("long enough\n") << 1
            << QStringLiteral("--password-stdin");
        QTest::newRow("unknown account")
            << QStringList{"user", "passwd", "--password-stdin", "x@b.c"}
            << QByteArray("long enough\n") << 1 << QStringLiteral("there is no account");
        QTest::newRow("remove unknown account")
            << QStringList{"user", "remove", "x@b.c"} << QByteArray() << 1
            << QStringLiteral("there is no account");
        // The option exists, for "user remove". With another verb it is refused instead of being
        // silently ignored.
        QTest::newRow("option of another verb")
            << QStringList{"user", "list", "--discard-items"} << QByteArray() << 2
            << QStringLiteral("does not go with");
        QTest::newRow("backup without a file")
            << QStringList{"backup"} << QByteArray() << 2 << QStringLiteral("one file");
    }
    void badUserCommands() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir Dir;
        // The folder is named after the row's own arguments, so the options have to be accepted
        // behind the verb and the address too.
        const auto Result =
            TLocalService::RunCommand(args + QStringList{"--data", Dir.path()}, input);
        QCOMPARE(Result.ExitCode, exitCode);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
        // A second command on the same folder shows that the refused one stored no account in
        // spite of its error.
        QCOMPARE(TLocalService::RunCommand({"user", "list", "--data", Dir.path()}).Out, QString());
    }

    // Photos nobody has received are patients' data: removing their account needs saying so.
    void removingAnAccountKeepsItsWaitingItems() {
        QTemporaryDir Dir;
        const QStringList At{"--data", Dir.path()};
        QCOMPARE(TLocalService::RunCommand(
                     QStringList{"user", "add", "--password-stdin", "a@b.c"} + At, "long enough\n")
                     .ExitCode,
                 0);
        TLocalService Service;
        QVERIFY(Service.Start(StoredAccountsOnly(Dir.path())));
        // 202 means the service took the text in. Nobody polls in this test, so it stays waiting
        // and stands in the way of the removal below.
        QCOMPARE(Service.SendText(QStringLiteral("a@b.c:long enough"), QStringLiteral("検査")),
                 202);
        const auto Refused = TLocalService::RunCommand(QStringList{"user", "remove", "a@b.c"} + At);
        QCOMPARE(Refused.ExitCode, 1);
        QVERIFY2(Refused.Err.contains(QStringLiteral("--discard-items")), qPrintable(Refused.Err));
        // The refusal has to come before anything is deleted: the account is still listed.
        QCOMPARE(TLocalService::RunCommand(QStringList{"user", "list"} + At).Out,
                 QStringLiteral("a@b.c\n"));
        QCOMPARE(TLocalService::RunCommand(
                     QStringList{"user", "remove", "--discard-items", "a@b.c"} + At)
                     .ExitCode,
                 0);
        QCOMPARE(TLocalService::RunCommand(QStringList{"user", "list"} + At).Out, QString());
    }

    // Taken while the service runs and receives: the copy, put in an empty data folder, is the
    // store again, with the waiting items' bytes, the extraction items and the accounts.
    void backupIsTheStoreAgain() {
        QTemporaryDir Dir;
        const QString Data = Dir.filePath(QStringLiteral("data"));
        QCOMPARE(TLocalService::RunCommand(
                     {"user", "add", "--password-stdin", "--data", Data, "a@b.c"}, "long enough\n")
                     .ExitCode,
                 0);
        TLocalService Service;
        QVERIFY(Service.Start(StoredAccountsOnly(Data)));
        const QString User = QStringLiteral("a@b.c:long enough");
        // The content is left uninitialized because the loop below writes each byte.
        QByteArray Photo(300 * 1024, Qt::Uninitialized);
        for (int i = 0; i < Photo.size(); ++i) {
            // Repeats after 251 bytes, starting 0, 138, 25, so a block of 1024 or 4096 bytes that
            // is lost or swapped shows in the comparison. The cast matters: the last index,
            // 307199, times 7919 is 2432708881, which fits 32 unsigned bits but would overflow a
            // signed int.
            Photo[i] = static_cast<char>(static_cast<unsigned>(i) * 7919u % 251u);
        }
        QCOMPARE(Service.SendFile(User, QStringLiteral("写真.jpg"), "image/jpeg", Photo), 202);
        QCOMPARE(Service.SendText(User, QStringLiteral("短い本文")), 202);
        // Kept in a variable because the restored service's answer is compared with the whole
        // array, names, aliases and all.
        const QJsonArray Items{
            QJsonObject{{"name", "CRP"}, {"aliases", QJsonArray{"C反応性蛋白"}}}};
        QCOMPARE(Service
                     .Call("PUT", QStringLiteral("/api/extraction/items"),
                           {{"Authorization", "Bearer " + Service.Token(User).toUtf8()},
                            {"Content-Type", "application/json"}},
                           QJsonDocument(QJsonObject{{"items", Items}}).toJson())
                     .Status,
                 200);

        const QString Copy = Dir.filePath(QStringLiteral("backup.db"));
        const auto Backup = TLocalService::RunCommand({"backup", "--data", Data, Copy});
        QCOMPARE(Backup.ExitCode, 0);
        // A finished backup has no .part file beside it; backupFailuresLeaveNothing checks the
        // same for failed ones.
        QVERIFY(!QFile::exists(Copy + ".part"));
        // The service goes on meanwhile and hands its items out; the copy keeps them.
        const QString Token = Service.Token(User);
        // These two polls take both waiting items from the running service after the copy was
        // made, so what the restored one hands out later comes from the copy.
        QCOMPARE(Service.Poll(Token, 0).Status, 200);
        QCOMPARE(Service.Poll(Token, 0).Status, 200);

        const QString Restored = Dir.filePath(QStringLiteral("restored"));
        QVERIFY(QDir().mkpath(Restored));
        // One file is copied, under the name the service looks for, so the backup has to be
        // complete in itself.
        QVERIFY(QFile::copy(Copy, Restored + "/scanlume-local.db"));
        TLocalService Again;
        QVERIFY(Again.Start(StoredAccountsOnly(Restored)));
        const QString RestoredToken = Again.Token(User);
        // The sign-in behind this token uses the old password, so the account came along with the
        // password it had.
        QVERIFY(!RestoredToken.isEmpty());
        // The items have to come out in the order they went in, photo before text, and the 204
        // after them shows there is no third.
        const auto First = Again.Poll(RestoredToken, 0);
        QCOMPARE(First.Status, 200);
        QCOMPARE(First.Body, Photo);
        QCOMPARE(QString::fromUtf8(Again.Poll(RestoredToken, 0).Body), QStringLiteral("短い本文"));
        QCOMPARE(Again.Poll(RestoredToken, 0).Status, 204);
        const auto Kept = Again.Call("GET", QStringLiteral("/api/extraction/items"),
                                     {{"Authorization", "Bearer " + RestoredToken.toUtf8()}});
        QCOMPARE(QJsonDocument::fromJson(Kept.Body)["items"].toArray(), Items);
    }

    void backupFailuresLeaveNothing_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QString>("message");
        // The parent folder is missing, so the copy cannot even be begun; the store itself is
        // there and has to stay.
        QTest::newRow("folder that does not exist")
            << QStringLiteral("missing/backup.db") << true << QStringLiteral("cannot write");
        QTest::newRow("no database in the folder")
            << QStringLiteral("backup.db") << false << QStringLiteral("no database");
    }
    void backupFailuresLeaveNothing() {
        QFETCH(QString, target);
        QFETCH(bool, withDatabase);
        QFETCH(QString, message);
        QTemporaryDir Dir;
        const QString Data = Dir.filePath(QStringLiteral("data"));
        // "user add" makes both the folder and the database. Without it neither exists, which is
        // what a mistyped folder looks like to the command.
        if (withDatabase) {
            QCOMPARE(
                TLocalService::RunCommand(
                    {"user", "add", "--password-stdin", "--data", Data, "a@b.c"}, "long enough\n")
                    .ExitCode,
                0);
        }
        const auto Result =
            TLocalService::RunCommand({"backup", "--data", Data, Dir.filePath(target)});
        QCOMPARE(Result.ExitCode, 1);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
        QVERIFY(!QFile::exists(Dir.filePath(target)));
        QVERIFY(!QFile::exists(Dir.filePath(target) + ".part"));
        // A wrong --data is not made into an empty store.
        QCOMPARE(QFile::exists(Data + "/scanlume-local.db"), withDatabase);
    }

    // Run as another user than the folder's owner, a command would leave files the service
    // cannot write; it says as whom to run it instead.
    void runAsTheFolderOwner() {
        if (geteuid() != 0) {
            QSKIP("needs root to give the folder to another user");
        }
        QTemporaryDir Dir;
        const QString Data = Dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(Data));
        // The test is running as user 0 here, so giving the folder to 65534 makes its owner and
        // the command's user differ.
        QCOMPARE(chown(QFile::encodeName(Data).constData(), 65534, 65534), 0);
        const auto Result = TLocalService::RunCommand({"user", "list", "--data", Data});
        QCOMPARE(Result.ExitCode, 1);
        QVERIFY2(Result.Err.contains(QStringLiteral("sudo -u")), qPrintable(Result.Err));
        // Even "list", which has nothing to store, must stop before it makes a database, since
        // that file would belong to root.
        QVERIFY(!QFile::exists(Data + "/scanlume-local.db"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that include the program does not link.
QTEST_MAIN(TAdminCommandsTest)
#include "tAdminCommands.moc"
