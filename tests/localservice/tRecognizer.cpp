// The recogniser on its own: generated report pages and photos, read within and past the
// deadline, by one engine or two, however they lie.
#include <QPainter>
#include <QtTest>

#include "reading/uRecognizer.h"
#include "uHeldOutPages.h"
#include "uReportPages.h"

class TRecognizerTest : public QObject {
    Q_OBJECT

private:
    std::vector<TReportPage> FPages;
    std::vector<TReportPage> FHeldOutPages;

private slots:
    void initTestCase() {
        FPages = MakeReportPages();
        FHeldOutPages = MakeHeldOutPages();
    }

    // A page read in time gives its text; a page the engines cannot finish in time gives
    // nothing rather than the part they read.
    void deadline_data() {
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("in time") << 60'000 << true;
        QTest::newRow("past the deadline") << 1 << false;
    }

    void deadline() {
        QFETCH(int, deadlineMs);
        QFETCH(bool, inTime);
        const QByteArray& Jpeg = FPages.front().Jpeg;
        TRecognitionSettings Settings;
        Settings.DeadlineMs = deadlineMs;
        TRecognizer Recognizer(2, Settings);
        std::string Text = "left over";
        const auto Status =
            Recognizer.Recognize({Jpeg.constData(), static_cast<size_t>(Jpeg.size())}, Text);
        if (Status == TRecognizer::TStatus::Unavailable) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        if (inTime) {
            QCOMPARE(Status, TRecognizer::TStatus::Ok);
            QVERIFY2(QString::fromStdString(Text).contains(QStringLiteral("AST")), Text.c_str());
        } else {
            QCOMPARE(Status, TRecognizer::TStatus::TimedOut);
            QVERIFY(Text.empty());
        }
    }

    // However the readings are shared out, a page reads the same: by one engine alone, or by
    // two, one of which reads on while the other tries the page turned. Rows: an upright photo
    // whose first reading is unsure enough to be tried turned; a photo upside down, whose
    // readings as it lies are cut short and dropped; a photo on its side, turned before any
    // reading. Each with a line it holds, read only upright.
    void sameReadingWithOneEngineOrTwo_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("line");
        QTest::newRow("upright, first reading unsure")
            << QStringLiteral("zebra-condensed/photo") << QStringLiteral("MCV");
        QTest::newRow("upside down")
            << QStringLiteral("leaders-serif/photo-180") << QStringLiteral("クレアチニン");
        QTest::newRow("on its side")
            << QStringLiteral("two-column-bold/photo-90") << QStringLiteral("MCV");
    }

    void sameReadingWithOneEngineOrTwo() {
        QFETCH(QString, page);
        const auto Page = std::find_if(FHeldOutPages.begin(), FHeldOutPages.end(),
                                       [&](const TReportPage& P) { return P.Name == page; });
        QVERIFY(Page != FHeldOutPages.end());
        struct TRead {
            TRecognizer::TStatus Status;
            std::string Text;
            TDoubtfulNumbers Doubts;
        };
        const auto ReadWith = [&](size_t AEngines) {
            TRecognizer Recognizer(AEngines);
            Recognizer.Preload();
            Recognizer.WaitForPreload();
            TRead Read;
            Read.Status = Recognizer.Recognize(
                {Page->Jpeg.constData(), static_cast<size_t>(Page->Jpeg.size())}, Read.Text,
                &Read.Doubts);
            return Read;
        };
        const TRead One = ReadWith(1);
        if (One.Status == TRecognizer::TStatus::Unavailable) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        QCOMPARE(One.Status, TRecognizer::TStatus::Ok);
        const TRead Two = ReadWith(2);
        QCOMPARE(Two.Status, TRecognizer::TStatus::Ok);
        QCOMPARE(QString::fromStdString(Two.Text), QString::fromStdString(One.Text));
        QVERIFY(Two.Doubts == One.Doubts);
        // Read upright, or this row shows nothing.
        QFETCH(QString, line);
        QVERIFY2(QString::fromStdString(One.Text).contains(line), One.Text.c_str());
    }

    // A page's middle tells which way it lies. Where it holds a mark and no lines (three bars,
    // as of "三", join into one piece down and three across), the page is still read as it
    // lies, not turned on its side unread.
    void markAloneInTheMiddle() {
        QImage Page(1240, 1754, QImage::Format_RGB32);
        Page.fill(Qt::white);
        {
            QPainter Painter(&Page);
            Painter.setRenderHint(QPainter::TextAntialiasing);
            QFont Font(QStringLiteral("Noto Sans CJK JP"));
            Font.setPixelSize(32);
            Painter.setFont(Font);
            Painter.setPen(Qt::black);
            const QStringList Lines{QStringLiteral("検査結果報告書"), QStringLiteral("AST 25 U/L"),
                                    QStringLiteral("ALT 18 U/L"), QStringLiteral("CRP 0.12 mg/dL")};
            for (int i = 0; i < Lines.size(); ++i) {
                Painter.drawText(120, 140 + 60 * i, Lines[i]);
                Painter.drawText(120, 1440 + 60 * i, Lines[i]);
            }
            for (int Bar = 0; Bar < 3; ++Bar) {
                Painter.fillRect(590, 860 + 12 * Bar, 48, 5, Qt::black);
            }
        }
        const QByteArray Jpeg = EncodeJpeg(Page, 90);
        TRecognizer Recognizer(2);
        Recognizer.Preload();
        Recognizer.WaitForPreload();
        std::string Text;
        const auto Status =
            Recognizer.Recognize({Jpeg.constData(), static_cast<size_t>(Jpeg.size())}, Text);
        if (Status == TRecognizer::TStatus::Unavailable) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        QCOMPARE(Status, TRecognizer::TStatus::Ok);
        QVERIFY2(QString::fromStdString(Text).contains(QStringLiteral("AST 25")), Text.c_str());
    }

    // What the ink of a number's characters shows wins over what the engine made of them: an
    // arrow printed after a high value, read as the value's last digit ("1611" for "161 ↑"),
    // comes out as the arrow it is while the same page's last 1s and 7s stay digits; a zero
    // with a slash inside, read as a 9 ("9.21" for "0.21"), comes out as the zero.
    void readsTheInkOfNumbers_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("arrow after a value")
            << QStringLiteral("proportional-digits/clean")
            << QStringList{QStringLiteral("LDL-C    161 ↑"), QStringLiteral("111 ↑"),
                           QStringLiteral("TG    117 "), QStringLiteral("HDL-C    51 ")};
        QTest::newRow("slashed zeros")
            << QStringLiteral("slashed-zero-mono/clean")
            << QStringList{QStringLiteral("CRP    0.21"), QStringLiteral("305")};
    }

    void readsTheInkOfNumbers() {
        QFETCH(QString, page);
        QFETCH(QStringList, lines);
        const auto Page = std::find_if(FHeldOutPages.begin(), FHeldOutPages.end(),
                                       [&](const TReportPage& P) { return P.Name == page; });
        QVERIFY(Page != FHeldOutPages.end());
        TRecognizer Recognizer(1);
        std::string Text;
        const auto Status = Recognizer.Recognize(
            {Page->Jpeg.constData(), static_cast<size_t>(Page->Jpeg.size())}, Text);
        if (Status == TRecognizer::TStatus::Unavailable) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        QCOMPARE(Status, TRecognizer::TStatus::Ok);
        const QString Read = QString::fromStdString(Text);
        for (const QString& Line : lines) {
            QVERIFY2(Read.contains(Line), qPrintable(Line + QStringLiteral(" in:\n") + Read));
        }
    }

    // On a blurred photo the readings split on the hyphen of the creatinine line's range, and
    // the vote leaves the line in doubt ("0.46079" when this was written). Read again on its
    // own, the line gets its hyphen back where it stands on the page.
    void secondReadingSettlesADisputedLine() {
        const auto Page =
            std::find_if(FHeldOutPages.begin(), FHeldOutPages.end(), [](const TReportPage& P) {
                return P.Name == QStringLiteral("cumulative-dejavu/photo");
            });
        QVERIFY(Page != FHeldOutPages.end());
        struct TLine {
            QString Text;
            QStringList Doubts;
        };
        const auto CreatinineLine = [&](bool ASecondReading) -> std::optional<TLine> {
            TRecognitionSettings Settings;
            Settings.ReadDoubtfulLinesAgain = ASecondReading;
            TRecognizer Recognizer(2, Settings);
            std::string Text;
            TDoubtfulNumbers Doubts;
            const auto Status = Recognizer.Recognize(
                {Page->Jpeg.constData(), static_cast<size_t>(Page->Jpeg.size())}, Text, &Doubts);
            if (Status == TRecognizer::TStatus::Unavailable) {
                return std::nullopt;
            }
            const QStringList Lines = QString::fromStdString(Text).split(u'\n');
            TLine Line;
            for (size_t i = 0; i < Doubts.size() && i < static_cast<size_t>(Lines.size()); ++i) {
                if (Lines[static_cast<qsizetype>(i)].startsWith(QStringLiteral("Cr "))) {
                    Line.Text = Lines[static_cast<qsizetype>(i)];
                    for (const TDoubtfulNumber& Number : Doubts[i]) {
                        Line.Doubts << QString::fromStdString(Number.Text);
                    }
                }
            }
            return Line;
        };
        const auto Once = CreatinineLine(false);
        if (!Once) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        const auto Twice = CreatinineLine(true);
        // Without the second reading the line is in doubt, or this test shows nothing.
        QVERIFY2(!Once->Doubts.isEmpty(), qPrintable(Once->Text));
        QVERIFY2(Twice->Text.contains(QStringLiteral("0.70 ")) &&
                     Twice->Text.contains(QStringLiteral("0.46-0.79")),
                 qPrintable(Twice->Text));
        QVERIFY(!Twice->Doubts.contains(QStringLiteral("0.70")));
    }
};

QTEST_MAIN(TRecognizerTest)
#include "tRecognizer.moc"
