// The shown photo's full picture, decoded and turned on its own thread: whatever is asked
// meanwhile (another photo, turns, nothing at all, the owner gone), the picture that ends
// up ready is the last one asked for, turned as asked, and nothing older arrives after it.

#include "imaging/uFullPicture.h"
#include "imaging/uImageDecode.h"
#include "uJpegFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include <memory>

namespace {

// Where the marker block (the stored top-left corner) lies.
QString MarkerCorner(const TBitmap24& ABitmap) {
    const int w = ABitmap.Width(), h = ABitmap.Height();
    const uint8_t* corners[4] = {ABitmap.Row(1) + 3, ABitmap.Row(1) + (w - 2) * 3,
                                 ABitmap.Row(h - 2) + 3, ABitmap.Row(h - 2) + (w - 2) * 3};
    const char* names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    for (int i = 0; i < 4; ++i) {
        if (IsMarkerPixel(corners[i]))
            return QString::fromLatin1(names[i]);
    }
    return QStringLiteral("none");
}

} // namespace

class TestFullPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesUpright() {
        TFullPicture picture;
        QSignalSpy ready(&picture, &TFullPicture::Ready);
        picture.Load(MakeJpeg(64, 48, TJpegExif{true, 6}));
        QVERIFY(picture.IsBusy());
        QVERIFY(!picture.Bitmap());
        QVERIFY(ready.wait(10000));
        QVERIFY(picture.Bitmap());
        QCOMPARE(QSize(picture.Bitmap()->Width(), picture.Bitmap()->Height()), QSize(48, 64));
        QCOMPARE(MarkerCorner(*picture.Bitmap()), QStringLiteral("top-right"));
        QCOMPARE(ready.size(), 1);
    }

    void failedDecode() {
        TFullPicture picture;
        QSignalSpy ready(&picture, &TFullPicture::Ready);
        QSignalSpy failed(&picture, &TFullPicture::Failed);
        const QByteArray whole = MakeJpeg(640, 480, TJpegExif{}, 85, true);
        picture.Load(whole.left(whole.size() / 2));
        QVERIFY(failed.wait(10000));
        QVERIFY(failed[0][0].toString().startsWith(QStringLiteral("JPEG を読み込めません")));
        QVERIFY(!picture.Bitmap());
        QVERIFY(!picture.IsBusy());
        // Nothing to turn: a turn asks for nothing.
        picture.Turn(true);
        QVERIFY(!picture.IsBusy());
        QCOMPARE(ready.size(), 0);
    }

    // Turns asked before the decode is done, and while earlier turns run.
    void turnsWhileBusy_data() {
        QTest::addColumn<QString>("turns"); // R clockwise, L counter-clockwise
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("marker");
        QTest::newRow("none") << "" << QSize(64, 48) << "top-left";
        QTest::newRow("right") << "R" << QSize(48, 64) << "top-right";
        QTest::newRow("left") << "L" << QSize(48, 64) << "bottom-left";
        QTest::newRow("half") << "RR" << QSize(64, 48) << "bottom-right";
        QTest::newRow("right and back") << "RL" << QSize(64, 48) << "top-left";
        QTest::newRow("three left") << "LLL" << QSize(48, 64) << "top-right";
        QTest::newRow("full circle") << "RRRR" << QSize(64, 48) << "top-left";
    }
    void turnsWhileBusy() {
        QFETCH(QString, turns);
        QFETCH(QSize, size);
        QFETCH(QString, marker);
        for (const bool waitBetween : {false, true}) {
            TFullPicture picture;
            QSignalSpy ready(&picture, &TFullPicture::Ready);
            picture.Load(MakeJpeg(64, 48));
            for (const QChar turn : turns) {
                picture.Turn(turn == u'R');
                if (waitBetween)
                    QTest::qWait(5); // some turns start while others run, some after
            }
            QTRY_VERIFY_WITH_TIMEOUT(picture.Bitmap() != nullptr, 10000);
            QCOMPARE(QSize(picture.Bitmap()->Width(), picture.Bitmap()->Height()), size);
            QCOMPARE(MarkerCorner(*picture.Bitmap()), marker);
        }
    }

    // A newer photo abandons the older one: only the newer arrives, whatever order the
    // jobs end in.
    void newerPhotoWins() {
        TFullPicture picture;
        QSignalSpy ready(&picture, &TFullPicture::Ready);
        QSignalSpy failed(&picture, &TFullPicture::Failed);
        picture.Load(MakeJpeg(2000, 1500, TJpegExif{}, 85, true));
        picture.Turn(true);
        picture.Load(QByteArray("\xFF\xD8 not a picture")); // abandoned too
        picture.Load(MakeJpeg(64, 48, TJpegExif{true, 8}));
        QTRY_VERIFY_WITH_TIMEOUT(picture.Bitmap() != nullptr, 10000);
        QTest::qWait(200); // time for anything abandoned to arrive, if it could
        QCOMPARE(QSize(picture.Bitmap()->Width(), picture.Bitmap()->Height()), QSize(48, 64));
        QCOMPARE(MarkerCorner(*picture.Bitmap()), QStringLiteral("bottom-left"));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(failed.size(), 0);
    }

    // A decode still running when another photo is chosen stops there instead of running
    // to its end for nothing.
    void abandonedDecodeStops() {
        std::atomic<int> calls = 0;
        std::atomic<bool> started = false, go = false, stopped = false;
        TFullPicture picture(
            nullptr, [&](const QByteArray& ABytes, QString* AError, const TDecodeWanted& AWanted) {
                if (calls++ == 0) {
                    started = true;
                    while (!go)
                        QThread::msleep(1);
                }
                bool refused = false;
                std::optional<TBitmap24> decoded = DecodeUpright(ABytes, AError, [&] {
                    refused = !AWanted();
                    return !refused;
                });
                if (!decoded && refused)
                    stopped = true;
                return decoded;
            });
        // A failed check must not leave the decode waiting: the picture waits for it.
        const auto release = qScopeGuard([&] { go = true; });
        QSignalSpy ready(&picture, &TFullPicture::Ready);
        QSignalSpy failed(&picture, &TFullPicture::Failed);
        picture.Load(MakeJpeg(640, 480, TJpegExif{true, 6}));
        QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
        picture.Load(MakeJpeg(64, 48));
        go = true;
        QVERIFY(ready.wait(10000));
        QVERIFY(stopped);
        QCOMPARE(calls.load(), 2);
        QCOMPARE(picture.Bitmap()->Width(), 64);
        QCOMPARE(failed.size(), 0);
    }

    void clearedOrGoneWhileBusy() {
        {
            TFullPicture picture;
            QSignalSpy ready(&picture, &TFullPicture::Ready);
            picture.Load(MakeJpeg(2000, 1500, TJpegExif{}, 85, true));
            picture.Turn(false);
            picture.Clear();
            QVERIFY(!picture.IsBusy());
            QTest::qWait(300);
            QCOMPARE(ready.size(), 0);
            QVERIFY(!picture.Bitmap());
        }
        // The owner goes while a decode runs and while one waits to start.
        auto picture = std::make_unique<TFullPicture>();
        picture->Load(MakeJpeg(2000, 1500, TJpegExif{}, 85, true));
        picture->Turn(true);
        picture.reset();
    }

    void alreadyDecoded() {
        TFullPicture picture;
        QSignalSpy ready(&picture, &TFullPicture::Ready);
        picture.Load(MakeJpeg(2000, 1500, TJpegExif{}, 85, true));
        std::optional<TBitmap24> small = DecodeUpright(MakeJpeg(64, 48));
        QVERIFY(small);
        picture.SetDecoded(std::move(*small)); // takes the place of the running decode
        QCOMPARE(ready.size(), 1);
        QVERIFY(picture.Bitmap() && picture.Bitmap()->Width() == 64);
        QTest::qWait(300);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(picture.Bitmap()->Width(), 64);
    }
};

QTEST_GUILESS_MAIN(TestFullPicture)
#include "tFullPicture.moc"
