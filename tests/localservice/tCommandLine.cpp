// The command line of scanlume-local and its "send" subcommand, run as real processes.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "uLocalService.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// Runs the service, its certificate command and the send subcommand as child processes, and checks
// exit codes, messages and what is delivered. FService is started once in initTestCase and serves
// the send tests, which put items in its queue and poll them out again; each has to leave the
// queue empty, because the next one counts on that. Tests that need other options start a process
// of their own through StartListening, on a folder named by FreshData, and then use FService just
// as the HTTP client that talks to it.
const QString kUser = QStringLiteral("demo@example.com:secret");
// The length is given because the data holds a zero byte, where a plain string constructor would
// stop: 2 bytes, then "jpeg" and the zero for 5, then "data" for 4 make 11. Sending it shows that
// files are not treated as text.
const QByteArray kPhoto("\xff\xd8"
                        "jpeg\0"
                        "data",
                        11);

// An IPv4 address of this machine beyond loopback, or empty: a sign-in made to it comes from
// "the network" as the service sees it.
QString NetworkAddress() {
    // getifaddrs allocates the list and the caller frees it. The loop ends through its condition
    // instead of a return, so the one freeifaddrs below covers a hit and a miss alike.
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0) {
        return {};
    }
    QString Found;
    for (ifaddrs* It = List; It != nullptr && Found.isEmpty(); It = It->ifa_next) {
        // An interface can be listed without an address, so the null check has to come before the
        // family is read. The cast below is valid just for AF_INET entries.
        if (It->ifa_addr == nullptr || It->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char Text[INET_ADDRSTRLEN] = {};
        const auto* Address = reinterpret_cast<const sockaddr_in*>(It->ifa_addr);
        if (inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof(Text)) != nullptr &&
            !QByteArray(Text).startsWith("127.")) {
            Found = QString::fromLatin1(Text);
        }
    }
    freeifaddrs(List);
    return Found;
}

// "--data" and a new empty folder: each service started here has its own store, and none
// touches the user's own data folder.
QStringList FreshData() {
    // Static, so one temporary folder lasts for the whole run and goes at exit. The counter starts
    // at 1 and grows with each call, so no two processes share a store. The subfolder is named
    // here and not created.
    static QTemporaryDir Folders;
    static int Count = 0;
    return {QStringLiteral("--data"), Folders.filePath(QString::number(++Count))};
}

// Starts scanlume-local with AArgs and its own data folder, and returns the address its ready
// line names, or empty when it did not get ready within 10 s.
QString StartListening(QProcess& AProcess, const QStringList& AArgs) {
    // The data folder goes first and the caller's arguments after it. AProcess stays the caller's,
    // who has to end it.
    AProcess.start(TLocalService::Program(), FreshData() + AArgs);
    QByteArray Out;
    QElapsedTimer Timer;
    Timer.start();
    // The ready line may arrive in pieces, so the output is gathered until a newline is seen. A
    // process that exits early ends the loop too, because waitForReadyRead then returns false.
    while (!Out.contains('\n') && Timer.elapsed() < 10000 && AProcess.waitForReadyRead(1000)) {
        Out += AProcess.readAllStandardOutput();
    }
    const qsizetype At = Out.indexOf("listening on ");
    // 13 is the length of "listening on ", so what is left is the address, and trimmed() takes off
    // the newline behind it.
    return At < 0 ? QString() : QString::fromUtf8(Out.mid(At + 13).trimmed());
}

QString DecodeName(const QByteArray& AValue) {
    // The plus signs have to become spaces before the percent codes are decoded. "1%2B2+a" gives
    // "1+2 a"; the other way round the real plus would turn into a space as well. The inner copy
    // is needed because replace() changes the array it is called on.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(AValue).replace('+', ' ')));
}

} // namespace

class TCommandLineTest : public QObject {
    Q_OBJECT

private:
    // Shared by the tests, together with its queue and its demo account, kUser. Whatever a test
    // leaves in the queue would be the next test's first item.
    TLocalService FService;
    QTemporaryDir FDir;

    // Opening with WriteOnly empties an existing file, so a name can be used again. The file is
    // closed when File goes out of scope, which puts the data on disk before a child process reads
    // it. A failed or short write gives a warning and still returns the path.
    QString WriteFile(const QString& AName, const QByteArray& AData) {
        const QString Path = FDir.filePath(AName);
        QFile File(Path);
        if (!File.open(QIODevice::WriteOnly) || File.write(AData) != AData.size()) {
            qWarning() << "cannot write" << Path;
        }
        return Path;
    }

private slots:
    void initTestCase() {
        QVERIFY(!TLocalService::Program().isEmpty());
        QVERIFY(FDir.isValid());
        QVERIFY(FService.Start());
    }

    // Code 2 is for arguments refused as they stand, 1 for a start that failed on something
    // outside them, here the certificate file.
    void badServiceArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown option")
            << QStringList{"--port", "1"} << 2 << QStringLiteral("unknown argument");
        QTest::newRow("listen without port")
            << QStringList{"--listen", "127.0.0.1"} << 2 << QStringLiteral("--listen");
        // Ports end at 65535, so 70000 has to be refused instead of being cut down to 16 bits,
        // which would give 4464.
        QTest::newRow("listen port out of range")
            << QStringList{"--listen", "127.0.0.1:70000"} << 2 << QStringLiteral("--listen");
        QTest::newRow("listen value missing")
            << QStringList{"--listen"} << 2 << QStringLiteral("needs a value");
        QTest::newRow("user without password")
            << QStringList{"--user", "demo@example.com"} << 2 << QStringLiteral("--user");
        QTest::newRow("certificate without key")
            << QStringList{"--tls-cert", "a.pem"} << 2 << QStringLiteral("--tls-key");
        QTest::newRow("unreadable certificate")
            << QStringList{"--listen",           "127.0.0.1:0", "--tls-cert",
                           "/nonexistent/c.pem", "--tls-key",   "/nonexistent/k.pem"}
            << 1 << QStringLiteral("certificate");
        QTest::newRow("max wait out of range")
            << QStringList{"--max-wait", "61"} << 2 << QStringLiteral("--max-wait");
        QTest::newRow("queue limit of zero")
            << QStringList{"--max-queued-mib", "0"} << 2 << QStringLiteral("--max-queued-mib");
        // Written with "=", while the row above gives the value as an argument of its own: both
        // forms reach the same check.
        QTest::newRow("queue limit not a number")
            << QStringList{"--max-queued-mib=lots"} << 2 << QStringLiteral("--max-queued-mib");
        QTest::newRow("body limit of zero")
            << QStringList{"--max-body-mib", "0"} << 2 << QStringLiteral("--max-body-mib");
        // 1 GiB is 1024 MiB, so 1025 is the first whole number beyond it.
        QTest::newRow("body limit over 1 GiB")
            << QStringList{"--max-body-mib=1025"} << 2 << QStringLiteral("--max-body-mib");
        // The demo account's password is public: never on the clinic's network.
        QTest::newRow("demo account beyond loopback") << QStringList{"--listen", "0.0.0.0:0"} << 2
                                                      << QStringLiteral("scanlume-local user add");
        // The address need not belong to this machine. Code 2 instead of the 1 of a failed listen
        // shows that the account is what the service objects to.
        QTest::newRow("demo account on a LAN address")
            << QStringList{"--listen", "192.168.1.20:0"} << 2 << QStringLiteral("demo account");
        // The brackets keep the colons of the IPv6 address apart from the one before the port.
        QTest::newRow("demo account on every IPv6 address")
            << QStringList{"--listen", "[::]:0"} << 2 << QStringLiteral("demo account");
    }

    // Where the demo account may serve, and the warning that --user is for trials.
    // The clinic's own authority and this machine's certificate: keys private, the authority
    // kept from run to run so that what trusts it goes on trusting, every name asked for named.
    void certificateForThisMachine() {
        QTemporaryDir Dir;
        const QString Out = Dir.filePath(QStringLiteral("tls"));
        // This first run has to make the folder and the authority; the second, further down, finds
        // both in place.
        const auto First = TLocalService::RunCommand(
            {"certificate", "--out", Out, "--name", "clinic.example", "--ip", "192.168.1.20"});
        QCOMPARE(First.ExitCode, 0);
        for (const char* Key : {"ca.key", "key.pem"}) {
            // QFileDevice gives each class of user a hexadecimal digit, so 0x0077 picks the bits
            // of group and others. A key that its owner alone may read and write leaves nothing
            // under this mask.
            QCOMPARE(QFile::permissions(Out + u'/' + QLatin1String(Key)) & 0x0077,
                     QFileDevice::Permissions());
        }
        const auto Read = [&](const QString& AName) {
            QFile File(Out + u'/' + AName);
            return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
        };
        // An error from openssl gives empty output, so the contains() checks below fail on it
        // without a check of their own.
        const auto OpenSsl = [&](const QStringList& AArgs) {
            QProcess P;
            P.start(QStringLiteral("openssl"), AArgs);
            P.waitForFinished(20000);
            return P.exitCode() == 0 ? P.readAllStandardOutput() : QByteArray();
        };
        const QByteArray Names = OpenSsl({"x509", "-in", Out + "/cert.pem", "-noout", "-ext",
                                          "subjectAltName,extendedKeyUsage"});
        for (const char* Expected :
             {"DNS:clinic.example", "DNS:localhost", "IP Address:127.0.0.1",
              "IP Address:192.168.1.20", "IP Address:0:0:0:0:0:0:0:1", "TLS Web Server"}) {
            QVERIFY2(Names.contains(Expected), Names.constData());
        }
        QVERIFY(OpenSsl({"verify", "-CAfile", Out + "/ca.pem", Out + "/cert.pem"}).contains("OK"));
        // Both files are read before the second run, which writes to the same folder; afterwards
        // there would be nothing left to compare with.
        const QByteArray Authority = Read(QStringLiteral("ca.pem"));
        const QByteArray Server = Read(QStringLiteral("cert.pem"));
        const auto Second = TLocalService::RunCommand({"certificate", "--out", Out});
        QCOMPARE(Second.ExitCode, 0);
        // The authority is the same byte for byte while the server's certificate is a new one. The
        // verify below shows that the new one is signed by the authority that was kept.
        QCOMPARE(Read(QStringLiteral("ca.pem")), Authority);
        QVERIFY(Read(QStringLiteral("cert.pem")) != Server);
        QVERIFY(OpenSsl({"verify", "-CAfile", Out + "/ca.pem", Out + "/cert.pem"}).contains("OK"));
    }

    // As with the service, 2 is for arguments that make no sense and 1 for a folder that cannot be
    // written.
    void certificateRefusesBadInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << QStringList{"certificate"} << 2 << QStringLiteral("--out");
        QTest::newRow("not an address") << QStringList{"certificate", "--out", "x", "--ip", "nope"}
                                        << 2 << QStringLiteral("not an IP address");
        QTest::newRow("not a host name")
            << QStringList{"certificate", "--out", "x", "--name", "a b"} << 2
            << QStringLiteral("not a host name");
        QTest::newRow("a folder that cannot be made")
            << QStringList{"certificate", "--out", "/nonexistent/tls"} << 1
            << QStringLiteral("cannot write");
    }
    void certificateRefusesBadInput() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const auto Result = TLocalService::RunCommand(args);
        QCOMPARE(Result.ExitCode, exitCode);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
    }

    void accountsAndWhereTheyServe_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("warned");
        QTest::newRow("demo on loopback") << QStringList{"--listen", "127.0.0.1:0"} << false;
        QTest::newRow("demo on localhost") << QStringList{"--listen", "localhost:0"} << false;
        QTest::newRow("demo on another loopback address")
            << QStringList{"--listen", "127.0.0.2:0"} << false;
        // The address that badServiceArguments sees refused for the demo account is accepted once
        // an account is named with --user, at the price of the warning.
        QTest::newRow("an account on every address")
            << QStringList{"--listen", "0.0.0.0:0", "--user", "a@b.c:pw"} << true;
    }
    // Guessing the clinic's password from its Wi-Fi: after five wrong ones, 429 and a growing
    // wait, for the account and the address; this computer itself is not slowed.
    void signInIsSlowedFromTheNetwork() {
        const QString Address = NetworkAddress();
        if (Address.isEmpty()) {
            QSKIP("this machine has no address beyond loopback");
        }
        QProcess Process;
        const QString Listening =
            StartListening(Process, {"--listen", "0.0.0.0:0", "--user", "clinic@example.com:right",
                                     "--no-preload"});
        QVERIFY(!Listening.isEmpty());
        // Just the port is taken from the ready line; the host is chosen for each sign-in, since
        // it decides how the service sees the caller.
        const QByteArray Port = QByteArray::number(QUrl(Listening).port());
        // FService merely makes the request here; the full URL sends it to the process started
        // above. The password is pasted into the JSON as it is, so it must not hold a quote or a
        // backslash.
        const auto SignIn = [&](const QString& AHost, const char* APassword) {
            return FService.Call(
                "POST",
                QStringLiteral("http://%1:%2/api/auth/login").arg(AHost, QString::fromLatin1(Port)),
                {{"Content-Type", "application/json"}},
                QByteArray(R"({"email":"clinic@example.com","password":")") + APassword + "\"}");
        };
        // All six guesses are still answered with 401. The next attempt gets 429 although its
        // password is right, so the refusal tells a guesser nothing about the password.
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(SignIn(Address, "guess").Status, 401);
        }
        const auto Refused = SignIn(Address, "right");
        QCOMPARE(Refused.Status, 429);
        QCOMPARE(Refused.Header("Retry-After"), QByteArray("1"));
        QVERIFY2(QString::fromUtf8(Refused.Body).contains(QStringLiteral("秒後にもう一度")),
                 Refused.Body.constData());
        // Signed in while the network address is still held back, so the wait does not lock out
        // whoever sits at this computer.
        QCOMPARE(SignIn(QStringLiteral("127.0.0.1"), "right").Status, 200);
        // A little more than the one second Retry-After named, so the wait is surely over. It must
        // not be shortened to under 1000 ms.
        QTest::qWait(1100);
        QCOMPARE(SignIn(Address, "right").Status, 200);
        // A wrong password after a successful sign-in is answered 401 again and not 429.
        QCOMPARE(SignIn(Address, "guess").Status, 401);
        Process.terminate();
        QVERIFY(Process.waitForFinished(10000));
    }

    // One line per request for the operator: never a password, a token, a query or a body.
    void requestLog_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("logged") << false;
        QTest::newRow("--quiet") << true;
    }
    void requestLog() {
        QFETCH(bool, quiet);
        QStringList Args{"--listen", "127.0.0.1:0", "--user", "clinic@example.com:pass-word-7",
                         "--no-preload"};
        if (quiet) {
            Args << "--quiet";
        }
        QProcess Process;
        const QString Base = StartListening(Process, Args);
        QVERIFY(!Base.isEmpty());
        const auto SignedIn =
            FService.Call("POST", Base + "/api/auth/login", {{"Content-Type", "application/json"}},
                          R"({"email":"clinic@example.com","password":"pass-word-7"})");
        QCOMPARE(SignedIn.Status, 200);
        const QByteArray Token =
            QJsonDocument::fromJson(SignedIn.Body)["access_token"].toString().toUtf8();
        // The made-up query parameter is there to be looked for later: the log line may hold the
        // path, but neither "secret=" nor "q-7".
        QCOMPARE(FService
                     .Call("GET", Base + "/api/image-transfer/native/poll?wait=0&secret=q-7",
                           {{"Authorization", "Bearer " + Token}})
                     .Status,
                 204);
        // %0A decodes to a newline. Logged as it is, it would split the entry and let a request
        // write a line of its own; the log has to show a question mark in its place.
        QCOMPARE(FService.Call("GET", Base + "/no%0Awhere").Status, 404);
        Process.terminate();
        QVERIFY(Process.waitForFinished(10000));
        // Read after the process has ended, so the log is complete and a missing line is really
        // missing.
        const QByteArray Err = Process.readAllStandardError();
        // The warning about --user is not part of the request log, so --quiet does not silence it.
        QCOMPARE(Err.contains("--user is for trials"), true);
        const QList<QByteArray> Lines = Err.split('\n');
        // Looks within single lines, so a match cannot be pieced together from two entries.
        const auto Logged = [&](const QByteArray& AText) {
            return std::any_of(Lines.begin(), Lines.end(),
                               [&](const QByteArray& L) { return L.contains(AText); });
        };
        // The spaces at both ends are part of the check: the address is a field of its own, and
        // 200 is not the beginning of a longer number. With --quiet the same text must be absent.
        QCOMPARE(Logged(" 127.0.0.1 POST /api/auth/login 200 "), !quiet);
        QCOMPARE(Logged(" GET /api/image-transfer/native/poll 204 "), !quiet);
        QCOMPARE(Logged(" GET /no?where 404 "), !quiet);
        // Checked with and without --quiet. Besides the values themselves, the names "secret=" and
        // "access_token" would show that a query or a reply body had been logged.
        for (const QByteArray& Secret : {QByteArray("pass-word-7"), Token, QByteArray("q-7"),
                                         QByteArray("secret="), QByteArray("access_token")}) {
            QVERIFY2(!Err.contains(Secret), Secret.constData());
        }
    }

    void accountsAndWhereTheyServe() {
        QFETCH(QStringList, args);
        QFETCH(bool, warned);
        QProcess Process;
        // The port in the row is 0, so these processes cannot clash with FService or with each
        // other. An empty address means the service did not start, which is the failure looked for
        // here.
        QVERIFY(!StartListening(Process, args + QStringList{"--no-preload"}).isEmpty());
        Process.terminate();
        QVERIFY(Process.waitForFinished(10000));
        // Code 0 after terminate() means that the service handles the signal and shuts down by
        // itself.
        QCOMPARE(Process.exitCode(), 0);
        const QString Err = QString::fromUtf8(Process.readAllStandardError());
        // Compared with the column instead of merely being required, so a warning for the demo
        // account would fail as well.
        QCOMPARE(Err.contains(QStringLiteral("--user is for trials")), warned);
    }

    void badServiceArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The folder is a fresh one, so a row can fail for its arguments alone and not for what
        // another process left in the store.
        const auto Result = TLocalService::RunCommand(FreshData() + args);
        QCOMPARE(Result.ExitCode, exitCode);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
        // A bad argument has to be found before the service opens its port; a ready line here
        // would mean that it had served for a moment.
        QVERIFY(!Result.Out.contains(QStringLiteral("listening on")));
    }

    void portInUseIsReported() {
        const auto Result = TLocalService::RunCommand(
            FreshData() +
            QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(FService.Port())});
        QCOMPARE(Result.ExitCode, 1);
        QVERIFY2(Result.Err.contains(QStringLiteral("cannot listen")), qPrintable(Result.Err));
    }

    void helpIsShown() {
        for (const QStringList& Args : {QStringList{"--help"}, QStringList{"send", "--help"}}) {
            const auto Result = TLocalService::RunCommand(Args);
            QCOMPARE(Result.ExitCode, 0);
            QVERIFY(Result.Out.startsWith(QStringLiteral("usage: scanlume-local")));
        }
        const auto Version = TLocalService::RunCommand({"--version"});
        QCOMPARE(Version.ExitCode, 0);
        // Anchored at the start and open at the end: three numbers are required, and whatever
        // follows them is allowed.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^scanlume-local \d+\.\d+\.\d+)"))
                     .match(Version.Out)
                     .hasMatch(),
                 qPrintable(Version.Out));
    }

    void sendDeliversFilesAndTextsInOrder() {
        // The name has a space, a plus sign, Japanese characters and a capital extension, which
        // puts both the encoding of the header and the guess of the type to the test.
        const QString Photo = WriteFile(QStringLiteral("写真 1+2.JPG"), kPhoto);
        const QString Other = WriteFile(QStringLiteral("scan.dat"), QByteArray("custom"));
        // The order of the arguments matters: --type belongs to the --file before it and
        // --filename to the --text before it. The first file and the first text have neither, so
        // they show the defaults. The slash added to the server's address must do no harm.
        const auto Result = TLocalService::RunCommand(
            {"send", "--server", FService.BaseUrl() + "/", "--user", kUser, "--file", Photo,
             "--file", Other, "--type", "application/x-scan", "--text", QStringLiteral("血糖 98"),
             "--text", QStringLiteral("メモ"), "--filename", QStringLiteral("メモ.txt")});
        QCOMPARE(Result.ExitCode, 0);
        QVERIFY2(Result.Err.isEmpty(), qPrintable(Result.Err));
        const QStringList Lines = Result.Out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(Lines.size(), 4);
        for (const QString& Line : Lines) {
            QVERIFY2(Line.startsWith(QStringLiteral("sent ")), qPrintable(Line));
        }

        struct TExpected {
            QString Name;
            QByteArray Type;
            QByteArray Body;
        };
        // In the order of the command line. The first type is guessed from ".JPG" and the second
        // is the one given; "result.txt" is the name of a text that was given none.
        const QList<TExpected> Expected{
            {QStringLiteral("写真 1+2.JPG"), "image/jpeg", kPhoto},
            {QStringLiteral("scan.dat"), "application/x-scan", "custom"},
            {QStringLiteral("result.txt"), "text/plain; charset=utf-8",
             QStringLiteral("血糖 98").toUtf8()},
            {QStringLiteral("メモ.txt"), "text/plain; charset=utf-8",
             QStringLiteral("メモ").toUtf8()},
        };
        const QString Token = FService.Token(kUser);
        for (const TExpected& Item : Expected) {
            // Each poll takes one item out of the queue, so the loop checks the order as well as
            // the contents, and the 204 after it shows that nothing was sent twice.
            const auto Reply = FService.Poll(Token, 1);
            QCOMPARE(Reply.Status, 200);
            QCOMPARE(DecodeName(Reply.Header("X-Image-Filename")), Item.Name);
            QCOMPARE(Reply.Header("Content-Type"), Item.Type);
            QCOMPARE(Reply.Body, Item.Body);
        }
        QCOMPARE(FService.Poll(Token, 0).Status, 204);
    }

    void sendGuessesMediaTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("jpeg") << QStringLiteral("a.jpeg") << QByteArray("image/jpeg");
        // Capitals in the extension must not matter.
        QTest::newRow("png") << QStringLiteral("a.PNG") << QByteArray("image/png");
        QTest::newRow("bmp") << QStringLiteral("a.bmp") << QByteArray("image/bmp");
        QTest::newRow("gif") << QStringLiteral("a.gif") << QByteArray("image/gif");
        QTest::newRow("pdf") << QStringLiteral("a.pdf") << QByteArray("application/pdf");
        QTest::newRow("txt") << QStringLiteral("a.txt") << QByteArray("text/plain; charset=utf-8");
        // An extension that is not known gets the same general type as a name without one; the
        // file is sent all the same.
        QTest::newRow("unknown") << QStringLiteral("a.heic")
                                 << QByteArray("application/octet-stream");
        QTest::newRow("no extension")
            << QStringLiteral("README") << QByteArray("application/octet-stream");
    }

    void sendGuessesMediaTypes() {
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        // The content is the same "x" for each row, so the type can come from nothing but the
        // name.
        const QString Path = WriteFile(name, "x");
        const auto Result = TLocalService::RunCommand(
            {"send", "--server", FService.BaseUrl(), "--user", kUser, "--file", Path});
        QCOMPARE(Result.ExitCode, 0);
        // Also takes the item out of the queue; left there, it would be the answer to the next
        // row's poll.
        const auto Reply = FService.Poll(FService.Token(kUser), 1);
        QCOMPARE(Reply.Header("Content-Type"), type);
    }

    void sendFailuresAreReported_data() {
        QTest::addColumn<QStringList>("args"); // "URL" stands for the service's base URL
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("wrong password")
            << QStringList{"--server", "URL", "--user", "demo@example.com:nope", "--text", "x"} << 1
            << QStringLiteral("メールアドレスまたはパスワードが正しくありません");
        // The text comes before the missing file, and yet nothing may arrive. So the files have to
        // be read before the first item is sent, or half of the command would be carried out.
        QTest::newRow("missing file")
            << QStringList{"--server", "URL", "--user", kUser,
                           "--text",   "x",   "--file", "/nonexistent/a.jpg"}
            << 1 << QStringLiteral("cannot read");
        QTest::newRow("nothing to send") << QStringList{"--server", "URL", "--user", kUser} << 2
                                         << QStringLiteral("nothing to send");
        // The mirror image of the order in sendDeliversFilesAndTextsInOrder: an option that has no
        // item of its kind before it is an error and is not kept for the next one.
        QTest::newRow("type before any file")
            << QStringList{"--server", "URL", "--user", kUser, "--type", "image/png", "--file", "a"}
            << 2 << QStringLiteral("--type");
        QTest::newRow("filename after a file")
            << QStringList{"--server", "URL", "--user", kUser, "--file", "a", "--filename", "b"}
            << 2 << QStringLiteral("--filename");
        QTest::newRow("no server")
            << QStringList{"--user", kUser, "--text", "x"} << 2 << QStringLiteral("--server");
        QTest::newRow("not a URL")
            << QStringList{"--server", "localhost:1", "--user", kUser, "--text", "x"} << 2
            << QStringLiteral("--server");
        QTest::newRow("nobody listening")
            << QStringList{"--server", "http://127.0.0.1:1", "--user", kUser, "--text", "x"} << 1
            << QStringLiteral("cannot reach http://127.0.0.1:1: nothing answers there");
        QTest::newRow("https to a service that speaks http")
            << QStringList{"--server", "URL", "--user", kUser, "--text", "x"} << 1
            << QStringLiteral("encrypted connection failed");
    }

    void sendFailuresAreReported() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The anchors limit the replacement to an argument that is "URL" and nothing else, so the
        // letters may occur inside other arguments.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^URL$")), FService.BaseUrl());
        // Has to come after the replacement above, since the address to be changed is not in the
        // list before it. The row is told by its name, so renaming it would leave the address at
        // http and the send would succeed.
        if (QString(QTest::currentDataTag()).startsWith(QLatin1String("https to"))) {
            args.replaceInStrings(QStringLiteral("http://"), QStringLiteral("https://"));
        }
        const auto Result = TLocalService::RunCommand(QStringList{"send"} + args);
        QCOMPARE(Result.ExitCode, exitCode);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
        QCOMPARE(FService.Poll(FService.Token(kUser), 0).Status, 204); // nothing was sent
    }
};

// The guiless main makes a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TCommandLineTest)
#include "tCommandLine.moc"
