// The QR code that pairs a phone with scanlume-local: the drawing read back module by module
// and compared with libqrencode's own code for the text, "scanlume-local qr" as a real process,
// and the code the service prints at start.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <qrencode.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <sstream>
#include <vector>

#include "qr/uSendPageQr.h"
#include "uLocalService.h"

namespace {

// This machine's IPv4 addresses that a phone on its network could reach.
QStringList PhoneAddresses() {
    // An empty list also stands for a failed getifaddrs, so the tests that need an address skip in
    // that case just as they do on a machine without a network.
    QStringList Found;
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0) {
        return Found;
    }
    for (const ifaddrs* It = List; It != nullptr; It = It->ifa_next) {
        // An interface may have no address at all, so the null test has to come before sa_family
        // is read. The AF_INET test is what makes the cast to sockaddr_in below valid.
        if (It->ifa_addr == nullptr || It->ifa_addr->sa_family != AF_INET ||
            (It->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        char Text[INET_ADDRSTRLEN] = {};
        const auto* Address = reinterpret_cast<const sockaddr_in*>(It->ifa_addr);
        const QString Name = inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof(Text)) != nullptr
                                 ? QString::fromLatin1(Text)
                                 : QString();
        // Drops loopback and link-local, the ranges the addressForPhones rows expect
        // PhoneReachableAddress to pass over as well.
        if (!Name.isEmpty() && !Name.startsWith(QLatin1String("127.")) &&
            !Name.startsWith(QLatin1String("169.254."))) {
            Found << Name;
        }
    }
    // Found holds its own copies of the texts, so the list can go before the return.
    freeifaddrs(List);
    return Found;
}

// AExpected with "ADDR" standing for any address of PhoneAddresses(): whether AUrl is one.
bool UrlMatches(const QString& AUrl, const QString& AExpected) {
    if (!AExpected.contains(QLatin1String("ADDR"))) {
        return AUrl == AExpected;
    }
    const QStringList Addresses = PhoneAddresses();
    return std::any_of(Addresses.begin(), Addresses.end(), [&](const QString& AAddress) {
        return AUrl == QString(AExpected).replace(QLatin1String("ADDR"), AAddress);
    });
}

// The empty line is refused explicitly because all_of is true for it; FindCode relies on this to
// stop at a blank line. A line of spaces does count, as it stands for dark modules. Each of the
// four characters is a single QChar, so a line's size() is its width in modules.
bool IsDrawing(const QString& ALine) {
    return !ALine.isEmpty() && std::all_of(ALine.begin(), ALine.end(), [](QChar C) {
        return C == u' ' || C == u'█' || C == u'▀' || C == u'▄';
    });
}

// Reads the half-block drawing back into modules (a block is a light module, the background a
// dark one) and compares them with libqrencode's code for AText at level M, the quiet zone
// around it light. Empty when they agree, else the first difference.
QString DrawingMismatch(const QStringList& ALines, const QByteArray& AText) {
    // Version 0 lets libqrencode take the smallest code that fits, so the drawing must be of that
    // size too. QR_MODE_8 encodes the bytes as they are, and the final 1 keeps upper and lower
    // case apart.
    QRcode* Code = QRcode_encodeString(AText.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (Code == nullptr) {
        return QStringLiteral("libqrencode cannot encode the text");
    }
    const int Modules = Code->width;
    std::vector<bool> Dark;
    // libqrencode gives one byte per module, row after row; only the lowest bit says dark or
    // light, the others describe the module's role.
    for (int i = 0; i < Modules * Modules; ++i) {
        Dark.push_back((Code->data[i] & 1) != 0);
    }
    // Freed here, once Dark has its copy, because every check below may return early.
    QRcode_free(Code);

    if (ALines.isEmpty()) {
        return QStringLiteral("nothing drawn");
    }
    // The first line sets the width for all. Equal widths keep the [Y / 2][X] lookup below in
    // range.
    const qsizetype Width = ALines[0].size();
    for (qsizetype Y = 0; Y < ALines.size(); ++Y) {
        if (ALines[Y].size() != Width) {
            return QStringLiteral("line %1 is %2 characters wide, the first %3")
                .arg(Y)
                .arg(ALines[Y].size())
                .arg(Width);
        }
        if (!IsDrawing(ALines[Y])) {
            return QStringLiteral("line %1 has other characters than half blocks: %2")
                .arg(Y)
                .arg(ALines[Y]);
        }
    }
    // The margin is derived from the width: 21 modules drawn 25 characters wide leave (25 - 21) /
    // 2 = 2 on each side. An odd difference would mean a lopsided margin, and a drawing narrower
    // than the code fails the same test.
    const qsizetype Quiet = (Width - Modules) / 2;
    if ((Width - Modules) % 2 != 0 || Quiet < 2) {
        return QStringLiteral("%1 characters wide for %2 modules: no quiet zone of 2 or more")
            .arg(Width)
            .arg(Modules);
    }
    // The drawing is square, so it has Width module rows, two to a line. 25 rows need (25 + 1) / 2
    // = 13 lines, the last of them half used.
    if (ALines.size() != (Width + 1) / 2) {
        return QStringLiteral("%1 lines for %2 module rows").arg(ALines.size()).arg(Width);
    }
    // Y counts module rows, not lines: 13 lines give rows 0 to 25, one more than a 25-row drawing
    // has.
    for (qsizetype Y = 0; Y < 2 * ALines.size(); ++Y) {
        for (qsizetype X = 0; X < Width; ++X) {
            const QChar C = ALines[Y / 2][X];
            // Even rows are the upper half of a character, odd rows the lower. A full block lights
            // both and a space neither.
            const bool Light = C == u'█' || C == (Y % 2 == 0 ? u'▀' : u'▄');
            // A QR code's side is odd and so is Width with equal margins, which leaves a spare
            // lower half in the last line. It must stay background, or a stray half row would hang
            // below the quiet zone.
            if (Y >= Width) {
                if (Light) {
                    return QStringLiteral("drawn below the last row at column %1").arg(X);
                }
                continue;
            }
            const qsizetype MX = X - Quiet, MY = Y - Quiet;
            const bool Inside = MX >= 0 && MY >= 0 && MX < Modules && MY < Modules;
            // Light equal to dark is the mismatch. Outside the code the right side is false, so
            // the quiet zone has to be light, and Inside keeps the index within Dark: column 3 of
            // row 1 in a 21-module code is Dark[24].
            if (Light == (Inside && Dark[MY * Modules + MX])) {
                // Positions count from the code's own corner, so those in the quiet zone can be
                // negative.
                return QStringLiteral("%1 (%2, %3) drawn %4")
                    .arg(Inside ? "module" : "quiet zone")
                    .arg(MX)
                    .arg(MY)
                    .arg(Light ? "light" : "dark");
            }
        }
    }
    return {};
}

// The URL line and the drawing that follows it in AText, from the first line that starts
// with "http"; ADrawing empty when there is none.
void FindCode(const QString& AText, QString& AUrl, QStringList& ADrawing) {
    // Both results are cleared first, so nothing from an earlier call survives when no line
    // matches.
    const QStringList Lines = AText.split(u'\n');
    AUrl.clear();
    ADrawing.clear();
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (Lines[i].startsWith(QLatin1String("http"))) {
            AUrl = Lines[i];
            // Goes on with the outer index to step past the URL line, and ends at the first line
            // that is not a drawing, such as a log message. Only the first URL is looked at, and
            // one in the middle of a line is not found.
            for (++i; i < Lines.size() && IsDrawing(Lines[i]); ++i) {
                ADrawing << Lines[i];
            }
            return;
        }
    }
}

} // namespace

// Goes from the inside out: the drawing functions called directly, then the qr command as a
// process, then the running service. QtTest calls each slot once for every row its _data namesake
// adds.
class TQrCodeTest : public QObject {
    Q_OBJECT

private:
    // Holds the certificate and key for the https rows of serviceShowsTheCodeAtStart; the
    // directory is deleted with the test object.
    QTemporaryDir FTls;

private slots:
    // QtTest runs this before the other slots and runs none of them when a check here fails, so
    // they can count on the program and the certificate being there.
    void initTestCase() {
        QVERIFY(!TLocalService::Program().isEmpty());
        QVERIFY(FTls.isValid());
        QCOMPARE(TLocalService::RunCommand({"certificate", "--out", FTls.path()}).ExitCode, 0);
    }

    // The texts run from the smallest code of 21 modules to a large one. The Japanese address
    // takes several UTF-8 bytes per character, so it shows that bytes, not characters, are
    // encoded.
    void drawingReadsBackAsTheCode_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("one character (the smallest code)") << QByteArray("1");
        QTest::newRow("a sending page") << QByteArray("http://192.168.100.200:8765/");
        QTest::newRow("IPv6 over https") << QByteArray("https://[fd00::1234:5678:9abc]:8443/");
        QTest::newRow("not ASCII") << QStringLiteral("https://診療所.example/送信").toUtf8();
        QTest::newRow("a long address (a large code)")
            << "https://clinic.example/send?" + QByteArray(600, 'x');
    }
    void drawingReadsBackAsTheCode() {
        QFETCH(QByteArray, text);
        QStringList Lines;
        // The lines come as UTF-8, where a block character is three bytes. As QString each is one
        // character, which DrawingMismatch needs to count columns.
        for (const std::string& Line : QrCodeLines(text.toStdString())) {
            Lines << QString::fromStdString(Line);
        }
        const QString Mismatch = DrawingMismatch(Lines, text);
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));
    }

    void tooLongForACode() {
        // The largest QR code at level M holds 2331 bytes, so 3000 fit in none. PrintSendPageQr
        // then returns false and writes nothing at all, not even the URL.
        QVERIFY(QrCodeLines(std::string(3000, 'a')).empty());
        std::ostringstream Out;
        QVERIFY(!PrintSendPageQr(Out, "http://clinic.example/" + std::string(3000, 'a')));
        QVERIFY(Out.str().empty());
    }

    void addressForPhones_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loopback and link-local passed over")
            << QStringList{"127.0.0.1", "169.254.12.7", "192.168.1.20", "10.0.0.5"}
            << QStringLiteral("192.168.1.20");
        QTest::newRow("the first of the network's")
            << QStringList{"10.1.2.3", "192.168.1.20"} << QStringLiteral("10.1.2.3");
        QTest::newRow("none a phone reaches")
            << QStringList{"127.0.0.1", "169.254.1.1", "0.0.0.0"} << QString();
        QTest::newRow("no interface") << QStringList{} << QString();
    }
    void addressForPhones() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, expected);
        // The candidates are passed in, so these rows do not depend on the interfaces of the
        // machine running them.
        std::vector<std::string> Addresses;
        for (const QString& Address : addresses) {
            Addresses.push_back(Address.toStdString());
        }
        QCOMPARE(QString::fromStdString(PhoneReachableAddress(Addresses)), expected);
    }

    void commandDrawsTheSendingPage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("url"); // ADDR: any address of this machine a phone reaches
        QTest::newRow("the URL as given") << QStringList{"--url", "https://clinic.example/send"}
                                          << QStringLiteral("https://clinic.example/send");
        // Without arguments the command takes plain http, every address and port 8765.
        QTest::newRow("every address by default")
            << QStringList{} << QStringLiteral("http://ADDR:8765/");
        QTest::newRow("every IPv4 address over https")
            << QStringList{"--listen", "0.0.0.0:8443", "--https"}
            << QStringLiteral("https://ADDR:8443/");
        // Also covers the --listen=value spelling. The URL still carries an IPv4 address, as
        // PhoneAddresses() lists no others.
        QTest::newRow("every IPv6 address")
            << QStringList{"--listen=[::]:8765"} << QStringLiteral("http://ADDR:8765/");
        QTest::newRow("an address of the clinic's network")
            << QStringList{"--listen", "192.0.2.7:9000"}
            << QStringLiteral("http://192.0.2.7:9000/");
        QTest::newRow("an IPv6 address") << QStringList{"--listen", "[fd00::5]:8765"}
                                         << QStringLiteral("http://[fd00::5]:8765/");
        QTest::newRow("a host name") << QStringList{"--listen", "clinic-pc.local:8765"}
                                     << QStringLiteral("http://clinic-pc.local:8765/");
    }
    void commandDrawsTheSendingPage() {
        QFETCH(QStringList, args);
        QFETCH(QString, url);
        if (url.contains(QLatin1String("ADDR")) && PhoneAddresses().isEmpty()) {
            QSKIP("this machine has no address beyond loopback");
        }
        const auto Result = TLocalService::RunCommand(QStringList{"qr"} + args);
        QCOMPARE(Result.ExitCode, 0);
        QVERIFY2(Result.Err.isEmpty(), qPrintable(Result.Err));
        // The split leaves an empty last entry for the closing line break. Once that and the URL
        // line are taken off, what remains must be the drawing alone.
        QStringList Lines = Result.Out.split(u'\n');
        QCOMPARE(Lines.takeLast(), QString()); // ends with a line break
        const QString Url = Lines.takeFirst();
        QVERIFY2(UrlMatches(Url, url), qPrintable(Url));
        // Compared with the URL printed, not the one expected, since only the printed one has ADDR
        // filled in.
        const QString Mismatch = DrawingMismatch(Lines, Url.toUtf8());
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch));
    }

    void commandRefusesBadInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // One message covers four faults in --url: another scheme, no scheme, no host and a line
        // break inside.
        const QString Scheme = QStringLiteral("starts with http:// or https://");
        const QString Unreachable = QStringLiteral("a phone cannot reach it");
        QTest::newRow("url of another scheme")
            << QStringList{"--url", "ftp://clinic.example/"} << 2 << Scheme;
        QTest::newRow("url without a scheme")
            << QStringList{"--url", "clinic.example:8765"} << 2 << Scheme;
        QTest::newRow("url without a host") << QStringList{"--url", "http://"} << 2 << Scheme;
        QTest::newRow("url with a line break")
            << QStringList{"--url", "http://clinic.example/\nmore"} << 2 << Scheme;
        QTest::newRow("url too long for a code")
            << QStringList{"--url", "http://clinic.example/" + QString(3000, u'x')} << 2
            << QStringLiteral("too long for a QR code");
        QTest::newRow("url beside listen")
            << QStringList{"--url", "http://clinic.example/", "--listen", "0.0.0.0:8765"} << 2
            << QStringLiteral("--url is the whole address");
        QTest::newRow("loopback") << QStringList{"--listen", "127.0.0.1:8765"} << 2 << Unreachable;
        QTest::newRow("localhost") << QStringList{"--listen", "localhost:8765"} << 2 << Unreachable;
        QTest::newRow("IPv6 loopback") << QStringList{"--listen", "[::1]:8765"} << 2 << Unreachable;
        // Port 0 asks the system for any free port, so no URL could be drawn from it beforehand.
        QTest::newRow("port 0") << QStringList{"--listen", "0.0.0.0:0"} << 2
                                << QStringLiteral("not 0");
        QTest::newRow("listen without a port")
            << QStringList{"--listen", "0.0.0.0"} << 2 << QStringLiteral("--listen expects");
        QTest::newRow("value missing")
            << QStringList{"--url"} << 2 << QStringLiteral("--url needs a value");
        QTest::newRow("unknown option")
            << QStringList{"--port", "8765"} << 2 << QStringLiteral("unknown argument \"--port\"");
        // --listen accepts a value after an equals sign, but --https is a bare flag and does not.
        QTest::newRow("flag with a value")
            << QStringList{"--https=yes"} << 2 << QStringLiteral("unknown argument");
    }
    void commandRefusesBadInput() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const auto Result = TLocalService::RunCommand(QStringList{"qr"} + args);
        // A refusal is exit code 2, a message on standard error that contains the row's fragment,
        // and nothing on standard output, so no partial code appears there.
        QCOMPARE(Result.ExitCode, exitCode);
        QVERIFY2(Result.Err.contains(message), qPrintable(Result.Err));
        QVERIFY2(Result.Out.isEmpty(), qPrintable(Result.Out));
    }

    void helpNamesTheCommand() {
        const auto Own = TLocalService::RunCommand({"qr", "--help"});
        QCOMPARE(Own.ExitCode, 0);
        QVERIFY2(Own.Out.startsWith(QStringLiteral("usage: scanlume-local qr")),
                 qPrintable(Own.Out));
        const auto Service = TLocalService::RunCommand({"--help"});
        QCOMPARE(Service.ExitCode, 0);
        QVERIFY2(Service.Out.contains(QStringLiteral("scanlume-local qr")),
                 qPrintable(Service.Out));
    }

    // Beyond loopback the service draws its sending page on standard error once it listens;
    // standard output stays the ready line alone.
    void serviceShowsTheCodeAtStart_data() {
        QTest::addColumn<QString>("host"); // ADDR: an address of this machine a phone reaches
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("url"); // PORT: the port listened on
        QTest::newRow("every IPv4 address")
            << QStringLiteral("0.0.0.0") << false << QStringLiteral("http://ADDR:PORT/");
        QTest::newRow("every IPv4 address over https")
            << QStringLiteral("0.0.0.0") << true << QStringLiteral("https://ADDR:PORT/");
        QTest::newRow("every address")
            << QStringLiteral("[::]") << false << QStringLiteral("http://ADDR:PORT/");
        QTest::newRow("this machine's address")
            << QStringLiteral("ADDR") << false << QStringLiteral("http://ADDR:PORT/");
        // An empty url means that no code may be shown.
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false << QString();
    }
    void serviceShowsTheCodeAtStart() {
        QFETCH(QString, host);
        QFETCH(bool, https);
        QFETCH(QString, url);
        const QStringList Addresses = PhoneAddresses();
        // The placeholder may stand in the host or in the URL. The loopback row has neither and
        // runs on a machine without a network too.
        if ((host + url).contains(QLatin1String("ADDR")) && Addresses.isEmpty()) {
            QSKIP("this machine has no address beyond loopback");
        }
        // The service is bound to one address here, so the URL is fixed to the same one; any other
        // address of the machine would be wrong.
        if (host == QLatin1String("ADDR")) {
            host = Addresses.value(0);
            url.replace(QLatin1String("ADDR"), host);
        }
        // Declared before Process, so the directory is removed only after the process object is
        // gone.
        QTemporaryDir Data;
        QVERIFY(Data.isValid());
        // Port 0 avoids clashes with whatever else is listening; the port really taken is read
        // from the ready line below.
        QStringList Args{"--listen", host + ":0",   "--user", "clinic@example.com:pw",
                         "--quiet",  "--no-preload"};
        Args << "--data" << Data.path();
        if (https) {
            Args << "--tls-cert" << FTls.filePath("cert.pem") << "--tls-key"
                 << FTls.filePath("key.pem");
        }
        QProcess Process;
        Process.start(TLocalService::Program(), Args);
        QByteArray Out;
        QElapsedTimer Timer;
        Timer.start();
        // Output can arrive in pieces, so it is gathered until a whole line is there. The loop
        // also ends after 10 seconds, or when a wait of one second brings nothing.
        while (!Out.contains('\n') && Timer.elapsed() < 10000 && Process.waitForReadyRead(1000)) {
            Out += Process.readAllStandardOutput();
        }
        Process.terminate();
        QVERIFY(Process.waitForFinished(10000));
        // Picks up what came after the loop, so that a second line on standard output would be
        // noticed below.
        Out += Process.readAllStandardOutput();
        const QString Err = QString::fromUtf8(Process.readAllStandardError());
        // Only the [::] row may skip on a failed bind; elsewhere it is a failure. This has to come
        // before the exit code check.
        if (host == QLatin1String("[::]") && Err.contains(QLatin1String("cannot listen"))) {
            QSKIP("this machine has no IPv6");
        }
        QVERIFY2(Process.exitCode() == 0, qPrintable(Err));
        const QList<QByteArray> OutLines = Out.trimmed().split('\n');
        QCOMPARE(OutLines.size(), 1);
        QVERIFY2(OutLines[0].startsWith("listening on "), Out.constData());
        // "listening on " is 13 characters long; the rest is parsed as a URL for its port.
        const QString Port = QString::number(QUrl(QString::fromUtf8(OutLines[0].mid(13))).port());

        QString Shown;
        QStringList Drawing;
        FindCode(Err, Shown, Drawing);
        if (url.isEmpty()) {
            // A full block anywhere would betray a drawing, because the light quiet zone above a
            // code fills its first line with them.
            QVERIFY2(Shown.isEmpty() && !Err.contains(u'█'), qPrintable(Err));
            return;
        }
        // PORT is filled in here and ADDR, if still there, by UrlMatches.
        QVERIFY2(UrlMatches(Shown, QString(url).replace(QLatin1String("PORT"), Port)),
                 qPrintable(Err));
        const QString Mismatch = DrawingMismatch(Drawing, Shown.toUtf8());
        QVERIFY2(Mismatch.isEmpty(), qPrintable(Mismatch + u'\n' + Err));
    }
};

// The guiless main needs no display, which suits a test that only handles text and processes.
QTEST_GUILESS_MAIN(TQrCodeTest)
#include "tQrCode.moc"
