// Numbers the readings of a page did not agree on: found in the merge, remembered with the
// text the receiver is given, and never handed on as a lab value.
#include <QtTest>

#include "extraction/uCatalog.h"
#include "extraction/uExtraction.h"
#include "reading/uReadingMerge.h"
#include "store/uRecentReadings.h"
#include "uLineReadings.h"

Q_DECLARE_METATYPE(std::vector<TPageReading>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

std::vector<TPageReading> Pages(std::initializer_list<std::vector<TLineReading>> ALines) {
    std::vector<TPageReading> Pages;
    for (const auto& Lines : ALines) {
        Pages.push_back({Lines, 80});
    }
    return Pages;
}

// Readings of two copies of a page: the first two pages one copy's readers, the others the
// second's.
std::vector<TPageReading> TwoCopies(std::initializer_list<std::vector<TLineReading>> ALines) {
    std::vector<TPageReading> Readings = Pages(ALines);
    for (size_t i = 2; i < Readings.size(); ++i) {
        Readings[i].Copy = 1;
    }
    return Readings;
}

// "1:30.1" for a number of line 1 in doubt; "1:30.1 point" where only its point is.
QStringList Flattened(const TDoubtfulNumbers& ADoubts) {
    QStringList Out;
    for (size_t i = 0; i < ADoubts.size(); ++i) {
        for (const TDoubtfulNumber& Number : ADoubts[i]) {
            Out << QString::number(i) + u':' + QString::fromStdString(Number.Text) +
                       (Number.OnlyItsPoint ? QStringLiteral(" point") : QString());
        }
    }
    return Out;
}

// Each line's numbers, wholly in doubt.
TDoubtfulNumbers AllDoubted(std::initializer_list<std::initializer_list<const char*>> ALines) {
    TDoubtfulNumbers Doubts;
    for (const auto& Line : ALines) {
        Doubts.emplace_back();
        for (const char* Number : Line) {
            Doubts.back().push_back({Number});
        }
    }
    return Doubts;
}

} // namespace

class TDoubtfulNumbersTest : public QObject {
    Q_OBJECT

private slots:
    void merge_data() {
        QTest::addColumn<std::vector<TPageReading>>("readings");
        QTest::addColumn<QStringList>("doubtful"); // "line:number"

        QTest::newRow("one reading has nothing to disagree with")
            << Pages({{Line("CRP 9.21 mg/dL", 70, 0)}}) << QStringList{};
        QTest::newRow("readings that agree")
            << Pages({{Line("CRP 0.21 mg/dL", 90, 0), Line("AST 25", 90, 40)},
                      {Line("CRP 0.21 mg/dL", 60, 0), Line("AST 25", 70, 40)}})
            << QStringList{};
        QTest::newRow("a digit read two ways")
            << Pages({{Line("CRP 9.21 mg/dL", 90, 0), Line("AST 25", 90, 40)},
                      {Line("CRP 0.21 mg/dL", 60, 0), Line("AST 25", 70, 40)}})
            << QStringList{"0:9.21"};
        // Full-width digits and marks vote as the digits and marks they are.
        QTest::newRow("a full-width digit against another digit")
            << Pages({{Line("AST ２５ U/L", 90, 0)}, {Line("AST 35 U/L", 80, 0)}})
            << QStringList{"0:25"};
        QTest::newRow("full-width digits with the engine's blanks between")
            << Pages({{Line("AST ２ ５ U/L", 90, 0)}, {Line("AST 25 U/L", 80, 0)}})
            << QStringList{};
        QTest::newRow("full-width digits alike with others")
            << Pages({{Line("CRP ０．２１ mg/dL", 90, 0)}, {Line("CRP 0.21 mg/dL", 80, 0)}})
            << QStringList{};
        QTest::newRow("a full-width date read two ways")
            << Pages({{Line("検査日 ２０２４／１１／０５", 90, 0)},
                      {Line("検査日 2024/01/05", 80, 0)}})
            << QStringList{"0:2024", "0:11", "0:05"};
        QTest::newRow("a slip outvoted by two") << Pages({{Line("AST 25 U/L", 90, 0)},
                                                          {Line("AST 25 U/L", 90, 0)},
                                                          {Line("AST 25 U/L", 90, 0)},
                                                          {Line("AST 26 U/L", 90, 0)}})
                                                << QStringList{};
        QTest::newRow("a close vote is a guess")
            << Pages({{Line("AST 25 U/L", 90, 0)}, {Line("AST 26 U/L", 80, 0)}})
            << QStringList{"0:25"};
        QTest::newRow("a digit one reading left out")
            << Pages({{Line("HDL 45 mg/dL", 90, 0)}, {Line("HDL 4 mg/dL", 80, 0)}})
            << QStringList{"0:45"};
        QTest::newRow("a digit one reading added")
            << Pages({{Line("HDL 4 mg/dL", 90, 0)}, {Line("HDL 45 mg/dL", 80, 0)}})
            << QStringList{"0:4"};
        // A blank where the other reading saw a digit, the unit beside it misread.
        QTest::newRow("a digit one reading read as a blank")
            << Pages({{Line("CK 8 U/L 59-248", 90, 0)}, {Line("CK 88IUL 59-248", 80, 0)}})
            << QStringList{"0:8"};
        QTest::newRow("a digit one reading read as a column gap")
            << Pages({{Line("CK 8  U/L 59-248", 90, 0)}, {Line("CK 88U/L 59-248", 80, 0)}})
            << QStringList{"0:8"};
        QTest::newRow("a digit against a blank, the digit surer")
            << Pages({{Line("CK 88IUL 59-248", 90, 0)}, {Line("CK 8 U/L 59-248", 80, 0)}})
            << QStringList{"0:88"};
        // Between two digits a blank splits one number in two, or joins two: either is misread.
        QTest::newRow("one number split by a blank")
            << Pages({{Line("CK 8 8 U/L 59-248", 90, 0)}, {Line("CK 88 U/L 59-248", 80, 0)}})
            << QStringList{"0:8", "0:8"};
        QTest::newRow("two numbers joined, the blank lost")
            << Pages({{Line("AST 3541 U/L 13-30", 90, 0)}, {Line("AST 35 41 U/L 13-30", 80, 0)}})
            << QStringList{"0:3541"};
        QTest::newRow("a blank between digits one copy's readers all lost")
            << TwoCopies({{Line("AST 35 41 U/L", 90, 0)},
                          {Line("AST 35 41 U/L", 88, 0)},
                          {Line("AST 3541 U/L", 50, 0)},
                          {Line("AST 3541 U/L", 45, 0)}})
            << QStringList{"0:35", "0:41"};
        QTest::newRow("a blank against a point between digits")
            << Pages({{Line("K 4 52 mmol/L", 90, 0)}, {Line("K 4.52 mmol/L", 80, 0)}})
            << QStringList{"0:4", "0:52"};
        QTest::newRow("a blank between a name and its value is no number's")
            << Pages({{Line("AST35 U/L 13-30", 90, 0)}, {Line("AST 35 U/L 13-30", 80, 0)}})
            << QStringList{};
        // A positive against a negative is a guess too; a plus against a plus-minus sign is blur
        // that took the bar, which the vote settles.
        QTest::newRow("a qualitative result read two ways")
            << Pages({{Line("尿蛋白 (+) 尿糖 (-)", 90, 0)}, {Line("尿蛋白 (-) 尿糖 (-)", 80, 0)}})
            << QStringList{"0:(+)"};
        QTest::newRow("a plus-minus sign against a negative")
            << Pages({{Line("尿糖 ± (-)", 90, 0)}, {Line("尿糖 - (-)", 80, 0)}})
            << QStringList{"0:±"};
        QTest::newRow("a plus against a plus-minus sign")
            << Pages({{Line("尿蛋白 (±)", 90, 0)}, {Line("尿蛋白 (+)", 80, 0)}}) << QStringList{};
        QTest::newRow("one copy's readers all read another sign")
            << TwoCopies({{Line("尿蛋白 (+)", 90, 0)},
                          {Line("尿蛋白 (+)", 88, 0)},
                          {Line("尿蛋白 (-)", 50, 0)},
                          {Line("尿蛋白 (-)", 45, 0)}})
            << QStringList{"0:(+)"};
        QTest::newRow("a dash against a plus")
            << Pages({{Line("尿蛋白 (+)", 90, 0)}, {Line("尿蛋白 (–)", 80, 0)}})
            << QStringList{"0:(+)"};
        QTest::newRow("a sign against the name before it")
            << Pages({{Line("尿蛋白(+)", 90, 0)}, {Line("尿蛋白(-)", 80, 0)}})
            << QStringList{"0:(+)"};
        QTest::newRow("a minus lost before a number")
            << Pages({{Line("BE 2.5 mmol/L", 90, 0)}, {Line("BE -2.5 mmol/L", 80, 0)}})
            << QStringList{"0:2.5"};
        QTest::newRow("a signed value's sign")
            << Pages({{Line("BE -2.5 mmol/L", 90, 0)}, {Line("BE +2.5 mmol/L", 80, 0)}})
            << QStringList{"0:2.5"};
        QTest::newRow("a range's hyphen read as a plus")
            << Pages({{Line("AST 25 U/L 13-30", 90, 0)}, {Line("AST 25 U/L 13+30", 80, 0)}})
            << QStringList{};
        // The other copy lost the line: the two readers of one copy's ink share its misreads.
        QTest::newRow("a line one copy's readers found")
            << TwoCopies({{Line("MCH 39.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 39.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("AST 25", 90, 40)},
                          {Line("AST 25", 80, 40)}})
            << QStringList{"0:39.1"};
        QTest::newRow("a line both copies found")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 30.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("MCH 30.1 pg", 85, 0), Line("AST 25", 90, 40)},
                          {Line("AST 25", 80, 40)}})
            << QStringList{};
        QTest::newRow("one copy's readers outvote the other's")
            << TwoCopies({{Line("MCH 39.1 pg", 90, 0)},
                          {Line("MCH 39.1 pg", 88, 0)},
                          {Line("MCH 30.1 pg", 50, 0)},
                          {Line("MCH 30.1 pg", 45, 0)}})
            << QStringList{"0:39.1"};
        QTest::newRow("a line one reader of a single copy found")
            << Pages(
                   {{Line("MCH 39.1 pg", 90, 0), Line("AST 25", 90, 40)}, {Line("AST 25", 80, 40)}})
            << QStringList{"0:39.1"};
        // On a page of dotted zeros, the readings that could not tell the 9 are left out: those
        // left are one copy's.
        QTest::newRow("one copy's readings left, the other's unclear")
            << TwoCopies({{ZerosSeen(Line("Cr 0.89", 90, 0), "Cr 0.80"), Line("ALP 69", 90, 40)},
                          {ZerosSeen(Line("Cr 0.89", 80, 0), "Cr 0.80"), Line("ALP 69", 80, 40)},
                          {ZerosSeen(Line("Cr 0.89", 85, 0), "Cr 0.80"),
                           ZerosSeen(Line("ALP 60", 85, 40), "")},
                          {ZerosSeen(Line("Cr 0.89", 75, 0), "Cr 0.80"),
                           ZerosSeen(Line("ALP 60", 75, 40), "")}})
            << QStringList{"1:69"};
        QTest::newRow("a zero only one copy's readings saw")
            << TwoCopies({{ZerosSeen(Line("Cr 0.89", 90, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 209", 90, 40), "LD 200")},
                          {ZerosSeen(Line("Cr 0.89", 80, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 209", 80, 40), "LD 200")},
                          {ZerosSeen(Line("Cr 0.89", 85, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 209", 85, 40), "")},
                          {ZerosSeen(Line("Cr 0.89", 75, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 209", 75, 40), "")}})
            << QStringList{"1:200"};
        QTest::newRow("a copy that told its zeros, outvoted")
            << TwoCopies({{ZerosSeen(Line("Cr 0.89", 90, 0), "Cr 0.80"), Line("LD 269", 90, 40)},
                          {ZerosSeen(Line("Cr 0.89", 85, 0), "Cr 0.80"), Line("LD 269", 85, 40)},
                          {ZerosSeen(Line("Cr 0.89", 80, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 269", 80, 40), "LD 200")},
                          {ZerosSeen(Line("Cr 0.89", 75, 0), "Cr 0.80"),
                           ZerosSeen(Line("LD 269", 75, 40), "")}})
            << QStringList{"1:269"};
        QTest::newRow("a point or a separator")
            << Pages({{Line("WBC 4.200", 90, 0)}, {Line("WBC 4,200", 80, 0)}})
            << QStringList{"0:4.200"};
        QTest::newRow("a letter outvoted by a digit")
            << Pages({{Line("TG 1O0 mg/dL", 90, 0)}, {Line("TG 100 mg/dL", 50, 0)}})
            << QStringList{"0:100"};
        // "084" is no number: the readings that saw "0.84" are not disputed, whichever is surer.
        QTest::newRow("a point lost after a leading zero")
            << Pages({{Line("Cr 0.84 mg/dL", 90, 0), Line("CRP 084", 70, 40)},
                      {Line("Cr 084 mg/dL", 80, 0), Line("CRP 0.84", 60, 40)},
                      {Line("Cr 084 mg/dL", 80, 0), Line("CRP 0.84", 60, 40)}})
            << QStringList{};
        QTest::newRow("a point lost elsewhere is a guess")
            << Pages({{Line("Cr 1.84 mg/dL", 90, 0)}, {Line("Cr 184 mg/dL", 80, 0)}})
            << QStringList{"0:1.84 point"};
        // Only the point in doubt, the digits read alike: extraction may settle it by the test.
        QTest::newRow("a point one copy's readers all lost, nothing else read there")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0)},
                          {Line("MCH 30.1 pg", 85, 0)},
                          {Line("MCH 301 pg", 80, 0)},
                          {Line("MCH 301 pg", 75, 0)}})
            << QStringList{"0:30.1 point"};
        QTest::newRow("a point the surest reading lost, the others saw")
            << TwoCopies({{Line("MCH 301 pg", 95, 0)},
                          {Line("MCH 301 pg", 50, 0)},
                          {Line("MCH 30.1 pg", 80, 0)},
                          {Line("MCH 30.1 pg", 80, 0)}})
            << QStringList{"0:30.1 point"};
        QTest::newRow("a point lost, a digit of the same number read two ways")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0)},
                          {Line("MCH 30.1 pg", 85, 0)},
                          {Line("MCH 381 pg", 80, 0)},
                          {Line("MCH 381 pg", 75, 0)}})
            << QStringList{"0:30.1"};
        QTest::newRow("a point against a blank or nothing")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0)},
                          {Line("MCH 30.1 pg", 85, 0)},
                          {Line("MCH 30 1 pg", 80, 0)},
                          {Line("MCH 301 pg", 75, 0)}})
            << QStringList{"0:30.1"};
        // A point is small: blur and JPEG take it from a surer reading more easily than a
        // digit. Where a value begins, only a near-unanimous vote settles that it is not there.
        QTest::newRow("a point in a value lost by the surer reading")
            << Pages({{Line("RBC 452 10^6/uL", 63, 0)}, {Line("RBC 4.52 10^6/uL", 28, 0)}})
            << QStringList{"0:452"};
        QTest::newRow("a point in a value seen by most readings")
            << Pages({{Line("HbA1c 56 %", 82, 0)},
                      {Line("HbA1c 5.6 %", 62, 0)},
                      {Line("HbA1c 5.6 %", 61, 0)},
                      {Line("HbA1c 5.6 %", 77, 0)}})
            << QStringList{};
        QTest::newRow("a point in a value seen by the surer reading, lost by most")
            << Pages({{Line("RBC 4.52 10^6/uL", 60, 0)},
                      {Line("RBC 452 10^6/uL", 55, 0)},
                      {Line("RBC 452 10^6/uL", 55, 0)},
                      {Line("RBC 452 10^6/uL", 55, 0)}})
            << QStringList{"0:452"};
        QTest::newRow("a point lost from a signed value")
            << Pages({{Line("BE -452", 63, 0)}, {Line("BE -4.52", 28, 0)}}) << QStringList{"0:452"};
        QTest::newRow("a point in a value lost by nearly all") << Pages({{Line("PLT 215", 90, 0)},
                                                                         {Line("PLT 215", 90, 0)},
                                                                         {Line("PLT 215", 90, 0)},
                                                                         {Line("PLT 21.5", 40, 0)}})
                                                               << QStringList{};
        QTest::newRow("a speck in a date keeps the ordinary vote")
            << Pages({{Line("採血日 2024/08/05", 90, 0)},
                      {Line("採血日 2024/08/05", 85, 0)},
                      {Line("採血日 2024/0.8/05", 60, 0)}})
            << QStringList{};
        // Dotted leaders that some readings left out are no number to doubt.
        QTest::newRow("leaders read by some readings")
            << Pages({{Line("eGFR........ 12.8 mL/min 60以上 L", 50, 0)},
                      {Line("eGFR 12.8 mL/min 60以上 L", 80, 0)},
                      {Line("eGFR........ 12.8 mL/min 60以上 L", 50, 0)}})
            << QStringList{};
        // Boxes as two contrast copies of a photo gave them: one took in the page's dark edge.
        QTest::newRow("the same line with the page's edge taken in")
            << std::vector<TPageReading>{{{{"Cr 6.86 mg/dL 9.46-9.79", 49, 71, 894, 1187, 949}},
                                          80},
                                         {{{"Cr 9.89 mg/dL 646-979", 47, 0, 910, 1251, 957}}, 60}}
            << QStringList{"0:6.86", "0:9.46", "0:9.79 point"};
        // A face whose zeros read as 6 or 9: a line that no reading could tell is read as it
        // is, but its numbers with a 6, 8 or 9 may hold a zero (LD 200 read as 288).
        QTest::newRow("a line no reading could tell, on a page of dotted zeros")
            << Pages({{ZerosSeen(Line("CRP 9.21", 90, 0), "CRP 0.21"),
                       ZerosSeen(Line("LD 288 U/L 124-222", 90, 40), "")},
                      {ZerosSeen(Line("CRP 9.21", 80, 0), "CRP 0.21"),
                       ZerosSeen(Line("LD 288 U/L 124-222", 80, 40), "")}})
            << QStringList{"1:288"};
        QTest::newRow("a date no reading could tell, on a page of dotted zeros")
            << Pages({{ZerosSeen(Line("CRP 9.21", 90, 0), "CRP 0.21"),
                       ZerosSeen(Line("採血日 2024/11/16", 90, 40), "")},
                      {ZerosSeen(Line("CRP 9.21", 80, 0), "CRP 0.21"),
                       ZerosSeen(Line("採血日 2024/11/16", 80, 40), "")}})
            << QStringList{"1:2024", "1:11", "1:16"};
        // An 8 alone is no sign of such a face, so the line reads as read; but a number whose 8
        // showed a zero's ink is no sure value ("AST 38" printed 30).
        QTest::newRow("an 8 with a zero's ink, on a page without zeros read as 6 or 9")
            << Pages({{EightSeen(Line("AST 38 U/L 13-38", 90, 0), "AST 30 U/L 13-30"),
                       Line("ALT 25", 90, 40)},
                      {Line("AST 38 U/L 13-38", 80, 0), Line("ALT 25", 80, 40)}})
            << QStringList{"0:38", "0:38"};
        QTest::newRow("unclear lines on a page without such zeros")
            << Pages({{ZerosSeen(Line("LD 288 U/L 124-222", 90, 0), "")},
                      {ZerosSeen(Line("LD 288 U/L 124-222", 80, 0), "")}})
            << QStringList{};
        // A date has nothing to check it by: one reading in four that saw another digit
        // leaves all of its numbers in doubt; a neighbour's digits aligned there do not.
        QTest::newRow("a month one reading saw otherwise")
            << Pages({{Line("採血日 2024年1月5日", 83, 0)},
                      {Line("採血日 2024年1月5日", 83, 0)},
                      {Line("採血日 2024年1月5日", 80, 0)},
                      {Line("採血日 2024年11月5日", 57, 0)}})
            << QStringList{"0:2024", "0:1", "0:5"};
        QTest::newRow("a digit of a slashed date read two ways")
            << Pages({{Line("報告日 2024/09/12", 90, 0)}, {Line("報告日 2024/09/17", 30, 0)}})
            << QStringList{"0:2024", "0:09", "0:12"};
        QTest::newRow("an era year in a close vote doubts the whole date")
            << Pages(
                   {{Line("受診日 令和6年8月20日", 90, 0)}, {Line("受診日 令和5年8月20日", 80, 0)}})
            << QStringList{"0:6", "0:8", "0:20"};
        QTest::newRow("a range is no date") << Pages({{Line("Cr 0.89 0.46-0.79", 90, 0)},
                                                      {Line("Cr 0.89 0.46-0.79", 90, 0)},
                                                      {Line("Cr 0.89 0.46-0.78", 40, 0)}})
                                            << QStringList{};
        QTest::newRow("a slight dissent in a date") << Pages({{Line("R6.8.20 採血", 90, 0)},
                                                              {Line("R6.8.20 採血", 90, 0)},
                                                              {Line("R6.8.20 採血", 90, 0)},
                                                              {Line("R6.8.28 採血", 10, 0)}})
                                                    << QStringList{};
        QTest::newRow("disagreement outside numbers")
            << Pages({{Line("AST 25 U/L", 90, 0)}, {Line("A5T 25 UL", 80, 0)}}) << QStringList{};
    }

    void merge() {
        QFETCH(std::vector<TPageReading>, readings);
        QFETCH(QStringList, doubtful);
        const TMergedReading Merged = MergeReadingsWithDoubts(readings);
        QCOMPARE(Merged.DoubtfulNumbers.size(), Merged.Lines.size());
        QCOMPARE(Flattened(Merged.DoubtfulNumbers), doubtful);
    }

    // Readings of the doubtful lines alone, added to the page's: they settle what was disputed,
    // but cannot unsettle what the page's readings agreed on.
    void secondVote_data() {
        QTest::addColumn<std::vector<TPageReading>>("first");
        QTest::addColumn<std::vector<TPageReading>>("again"); // readings of line 0 alone
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("doubtful");

        const auto Page = [](std::vector<TLineReading> ALines, float AConfidence = 80,
                             int ACopy = 0) {
            return TPageReading{std::move(ALines), AConfidence, ACopy};
        };
        const std::vector<TPageReading> SplitOnPotassium{
            Page({Line("K 4.52 mmol/L", 90, 0), Line("AST 25 U/L", 90, 40)}),
            Page({Line("K 452 mmol/L", 85, 0), Line("AST 25 U/L", 90, 40)})};
        QTest::newRow("the readings alone settle a number")
            << SplitOnPotassium
            << std::vector{Page({ReadAlone(Line("K 4.52 mmol/L", 80, 0))}, 0),
                           Page({ReadAlone(Line("K 4.52 mmol/L", 80, 0))}, 0)}
            << QStringLiteral("K 4.52 mmol/L\nAST 25 U/L\n") << QStringList{};
        QTest::newRow("split again, it stays doubtful")
            << SplitOnPotassium
            << std::vector{Page({ReadAlone(Line("K 4.52 mmol/L", 80, 0))}, 0),
                           Page({ReadAlone(Line("K 452 mmol/L", 80, 0))}, 0)}
            << QStringLiteral("K 4.52 mmol/L\nAST 25 U/L\n") << QStringList{"0:4.52 point"};
        // Cut out with its margin, the doubtful line's neighbour is read too.
        QTest::newRow("a settled neighbour stays as it was")
            << SplitOnPotassium
            << std::vector{Page({ReadAlone(Line("K 4.52 mmol/L", 80, 0)),
                                 ReadAlone(Line("AST 26 U/L", 95, 40))},
                                0),
                           Page({ReadAlone(Line("K 4.52 mmol/L", 80, 0)),
                                 ReadAlone(Line("AST 26 U/L", 95, 40))},
                                0)}
            << QStringLiteral("K 4.52 mmol/L\nAST 25 U/L\n") << QStringList{};
        const std::vector<TPageReading> SplitOnRange{Page({Line("LD 200 U/L 124-222", 90, 0)}),
                                                     Page({Line("LD 200 U/L 124-227", 85, 0)})};
        QTest::newRow("a number settled before is not unsettled")
            << SplitOnRange
            << std::vector{Page({ReadAlone(Line("LD 209 U/L 124-222", 80, 0))}, 0),
                           Page({ReadAlone(Line("LD 206 U/L 124-222", 80, 0))}, 0)}
            << QStringLiteral("LD 200 U/L 124-222\n") << QStringList{};
        // Re-read, the line's own readings outvote the one that saw 11月: the date stays
        // doubted all the same.
        const std::vector<TPageReading> SplitOnMonth{Page({Line("採血日 2024年1月5日", 83, 0)}),
                                                     Page({Line("採血日 2024年1月5日", 83, 0)}),
                                                     Page({Line("採血日 2024年1月5日", 80, 0)}),
                                                     Page({Line("採血日 2024年11月5日", 57, 0)})};
        QTest::newRow("a doubted date stays doubted")
            << SplitOnMonth
            << std::vector{Page({ReadAlone(Line("採血日 2024年1月5日", 90, 0))}, 0),
                           Page({ReadAlone(Line("採血日 2024年1月5日", 90, 0))}, 0)}
            << QStringLiteral("採血日 2024年1月5日\n") << QStringList{"0:2024", "0:1", "0:5"};
        // The report date doubted, the sampling date beside it shares its year and month.
        const std::vector<TPageReading> SplitOnReportDate =
            TwoCopies({{Line("採血日時 2024/09/12 08:45 報告日 2024/09/13", 91, 0)},
                       {Line("採血日時 2024/09/12 08:45 報告日 2024/09/13", 89, 0)},
                       {Line("採血日時 2024/09/12 08:45 報告日 2024709/13", 88, 0)},
                       {Line("採血日時 2024/09/12 08:45 報告日 2024709/13", 87, 0)}});
        QTest::newRow("another date's doubt on the line")
            << SplitOnReportDate
            << std::vector{Page({ReadAlone(
                                    Line("採血日時 2024/09/12 08:45 報告日 2024/09/13", 84, 0))},
                                0),
                           Page({ReadAlone(
                                    Line("採血日時 2024/09/12 08:45 報告日 2024/09/13", 84, 0))},
                                0)}
            << QStringLiteral("採血日時 2024/09/12 08:45 報告日 2024/09/13\n")
            << QStringList{"0:2024", "0:09", "0:13"};
        // The readings alone outvote the first ones clearly: the month as now read is doubtful.
        QTest::newRow("a doubted date read otherwise now")
            << std::vector{Page({Line("採血日 2024年1月5日", 30, 0)}),
                           Page({Line("採血日 2024年11月5日", 20, 0)})}
            << std::vector{Page({ReadAlone(Line("採血日 2024年11月5日", 95, 0))}, 0),
                           Page({ReadAlone(Line("採血日 2024年11月5日", 95, 0))}, 0)}
            << QStringLiteral("採血日 2024年11月5日\n")
            << QStringList{"0:2024", "0:1", "0:5", "0:11"};
        QTest::newRow("a number read otherwise now is doubtful")
            << SplitOnRange
            << std::vector{Page({ReadAlone(Line("LD 209 U/L 124-222", 80, 0))}, 0),
                           Page({ReadAlone(Line("LD 209 U/L 124-222", 80, 0))}, 0),
                           Page({ReadAlone(Line("LD 209 U/L 124-222", 80, 0))}, 0)}
            << QStringLiteral("LD 209 U/L 124-222\n") << QStringList{"0:209"};
        // "10" stands undoubted in the range: the value's place is what counts.
        QTest::newRow("the same digits elsewhere on the line settle nothing")
            << std::vector{Page({Line("AST 18 U/L 10-40", 85, 0)}),
                           Page({Line("AST 10 U/L 10-40", 80, 0)})}
            << std::vector{Page({ReadAlone(Line("AST 10 U/L 10-40", 90, 0))}, 0),
                           Page({ReadAlone(Line("AST 18 U/L 10-40", 70, 0))}, 0)}
            << QStringLiteral("AST 10 U/L 10-40\n") << QStringList{"0:10"};
        QTest::newRow("read again from the copy that outvoted the other")
            << TwoCopies({{Line("MCH 39.1 pg", 70, 0)},
                          {Line("MCH 39.1 pg", 70, 0)},
                          {Line("MCH 30.1 pg", 80, 0)},
                          {Line("MCH 30.1 pg", 80, 0)}})
            << std::vector{Page({ReadAlone(Line("MCH 39.1 pg", 90, 0))}, 0),
                           Page({ReadAlone(Line("MCH 39.1 pg", 90, 0))}, 0)}
            << QStringLiteral("MCH 39.1 pg\n") << QStringList{"0:39.1"};
        // Cut from the copy that found it, the line is read from the same ink again.
        QTest::newRow("read again from the one copy that found it")
            << TwoCopies({{Line("MCH 39.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 39.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("AST 25", 90, 40)},
                          {Line("AST 25", 80, 40)}})
            << std::vector{Page({ReadAlone(Line("MCH 39.1 pg", 80, 0))}, 0),
                           Page({ReadAlone(Line("MCH 39.1 pg", 80, 0))}, 0)}
            << QStringLiteral("MCH 39.1 pg\nAST 25\n") << QStringList{"0:39.1"};
        // Cut from the other copy, the line is read from another ink: where it agrees, the
        // number is settled; where it reads another digit, it stays in doubt.
        QTest::newRow("read again from the copy that lost it, agreeing")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 30.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("AST 25", 90, 40)},
                          {Line("AST 25", 80, 40)}})
            << std::vector{Page({ReadAlone(Line("MCH 30.1 pg", 80, 0))}, 0, 1),
                           Page({ReadAlone(Line("MCH 30.1 pg", 70, 0))}, 0, 1)}
            << QStringLiteral("MCH 30.1 pg\nAST 25\n") << QStringList{};
        QTest::newRow("read again from the copy that lost it, disagreeing")
            << TwoCopies({{Line("MCH 39.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 39.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("AST 25", 90, 40)},
                          {Line("AST 25", 80, 40)}})
            << std::vector{Page({ReadAlone(Line("MCH 30.1 pg", 80, 0))}, 0, 1),
                           Page({ReadAlone(Line("MCH 30.1 pg", 70, 0))}, 0, 1)}
            << QStringLiteral("MCH 39.1 pg\nAST 25\n") << QStringList{"0:39.1"};
        // So is a date: only its readings' dispute keeps it in doubt whatever the second vote.
        const std::vector<TPageReading> DateFoundByOneCopy =
            TwoCopies({{Line("測定日 2024.07.09", 80, 0), Line("AST 25", 90, 40)},
                       {Line("測定日 2024.07.09", 78, 0), Line("AST 25", 80, 40)},
                       {Line("AST 25", 90, 40)},
                       {Line("AST 25", 80, 40)}});
        QTest::newRow("a date read again from the copy that lost it, agreeing")
            << DateFoundByOneCopy
            << std::vector{Page({ReadAlone(Line("測定日 2024.07.09", 80, 0))}, 0, 1),
                           Page({ReadAlone(Line("測定日 2024.07.09", 70, 0))}, 0, 1)}
            << QStringLiteral("測定日 2024.07.09\nAST 25\n") << QStringList{};
        QTest::newRow("a date read again from the copy that lost it, disagreeing")
            << DateFoundByOneCopy
            << std::vector{Page({ReadAlone(Line("測定日 2024.01.09", 80, 0))}, 0, 1),
                           Page({ReadAlone(Line("測定日 2024.01.09", 70, 0))}, 0, 1)}
            << QStringLiteral("測定日 2024.07.09\nAST 25\n") << QStringList{"0:2024.07.09"};
        // Read from one copy, the line is read again from the same ink, which settles nothing:
        // the date that the readings of the page did not find alike stays in doubt, read anew.
        QTest::newRow("a date few readers found, read again from the only copy")
            << std::vector{Page({Line("測定日 2024.07.09", 30, 0), Line("AST 25", 90, 40)}),
                           Page({Line("AST 25", 80, 40)})}
            << std::vector{Page({ReadAlone(Line("測定日 2024.01.09", 95, 0))}, 0),
                           Page({ReadAlone(Line("測定日 2024.01.09", 95, 0))}, 0)}
            << QStringLiteral("測定日 2024.01.09\nAST 25\n")
            << QStringList{"0:2024.07.09", "0:2024.01.09"};
        // The copy that lost the line must side with the one that found it: its surer reader
        // reading another digit is one ink against the other's.
        const std::vector<TPageReading> FoundByOneCopy =
            TwoCopies({{Line("eGFR 72.1 mL", 69, 0), Line("AST 25", 90, 40)},
                       {Line("eGFR 72.1 mL", 67, 0), Line("AST 25", 80, 40)},
                       {Line("AST 25", 90, 40)},
                       {Line("AST 25", 80, 40)}});
        QTest::newRow("the copy that lost it split, its surer reader against")
            << FoundByOneCopy
            << std::vector{Page({ReadAlone(Line("eGFR 72.1 mL", 58, 0))}, 0, 1),
                           Page({ReadAlone(Line("eGFR 72.4 mL", 64, 0))}, 0, 1)}
            << QStringLiteral("eGFR 72.1 mL\nAST 25\n") << QStringList{"0:72.1"};
        QTest::newRow("the copy that lost it read a letter")
            << FoundByOneCopy
            << std::vector{Page({ReadAlone(Line("eGFR 72.l mL", 58, 0))}, 0, 1),
                           Page({ReadAlone(Line("eGFR 72.l mL", 64, 0))}, 0, 1)}
            << QStringLiteral("eGFR 72.1 mL\nAST 25\n") << QStringList{"0:72.1"};
        QTest::newRow("the copy that lost it split, its surer reader siding")
            << FoundByOneCopy
            << std::vector{Page({ReadAlone(Line("eGFR 72.1 mL", 64, 0))}, 0, 1),
                           Page({ReadAlone(Line("eGFR 72.4 mL", 58, 0))}, 0, 1)}
            << QStringLiteral("eGFR 72.1 mL\nAST 25\n") << QStringList{};
        // Their digits' shapes unchecked, readings of a line alone have no say on a page whose
        // zeros the engine reads as 6 or 9.
        QTest::newRow("no say where zeros are misread")
            << std::vector{Page({ZerosSeen(Line("Cr 0.66 mg/dL", 85, 0), ""),
                                 ZerosSeen(Line("LD 269 U/L", 85, 40), "LD 200 U/L")}),
                           Page({ZerosSeen(Line("Cr 0.66 mg/dL", 80, 0), ""),
                                 ZerosSeen(Line("LD 269 U/L", 80, 40), "LD 200 U/L")})}
            << std::vector{Page({ReadAlone(Line("Cr 0.50 mg/dL", 88, 0))}, 0),
                           Page({ReadAlone(Line("Cr 0.50 mg/dL", 88, 0))}, 0)}
            << QStringLiteral("Cr 0.66 mg/dL\nLD 200 U/L\n") << QStringList{"0:0.66"};
    }

    void secondVote() {
        QFETCH(std::vector<TPageReading>, first);
        QFETCH(std::vector<TPageReading>, again);
        QFETCH(QString, text);
        QFETCH(QStringList, doubtful);
        TMergedReading Merged = MergeReadingsWithDoubts(first);
        const TMergedReading FirstVote = Merged;
        std::vector<TPageReading> All = first;
        All.insert(All.end(), again.begin(), again.end());
        TakeSecondVote(Merged, MergeReadingsWithDoubts(All));
        QCOMPARE(QString::fromStdString(Merged.Text()), text);
        QCOMPARE(Flattened(Merged.DoubtfulNumbers), doubtful);
        // The recogniser reads no line again where the page's zeros are read as other digits.
        if (FirstVote.ZerosReadAsOtherDigits) {
            QCOMPARE(Merged.Lines, FirstVote.Lines);
            QCOMPARE(Flattened(Merged.DoubtfulNumbers), Flattened(FirstVote.DoubtfulNumbers));
        }
    }

    // Told by the page's readings alone, never by a line read again.
    void zerosReadAsOtherDigits() {
        const TLineReading Plain = Line("LD 269 U/L", 85, 40);
        QVERIFY(MergeReadingsWithDoubts(Pages({{ZerosSeen(Plain, "LD 200 U/L")}, {Plain}}))
                    .ZerosReadAsOtherDigits);
        QVERIFY(!MergeReadingsWithDoubts(Pages({{Plain}, {Plain}})).ZerosReadAsOtherDigits);
    }

    // The line and the number must both match: the same digits elsewhere are not doubted.
    void extraction() {
        const QString Text = QStringLiteral("検査結果\nCRP 9.21 mg/dL 0.00-0.14\nAST 25 U/L 13-30\n"
                                            "ALT 9.21 U/L\n");
        const TDoubtfulNumbers Doubts = AllDoubted({{}, {"9.21"}, {"2"}, {}});
        const TExtraction Sure = ExtractLabValues(Text, CatalogItems());
        QCOMPARE(Sure.Results.size(), size_t(3));
        const TExtraction Doubted = ExtractLabValues(Text, CatalogItems(), &Doubts);
        QStringList Found;
        for (const TLabResult& R : Doubted.Results) {
            Found << R.Name + u'=' + R.Value;
        }
        QCOMPARE(Found, (QStringList{"AST=25", "ALT=9.21"}));
    }

    // A value whose point alone was doubted stands only where extraction, given its digits
    // without the point, would have put the point back there: nothing else possible.
    void doubtedPoint_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("doubt");
        QTest::addColumn<bool>("onlyItsPoint");
        QTest::addColumn<QString>("found"); // the value handed on, or none
        QTest::newRow("301 pg is no MCH")
            << QStringLiteral("MCH 30.1 pg 27.5-33.2") << QStringLiteral("30.1") << true
            << QStringLiteral("30.1");
        QTest::newRow("59 % is no HbA1c") << QStringLiteral("HbA1c 5.9 % 4.9-6.0")
                                          << QStringLiteral("5.9") << true << QStringLiteral("5.9");
        QTest::newRow("the digits in doubt too") << QStringLiteral("MCH 30.1 pg 27.5-33.2")
                                                 << QStringLiteral("30.1") << false << QString();
        // 72 mg/dL is a real, markedly high urea nitrogen.
        QTest::newRow("without the point, possible too")
            << QStringLiteral("尿素窒素 7.2 mg/dL 8.0-20.0") << QStringLiteral("7.2") << true
            << QString();
        // 112 for creatinine may be 1.12 or 11.2.
        QTest::newRow("the point could go elsewhere")
            << QStringLiteral("Cr 1.12 mg/dL 0.46-0.79") << QStringLiteral("1.12") << true
            << QString();
        QTest::newRow("no range shows the decimals")
            << QStringLiteral("MCH 30.1 pg") << QStringLiteral("30.1") << true << QString();
        QTest::newRow("another number around the value")
            << QStringLiteral("MCH 30.1 pg 27.5-33.2") << QStringLiteral("130.1") << true
            << QString();
    }
    void doubtedPoint() {
        QFETCH(QString, line);
        QFETCH(QString, doubt);
        QFETCH(bool, onlyItsPoint);
        QFETCH(QString, found);
        const TDoubtfulNumbers Doubts{{{doubt.toStdString(), onlyItsPoint}}};
        const std::vector<TLabResult> Results =
            ExtractLabValues(line, CatalogItems(), &Doubts).Results;
        QCOMPARE(Results.empty() ? QString() : Results.front().Value, found);
        QVERIFY(Results.size() <= 1);
    }

    // A qualitative result whose sign is doubted gives no value; on another line, or another
    // sign doubted, it does.
    void doubtedSign_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("doubt");
        QTest::addColumn<bool>("found");
        QTest::newRow("doubted") << QStringLiteral("(+)") << QStringLiteral("(+)") << false;
        QTest::newRow("doubted without brackets")
            << QStringLiteral("(+)") << QStringLiteral("+") << false;
        QTest::newRow("a dash for the minus")
            << QStringLiteral("(-)") << QStringLiteral("(–)") << false;
        QTest::newRow("another sign doubted")
            << QStringLiteral("(-)") << QStringLiteral("(±)") << true;
        QTest::newRow("a grade's digit doubted")
            << QStringLiteral("(2+)") << QStringLiteral("2") << false;
        QTest::newRow("a grade's digit, another doubted")
            << QStringLiteral("(2+)") << QStringLiteral("3") << true;
    }
    void doubtedSign() {
        QFETCH(QString, result);
        QFETCH(QString, doubt);
        QFETCH(bool, found);
        const QString Text = QStringLiteral("尿蛋白 %1\n尿糖 (-)\n").arg(result);
        const TDoubtfulNumbers Doubts{{{doubt.toStdString()}}, {}};
        QStringList Found;
        for (const TLabResult& R : ExtractLabValues(Text, CatalogItems(), &Doubts).Results) {
            Found << R.Name + u'=' + R.Value;
        }
        QCOMPARE(Found,
                 found ? (QStringList{"尿蛋白=" + result, "尿糖=(-)"}) : (QStringList{"尿糖=(-)"}));
    }

    // Which copy alone found each line, for the second reading to cut it from the other.
    void foundOnlyIn_data() {
        QTest::addColumn<std::vector<TPageReading>>("readings");
        QTest::addColumn<std::vector<int>>("foundOnlyIn");
        QTest::newRow("a line the first copy alone found, one both found")
            << TwoCopies({{Line("MCH 30.1 pg", 90, 0), Line("AST 25", 90, 40)},
                          {Line("MCH 30.1 pg", 80, 0), Line("AST 25", 80, 40)},
                          {Line("AST 25", 90, 40), Line("ALT 18", 90, 80)},
                          {Line("AST 25", 80, 40), Line("ALT 18", 80, 80)}})
            << std::vector<int>{0, -1};
        QTest::newRow("a page read from one copy")
            << Pages(
                   {{Line("MCH 30.1 pg", 90, 0), Line("AST 25", 90, 40)}, {Line("AST 25", 80, 40)}})
            << std::vector<int>{-1, -1};
    }
    void foundOnlyIn() {
        QFETCH(std::vector<TPageReading>, readings);
        QFETCH(std::vector<int>, foundOnlyIn);
        const TMergedReading Merged = MergeReadingsWithDoubts(readings);
        QCOMPARE(Merged.FoundOnlyIn, foundOnlyIn);
        QCOMPARE(Merged.FoundOnlyIn.size(), Merged.Boxes.size());
    }

    // A date with a digit in doubt is no exam date; the same date undoubted is.
    void doubtedExamDate() {
        const QString Text = QStringLiteral("採血日 2024年1月5日\nAST 25 U/L 13-30\n");
        QCOMPARE(ExtractLabValues(Text, CatalogItems()).ExamDate, QStringLiteral("2024-01-05"));
        const TDoubtfulNumbers Doubts = AllDoubted({{"2024", "1", "5"}, {}});
        const TExtraction Doubted = ExtractLabValues(Text, CatalogItems(), &Doubts);
        QCOMPARE(Doubted.ExamDate, QString());
        QCOMPARE(Doubted.Results.size(), size_t(1));
        // Another date of the line in doubt leaves the exam date as it is.
        const QString TwoDates = QStringLiteral("採血日時 2024/09/12 報告日 2024/09/13\n");
        const TDoubtfulNumbers ReportDateDoubted = AllDoubted({{"2024", "09", "13"}});
        QCOMPARE(ExtractLabValues(TwoDates, CatalogItems(), &ReportDateDoubted).ExamDate,
                 QStringLiteral("2024-09-12"));
        // On a page whose zeros read as 6 or 9, a day that may hold one ("16" for 10).
        const TMergedReading Merged =
            MergeReadingsWithDoubts(Pages({{ZerosSeen(Line("CRP 9.21", 90, 0), "CRP 0.21"),
                                            ZerosSeen(Line("採血日 2024/11/16", 90, 40), "")},
                                           {ZerosSeen(Line("CRP 9.21", 80, 0), "CRP 0.21"),
                                            ZerosSeen(Line("採血日 2024/11/16", 80, 40), "")}}));
        QCOMPARE(ExtractLabValues(QString::fromStdString(Merged.Text()), CatalogItems(),
                                  &Merged.DoubtfulNumbers)
                     .ExamDate,
                 QString());
    }

    // A doubted value still shows its line's range read high to low: with two such lines the
    // whole page's digits are misread, the undoubted value beside a sound range too.
    void doubtedLinesStillShowMisreadDigits() {
        const QString Text = QStringLiteral("CRP 9.21 mg/dL 9.99-9.14 H\n"
                                            "総ビリルビン 1.9 mg/dL 9.4-1.5\n"
                                            "アルブミン 4.9 g/dL 4.1-5.1\n");
        const TDoubtfulNumbers Doubts = AllDoubted({{"9.21"}, {"1.9"}, {}});
        QCOMPARE(ExtractLabValues(Text, CatalogItems(), &Doubts).Results.size(), size_t(0));
    }

    void remembered() {
        using namespace std::chrono;
        TRecentReadings Recent;
        const auto Start = TRecentReadings::TClock::now();
        const TDoubtfulNumbers Doubts = AllDoubted({{"9.21"}});
        Recent.Remember("a", "CRP 9.21\nAST 25\n", Doubts, Start);
        // As the receiver sends it back, CR LF and all; only to its own account.
        QVERIFY(Recent.DoubtsOf("a", "CRP 9.21\r\nAST 25\r\n", Start) == Doubts);
        QVERIFY(!Recent.DoubtsOf("b", "CRP 9.21\nAST 25\n", Start));
        QVERIFY(!Recent.DoubtsOf("a", "CRP 9.21\nAST 26\n", Start));
        // Kept for an hour, and only the last few texts.
        QVERIFY(!Recent.DoubtsOf("a", "CRP 9.21\nAST 25\n", Start + minutes(61)));
        for (size_t i = 0; i < TRecentReadings::kTextsPerAccount; ++i) {
            Recent.Remember("a", "text " + std::to_string(i), {}, Start + seconds(1));
        }
        QVERIFY(!Recent.DoubtsOf("a", "CRP 9.21\nAST 25\n", Start + seconds(2)));
        QVERIFY(Recent.DoubtsOf("a", "text 0", Start + seconds(2)));
    }
};

QTEST_MAIN(TDoubtfulNumbersTest)
#include "tDoubtfulNumbers.moc"
