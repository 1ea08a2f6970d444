// The recogniser on its own: a generated report photo read within and past the deadline.
#include <QtTest>

#include "reading/uRecognizer.h"
#include "uHeldOutPages.h"
#include "uReportPages.h"

class TRecognizerTest : public QObject {
    Q_OBJECT

private:
    std::vector<TReportPage> FPages;

private slots:
    void initTestCase() { FPages = MakeReportPages(); }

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

    // An arrow printed after a high value, which the engine reads as the value's last digit
    // ("1611" for "161 ↑"), comes out as the arrow it is; the same page's last 1s and 7s
    // stay digits.
    void arrowAfterValue() {
        const std::vector<TReportPage> Pages = MakeHeldOutPages();
        const auto Page = std::find_if(Pages.begin(), Pages.end(), [](const TReportPage& P) {
            return P.Name == QStringLiteral("proportional-digits/clean");
        });
        QVERIFY(Page != Pages.end());
        TRecognizer Recognizer(1);
        std::string Text;
        const auto Status = Recognizer.Recognize(
            {Page->Jpeg.constData(), static_cast<size_t>(Page->Jpeg.size())}, Text);
        if (Status == TRecognizer::TStatus::Unavailable) {
            QSKIP("Tesseract language data jpn and eng is not installed");
        }
        QCOMPARE(Status, TRecognizer::TStatus::Ok);
        const QString Read = QString::fromStdString(Text);
        for (const QString& Line : {QStringLiteral("LDL-C    161 ↑"), QStringLiteral("111 ↑"),
                                    QStringLiteral("TG    117 "), QStringLiteral("HDL-C    51 ")}) {
            QVERIFY2(Read.contains(Line), qPrintable(Line + QStringLiteral(" in:\n") + Read));
        }
    }
};

QTEST_MAIN(TRecognizerTest)
#include "tRecognizer.moc"
