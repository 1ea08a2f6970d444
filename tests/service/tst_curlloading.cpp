// libcurl comes with the first call to the service, not with the program: a window never
// signed in does not carry it and the libraries behind it. This test links no libcurl of
// its own, as the program does not.

#include "common/uErrors.h"
#include "service/uCurlLibrary.h"
#include "service/uHttp.h"

#include <QFile>
#include <QTest>

namespace {

bool CurlMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

} // namespace

class TCurlLoadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadedByTheFirstCall() {
#ifdef Q_OS_WIN
        QSKIP("libcurl is linked on Windows");
#endif
        QVERIFY(!CurlMapped());
        THttpClient client(2000);
        QVERIFY(!CurlMapped());
        // Nobody listens on port 1: libcurl makes the call and reports the refusal.
        QString message;
        try {
            client.Send("GET", QStringLiteral("http://127.0.0.1:1/"), {});
        } catch (const TTransportError& AError) {
            message = AError.Message();
        }
        QVERIFY(CurlMapped());
        QVERIFY2(!message.isEmpty() && !message.contains(QStringLiteral("libcurl")),
                 qPrintable(message));
        // Forms go through the same library.
        message.clear();
        try {
            client.SendForm(QStringLiteral("http://127.0.0.1:1/"), {},
                            {{"file", "bytes", "a.jpg", "image/jpeg"}});
        } catch (const TTransportError& AError) {
            message = AError.Message();
        }
        QVERIFY2(!message.isEmpty() && !message.contains(QStringLiteral("libcurl")),
                 qPrintable(message));
    }

    // A machine without libcurl: a clear error, no crash.
    void missingLibrary() {
#ifdef Q_OS_WIN
        QSKIP("libcurl is linked on Windows");
#endif
        QLibrary absent(QStringLiteral("/nonexistent/libcurl"), 4);
        QString error;
        QVERIFY(!LoadCurlLibrary(absent, error));
        QVERIFY2(error.startsWith(QStringLiteral("libcurl を読み込めません")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TCurlLoadingTest)
#include "tst_curlloading.moc"
