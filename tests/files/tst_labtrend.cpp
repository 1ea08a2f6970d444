// A patient's lab tables read back without a window: the file format with its broken forms,
// the values' marks and numbers, the table over time, the patient's files in a real save
// folder, and the copied and saved text.
#include "files/uHistoryScan.h"
#include "files/uLabTableFile.h"
#include "files/uLabTrend.h"
#include "files/uLabTrendLoader.h"
#include "files/uLabTrendText.h"

#include "uLabRows.h"
#include "uLabTableFiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Adds no byte order mark, so a row that needs one spells out its three bytes. The copy ends at
// the first NUL.
QByteArray Utf8(const char* AText) {
    return QByteArray(AText);
}

// Puts order, names, values and units into one string, as in "AST|24|U/L;ALT|31|U/L", so one
// comparison covers the whole table and a failure prints it.
QString RowsText(const TLabTableFile& ATable) {
    QStringList rows;
    for (const TLabTableRow& row : ATable.Rows)
        rows << row.Name + u'|' + row.Value + u'|' + row.Units;
    return rows.join(u';');
}

// Builds a source without touching the disk: the values are turned into file bytes and parsed
// back, so Build gets a table as the parser leaves it. The path under /folder is made up.
TLabTableSource Source(const QString& AFileName, const QString& AExamDate,
                       const QList<TLabValue>& AValues, const QString& AInstitution = {}) {
    TLabTableSource source;
    source.FileName = AFileName;
    source.Path = QStringLiteral("/folder/") + AFileName;
    QString error;
    // The result is not looked at here, so callers must pass values that give at least one
    // readable row.
    LabTableFile::Parse(LabTableBytes(AExamDate, AInstitution, AValues), source.Table, error);
    return source;
}

// Keeps the trend's own order, because the order of the tests is part of what is compared.
QStringList TestNames(const TLabTrend& ATrend) {
    QStringList names;
    for (const TLabTest& test : ATrend.Tests)
        names << test.Name;
    return names;
}

QStringList ReportNames(const TLabTrend& ATrend) {
    QStringList names;
    for (const TLabReport& report : ATrend.Reports)
        names << report.FileName;
    return names;
}

// Tells a file that was left out whole ("skipped") from one that gave some rows and lost others
// ("partly").
QStringList ProblemTexts(const TLabTrend& ATrend) {
    QStringList texts;
    for (const TLabFileProblem& p : ATrend.Problems)
        texts << (p.Skipped ? QStringLiteral("skipped ") : QStringLiteral("partly ")) + p.FileName +
                     QStringLiteral(": ") + p.Reason;
    return texts;
}

} // namespace

// The tests climb from bytes to table (Parse), from value to mark and number (Read), from text to
// date (DateOf), then to the joined trend (Build), the folder search (Load), the thread around it
// and the text written out. A fault low down therefore tends to show in several tests, and the
// first to fail is the best place to look.
class TestLabTrend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("examDate");
        QTest::addColumn<QString>("institution");
        QTest::addColumn<QString>("reasonOrNotes"); // the error, or the notes joined by ";"

        const QString both = QStringLiteral("AST|24|U/L;ALT|31|U/L");
        QTest::newRow("as saved: mark, CR LF")
            << LabTableBytes(
                   QStringLiteral("2024-05-01"), QStringLiteral("さくら内科"),
                   {V(QStringLiteral("AST"), QStringLiteral("24"), QStringLiteral("U/L")),
                    V(QStringLiteral("ALT"), QStringLiteral("31"), QStringLiteral("U/L"))})
            << true << both << QStringLiteral("2024-05-01") << QStringLiteral("さくら内科")
            << QString();
        // The date comes back as it was written, "2024/5/1": Parse does not normalise it, DateOf
        // reads it later.
        QTest::newRow("edited by hand: LF, no mark, no last line break")
            << Utf8("検査実施日\t2024/5/1\n検査医療機関\t\n\n項目\t検査値\t単位\nAST\t24\tU/"
                    "L\nALT\t31\tU/L")
            << true << both << QStringLiteral("2024/5/1") << QString() << QString();
        QTest::newRow("cut inside the last line: the short line is left out")
            << Utf8("検査実施日\t2024-05-01\r\n検査医療機関\tA\r\n\r\n項目\t検査値\t単位\r\n"
                    "AST\t24\tU/L\r\nALT\t31\tU/L\r\nHbA1c\t6.")
            << true << both << QStringLiteral("2024-05-01") << QStringLiteral("A")
            << QStringLiteral("7行目：列が3つではありません（2列）。この行は読み飛ばしました");
        // The date and institution lines may be missing: the table still reads, with both fields
        // empty. The extra column costs ALT its row, and the note counts lines from 1, the header
        // included.
        QTest::newRow("a fourth column added by hand")
            << Utf8("項目\t検査値\t単位\r\nAST\t24\tU/L\r\nALT\t31\tU/L\tmemo\r\n") << true
            << QStringLiteral("AST|24|U/L") << QString() << QString()
            << QStringLiteral("3行目：列が3つではありません（4列）。この行は読み飛ばしました");
        // The first AST goes as well as the second; keeping either would show a value that may be
        // the wrong one. ALT is not affected.
        QTest::newRow("a test named twice: neither value is taken")
            << Utf8("項目\t検査値\t単位\r\nAST\t24\tU/L\r\nALT\t31\tU/L\r\nAST\t42\tU/L\r\n")
            << true << QStringLiteral("ALT|31|U/L") << QString() << QString()
            << QStringLiteral("「AST」が2回あります。どの値か決められないため読み飛ばしました");
        // With no row left the read fails, and the note about the double name moves into the
        // error, in brackets, so the reason is not lost.
        QTest::newRow("only a test named twice: nothing to read")
            << Utf8("項目\t検査値\t単位\r\nAST\t24\tU/L\r\nAST\t42\tU/L\r\n") << false << QString()
            << QString() << QString()
            << QStringLiteral("読める検査値の行がありません（「AST」が2回あります。どの値か決め"
                              "られないため読み飛ばしました）");
        QTest::newRow("no header line")
            << Utf8("検査実施日\t2024-05-01\r\nAST\t24\tU/L\r\n") << false << QString() << QString()
            << QString() << QStringLiteral("見出し行（項目・検査値・単位）がありません");
        // 0x8c is a continuation byte and cannot begin a UTF-8 character. These bytes have no
        // header line either, so the row also fixes that the encoding is reported first.
        QTest::newRow("Shift_JIS, not UTF-8")
            << QByteArray("\x8c\x9f\x8d\xb8\x8e\xc0\x8e\x7b\x93\xfa\t2024-05-01\r\n") << false
            << QString() << QString() << QString() << QStringLiteral("UTF-8の文字として読めません");
        // The mark must be skipped before the header is matched. The reason then differs from that
        // of a file with no header.
        QTest::newRow("header alone")
            << Utf8("\xEF\xBB\xBF項目\t検査値\t単位\r\n") << false << QString() << QString()
            << QString() << QStringLiteral("検査値の行がありません");
        QTest::newRow("empty file") << QByteArray() << false << QString() << QString() << QString()
                                    << QStringLiteral("見出し行（項目・検査値・単位）がありません");
    }
    void parse() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QString, rows);
        QFETCH(QString, reasonOrNotes);
        TLabTableFile table;
        QString error;
        QCOMPARE(LabTableFile::Parse(bytes, table, error), ok);
        if (!ok) {
            QCOMPARE(error, reasonOrNotes);
            // A failed read must not hand over rows it had gathered before it gave up.
            QVERIFY(table.Rows.isEmpty());
            return;
        }
        QVERIFY(error.isEmpty());
        QCOMPARE(RowsText(table), rows);
        QTEST(table.ExamDate, "examDate");
        QTEST(table.Institution, "institution");
        // Notes go with a successful read: they name what was passed over, while error stays
        // empty.
        QCOMPARE(table.Notes.join(u';'), reasonOrNotes);
    }

    // Where isNumber is false the 0.0 only fills the column and is not compared.
    void read_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");

        QTest::newRow("plain") << QStringLiteral("6.4") << QString() << true << 6.4;
        QTest::newRow("H after a blank")
            << QStringLiteral("6.4 H") << QStringLiteral("H") << true << 6.4;
        QTest::newRow("H glued") << QStringLiteral("112H") << QStringLiteral("H") << true << 112.0;
        QTest::newRow("L") << QStringLiteral(" 3.1 L ") << QStringLiteral("L") << true << 3.1;
        QTest::newRow("star") << QStringLiteral("88*") << QStringLiteral("*") << true << 88.0;
        // Full-width digits, point and letter are read like their ASCII forms, though the
        // reading's Text keeps them as they were typed.
        QTest::newRow("full-width number and mark")
            << QStringLiteral("１２．５Ｈ") << QStringLiteral("H") << true << 12.5;
        QTest::newRow("negative") << QStringLiteral("-1.5") << QString() << true << -1.5;
        QTest::newRow("grouped thousands")
            << QStringLiteral("1,234") << QString() << true << 1234.0;
        QTest::newRow("grouped with a fraction")
            << QStringLiteral("12,345.6") << QString() << true << 12345.6;
        // A comma counts only before groups of three digits. Taking "1,23" as 123 or as 1.23 would
        // be a guess, so it is no number.
        QTest::newRow("a comma that groups nothing")
            << QStringLiteral("1,23") << QString() << false << 0.0;
        QTest::newRow("point last") << QStringLiteral("12.") << QString() << true << 12.0;
        QTest::newRow("point first") << QStringLiteral(".5") << QString() << true << 0.5;
        QTest::newRow("point alone") << QStringLiteral(".") << QString() << false << 0.0;
        // "<0.1" is a bound, not a measured value; reading it as 0.1 would put a false point on a
        // graph.
        QTest::newRow("less than") << QStringLiteral("<0.1") << QString() << false << 0.0;
        QTest::newRow("words") << QStringLiteral("陰性") << QString() << false << 0.0;
        QTest::newRow("plus sign in brackets")
            << QStringLiteral("(+)") << QString() << false << 0.0;
        // The last letter is L, but neither a blank nor a number stands right before it. Compare
        // "112H", where the mark follows the number directly.
        QTest::newRow("a unit ending in L is no mark")
            << QStringLiteral("5.2 mmol/L") << QString() << false << 0.0;
        QTest::newRow("a letter alone is no mark")
            << QStringLiteral("H") << QString() << false << 0.0;
        // Mark and number are judged apart: after a blank the H counts even though "(2+)" is no
        // number.
        QTest::newRow("words with a mark after a blank")
            << QStringLiteral("(2+) H") << QStringLiteral("H") << false << 0.0;
        QTest::newRow("two points") << QStringLiteral("1.2.3") << QString() << false << 0.0;
        QTest::newRow("plus sign") << QStringLiteral("+2.5") << QString() << true << 2.5;
        QTest::newRow("two signs") << QStringLiteral("+-2.5") << QString() << false << 0.0;
        QTest::newRow("minus and point first")
            << QStringLiteral("-.5") << QString() << true << -0.5;
        QTest::newRow("full-width minus, grouped")
            << QStringLiteral("－１，２００") << QString() << true << -1200.0;
        // 1 and 69 zeros is far past any 64-bit integer, so the digits have to be read as a
        // double.
        QTest::newRow("seventy digits")
            << (QStringLiteral("1") + QString(69, u'0')) << QString() << true << 1e69;
        // 1e400 is beyond the largest double, about 1.8e308. It must come back as no number, not
        // as infinity.
        QTest::newRow("too large for a double")
            << (QStringLiteral("1") + QString(400, u'0')) << QString() << false << 0.0;
    }
    void read() {
        QFETCH(QString, value);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        const TLabReading reading = LabTrend::Read(value);
        // Text loses the outer blanks but keeps the mark: " 3.1 L " gives "3.1 L" with the number
        // 3.1.
        QCOMPARE(reading.Text, value.trimmed());
        QTEST(LabTrend::MarkLetter(reading.Mark), "mark");
        QCOMPARE(reading.IsNumber, isNumber);
        // Number is checked only where the reading claims to have one.
        if (isNumber)
            QCOMPARE(reading.Number, number);
    }

    // An expected QDate() is invalid and means that the text holds no date.
    void dateOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        const QDate may1(2024, 5, 1);
        QTest::newRow("ISO") << QStringLiteral("2024-05-01") << may1;
        QTest::newRow("slashes, no zeros") << QStringLiteral("2024/5/1") << may1;
        QTest::newRow("Japanese") << QStringLiteral("2024年5月1日") << may1;
        QTest::newRow("full-width") << QStringLiteral("２０２４／０５／０１") << may1;
        QTest::newRow("full-width dashes and minus signs")
            << QStringLiteral("２０２４－０５−０１") << may1;
        // The full-width comma groups thousands in a value, but it must not part a date.
        QTest::newRow("full-width comma is no separator")
            << QStringLiteral("2024，5，1") << QDate();
        QTest::newRow("compact") << QStringLiteral("20240501") << may1;
        QTest::newRow("blanks around the separators") << QStringLiteral(" 2024 / 5 / 1 ") << may1;
        // 2024 is a leap year, yet February ends on the 29th; the day is refused, not carried over
        // into March.
        QTest::newRow("no such day") << QStringLiteral("2024-02-30") << QDate();
        // The whole text has to be a date; a good beginning is not enough.
        QTest::newRow("something after the day") << QStringLiteral("2024-05-01x") << QDate();
        // The century is not guessed: 24 does not become 2024.
        QTest::newRow("year too short") << QStringLiteral("24-05-01") << QDate();
        // Without separators all eight digits are needed, since "2024051" does not say where the
        // month ends.
        QTest::newRow("seven digits") << QStringLiteral("2024051") << QDate();
        QTest::newRow("words") << QStringLiteral("不明") << QDate();
        QTest::newRow("empty") << QString() << QDate();
    }
    void dateOf() {
        QFETCH(QString, text);
        QTEST(LabTableFile::DateOf(text), "date");
    }

    // Columns by exam date, else the file name's date; two reports of one date in the
    // order they were saved; rows by the account's items, then by name.
    void buildOrdersReportsAndTests() {
        const QString mg = QStringLiteral("mg/dL");
        // The tables go in newest first, so the expected order can only come from sorting. The
        // first two share an exam date and differ in the time in their file names, which has to
        // settle their order.
        QList<TLabTableSource> tables{
            Source(QStringLiteral("12345_検査_20240610_090000.txt"), QStringLiteral("2024-06-01"),
                   {V(QStringLiteral("HbA1c"), QStringLiteral("6.4 H"), QStringLiteral("%")),
                    V(QStringLiteral("alb"), QStringLiteral("4.1"), QStringLiteral("g/dL"))},
                   QStringLiteral("B病院")),
            Source(QStringLiteral("12345_検査_20240601_170000.txt"), QStringLiteral("2024-06-01"),
                   {V(QStringLiteral("BS"), QStringLiteral("<70"), mg)}, QStringLiteral("A医院")),
            // No exam date: the file name's date, 2024-03-15.
            Source(QStringLiteral("12345_検査_20240315_100000.txt"), QString(),
                   {V(QStringLiteral("HbA1c"), QStringLiteral("6.9"), QStringLiteral("%")),
                    V(QStringLiteral("Cr"), QStringLiteral("0.9"), mg),
                    V(QStringLiteral("ALP"), QStringLiteral("80"), QStringLiteral("U/L"))})};
        // "hba1c" has to find "HbA1c" whatever the case, and the name shown is the one in the
        // tables. AST is in no table and must not get an empty row.
        const TLabTrend trend =
            LabTrend::Build(QStringLiteral("12345"), tables,
                            {QStringLiteral("hba1c"), QStringLiteral("BS"), QStringLiteral("AST")});
        QCOMPARE(ReportNames(trend),
                 QStringList({QStringLiteral("12345_検査_20240315_100000.txt"),
                              QStringLiteral("12345_検査_20240601_170000.txt"),
                              QStringLiteral("12345_検査_20240610_090000.txt")}));
        QCOMPARE(trend.Reports[0].Date, QDate(2024, 3, 15));
        // Tells a date taken from the file name from one the table itself gives.
        QVERIFY(trend.Reports[0].DateFromName);
        QCOMPARE(trend.Reports[1].Date, QDate(2024, 6, 1));
        QVERIFY(!trend.Reports[1].DateFromName);
        QCOMPARE(trend.Reports[2].Institution, QStringLiteral("B病院"));
        // HbA1c and BS follow the account's items. The rest go by name without regard to case:
        // alb, ALP, Cr. Comparing by character code would put alb last.
        QCOMPARE(TestNames(trend),
                 QStringList({QStringLiteral("HbA1c"), QStringLiteral("BS"), QStringLiteral("alb"),
                              QStringLiteral("ALP"), QStringLiteral("Cr")}));
        const TLabTest& hba1c = trend.Tests[0];
        QCOMPARE(hba1c.Units, QStringLiteral("%"));
        QVERIFY(hba1c.Plottable());
        QCOMPARE(hba1c.CellText(0), QStringLiteral("6.9"));
        // Report 1 has no HbA1c; a cell without a value gives empty text, so callers can ask for
        // any report's column.
        QCOMPARE(hba1c.CellText(1), QString());
        QCOMPARE(hba1c.CellText(2), QStringLiteral("6.4 H"));
        QCOMPARE(hba1c.Cells[2].Reading.Mark, TLabMark::High);
        // An index into Reports, here the column of "6.4 H".
        QCOMPARE(hba1c.LatestReport(), 2);
        // A test with no number is shown, never drawn.
        QVERIFY(!trend.Tests[1].Plottable());
        QCOMPARE(trend.Tests[1].CellText(1), QStringLiteral("<70"));
    }

    void buildUnitsThatChange() {
        // No items are given, so the tests stand in name order: BS at 0 and Cr at 1.
        const TLabTrend trend = LabTrend::Build(
            QStringLiteral("1"),
            {Source(QStringLiteral("1_検査_20240101_000000.txt"), QStringLiteral("2024-01-01"),
                    {V(QStringLiteral("BS"), QStringLiteral("100"), QStringLiteral("mg/dL"))}),
             Source(QStringLiteral("1_検査_20240201_000000.txt"), QStringLiteral("2024-02-01"),
                    {V(QStringLiteral("BS"), QStringLiteral("5.8"), QStringLiteral("mmol/L"))}),
             // Back to the first unit, then none at all.
             Source(QStringLiteral("1_検査_20240301_000000.txt"), QStringLiteral("2024-03-01"),
                    {V(QStringLiteral("BS"), QStringLiteral("98"), QStringLiteral("mg/dL"))}),
             Source(QStringLiteral("1_検査_20240401_000000.txt"), QStringLiteral("2024-04-01"),
                    {V(QStringLiteral("BS"), QStringLiteral("97"), QString())}),
             Source(QStringLiteral("1_検査_20240501_000000.txt"), QStringLiteral("2024-05-01"),
                    {V(QStringLiteral("Cr"), QStringLiteral("0.8"), QStringLiteral("mg/dL"))})},
            {});
        const TLabTest& bs = trend.Tests.at(0);
        QVERIFY(bs.UnitsVary);
        QVERIFY(bs.Units.isEmpty());
        // All four BS values are numbers, yet 100 mg/dL and 5.8 mmol/L on one axis would look like
        // a steep fall, so the test is not drawn.
        QVERIFY(!bs.Plottable());
        // Once the units vary, each value carries its own. 97 came without a unit and gets none,
        // and the fifth report has no BS at all.
        const QStringList texts{QStringLiteral("100 mg/dL"), QStringLiteral("5.8 mmol/L"),
                                QStringLiteral("98 mg/dL"), QStringLiteral("97"), QString()};
        const QStringList units{QStringLiteral("mg/dL"), QStringLiteral("mmol/L"),
                                QStringLiteral("mg/dL"), QString(), QString()};
        for (qsizetype r = 0; r < texts.size(); ++r) {
            QCOMPARE(bs.CellText(r), texts[r]);
            QCOMPARE(bs.CellUnits(r), units[r]);
        }
        // One unit throughout: shown once, beside the name, not in each value.
        const TLabTest& cr = trend.Tests.at(1);
        // Cr is in the last report alone; the reports without it do not count as a change of unit.
        QVERIFY(!cr.UnitsVary);
        QCOMPARE(cr.CellText(4), QStringLiteral("0.8"));
        QCOMPARE(cr.CellUnits(4), QStringLiteral("mg/dL"));
    }

    // The patient's tables in a real tree with other patients' files and broken ones:
    // what could be read is read, each file left out is named with why, and the folder is
    // left as it was.
    void loadFromSaveFolder() {
        QTemporaryDir dir;
        const QString f = dir.path();
        const QList<TLabValue> values{
            V(QStringLiteral("HbA1c"), QStringLiteral("6.5"), QStringLiteral("%"))};
        QVERIFY(
            WriteBytes(f, QStringLiteral("12345_検査_20240101_090000.txt"),
                       LabTableBytes(QStringLiteral("2024-01-01"), QStringLiteral("A"), values)));
        // Two things at once: the search goes down into subfolders, and a name may carry "pt"
        // before the number and "OCR" before the kind and still belong to patient 12345.
        QVERIFY(WriteBytes(f, QStringLiteral("2024/05/pt12345_OCR_検査_20240501_090000.txt"),
                           LabTableBytes(QStringLiteral("2024-05-01"), QStringLiteral("B"),
                                         {V(QStringLiteral("HbA1c"), QStringLiteral("6.2"),
                                            QStringLiteral("%"))})));
        // Other patients, other kinds, no patient at all.
        for (const QString& name : {QStringLiteral("123456_検査_20240102_090000.txt"),
                                    QStringLiteral("1234_検査_20240102_090000.txt"),
                                    QStringLiteral("OCR_検査_20240102_090000.txt"),
                                    QStringLiteral("12345_処方_20240102_090000.txt"),
                                    QStringLiteral("12345_20240102_090000.txt")})
            QVERIFY(WriteBytes(f, name, LabTableBytes(QStringLiteral("2024-01-02"), {}, values)));
        // The patient's broken tables.
        QVERIFY(WriteBytes(f, QStringLiteral("12345_検査_20240201_090000.txt"),
                           QByteArray("\x8c\x9f\x8d\xb8\t2024\r\n")));
        // A good row, but no header line to say what the columns are, so the whole file is
        // skipped.
        QVERIFY(WriteBytes(f, QStringLiteral("12345_検査_20240202_090000.txt"),
                           QByteArray("AST\t24\tU/L\r\n")));
        // A double AST costs only the AST rows. ALT is still read, so this file ends up both as a
        // report and as a problem.
        QVERIFY(WriteBytes(f, QStringLiteral("12345_検査_20240203_090000.txt"),
                           QByteArray("項目\t検査値\t単位\r\nAST\t24\tU/L\r\nAST\t25\tU/L\r\n"
                                      "ALT\t30\tU/L\r\n")));
        // One byte over the limit. The reason expected below is the size, not the missing header,
        // so the size is what decides.
        QVERIFY(WriteBytes(f, QStringLiteral("12345_検査_20240204_090000.txt"),
                           QByteArray(LabTableFile::MaxBytes + 1, 'x')));
        // Taken after the last write and before Load, so a difference at the end can only come
        // from the loading.
        const QStringList before = FolderState(f);

        TLabTrend trend;
        QString error;
        QList<qsizetype> progress;
        QVERIFY(LabTrend::Load(f, QStringLiteral("12345"), {}, trend, error,
                               [&progress](qsizetype ADone, qsizetype) { progress << ADone; }));
        QVERIFY(error.isEmpty());
        QCOMPARE(trend.PatientId, QStringLiteral("12345"));
        // The middle file has no exam date and takes its place by the date in its name,
        // 2024-02-03.
        QCOMPARE(ReportNames(trend),
                 QStringList({QStringLiteral("12345_検査_20240101_090000.txt"),
                              QStringLiteral("12345_検査_20240203_090000.txt"),
                              QStringLiteral("pt12345_OCR_検査_20240501_090000.txt")}));
        // ALT comes from the partly read file, and the doubled AST is missing. The other patients'
        // tables add no report.
        QCOMPARE(TestNames(trend), QStringList({QStringLiteral("ALT"), QStringLiteral("HbA1c")}));
        QStringList problems = ProblemTexts(trend);
        // The order in which problems are reported is left open; sorting keeps the test from
        // depending on it.
        problems.sort();
        QCOMPARE(problems,
                 QStringList(
                     {QStringLiteral("partly 12345_検査_20240203_090000.txt: 「AST」が2回あります。"
                                     "どの値か決められないため読み飛ばしました"),
                      QStringLiteral("skipped 12345_検査_20240201_090000.txt: UTF-8の文字として"
                                     "読めません"),
                      QStringLiteral("skipped 12345_検査_20240202_090000.txt: 見出し行（項目・検査"
                                     "値・単位）がありません"),
                      QStringLiteral("skipped 12345_検査_20240204_090000.txt: 大きすぎます（検査値"
                                     "の表ではありません）")}));
        QVERIFY(!progress.isEmpty());
        // Two good files and four broken ones: the count covers the patient's tables, including
        // those that fail, and leaves out the other files in the folder.
        QCOMPARE(progress.last(), 6);
        QCOMPARE(FolderState(f), before);
    }

    // Past the history's limit the newest tables are read and the count of the older ones
    // is kept, so the window can say how many it left out.
    void loadKeepsTheNewestPastTheLimit() {
        QTemporaryDir dir;
        const QByteArray bytes = LabTableBytes(
            QStringLiteral("2024-01-01"), {},
            {V(QStringLiteral("BS"), QStringLiteral("100"), QStringLiteral("mg/dL"))});
        const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
        // Two more than the limit, taken from the constant so that the test still holds when the
        // limit changes.
        const int count = HistoryScan::MaxFiles + 2;
        for (int i = 0; i < count; ++i) {
            // The counter is padded to six digits, so i = 2 gives "000002" and names sort in the
            // order the files were made.
            const QString name =
                QStringLiteral("8_検査_20240101_%1.txt").arg(i, 6, 10, QChar(u'0'));
            QVERIFY(WriteBytes(dir.path(), name, bytes));
            QFile f(dir.path() + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Files written in a quick loop could share a modification time. Setting the times one
            // second apart, in the same order as the names, leaves no doubt which are newest.
            QVERIFY(f.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
        }
        TLabTrend trend;
        QString error;
        QVERIFY(LabTrend::Load(dir.path(), QStringLiteral("8"), {}, trend, error));
        QCOMPARE(trend.Reports.size(), HistoryScan::MaxFiles);
        // The two left out are counted, not listed as problems: nothing is wrong with them.
        QCOMPARE(trend.LeftOut, 2);
        // Files 0 and 1 are the oldest and drop out, so the first report is number 2.
        QCOMPARE(trend.Reports.first().FileName, QStringLiteral("8_検査_20240101_000002.txt"));
    }

    // A folder that does not exist is an error with a text to show, not an empty result that would
    // look like a patient without tables.
    void loadFromMissingFolder() {
        QTemporaryDir dir;
        TLabTrend trend;
        QString error;
        QVERIFY(!LabTrend::Load(dir.path() + QStringLiteral("/gone"), QStringLiteral("1"), {},
                                trend, error));
        QVERIFY(!error.isEmpty());
        QVERIFY(trend.Reports.isEmpty());
    }

    // The thread's answer arrives as a signal, and a loader destroyed mid-way sends nothing.
    void loaderOnItsThread() {
        QTemporaryDir dir;
        // The day repeats after 28 files, but the seconds keep each name apart: i = 30 gives
        // 20240103_090030. Fifty files also give the thread some work to be in the middle of when
        // the second loader goes.
        for (int i = 0; i < 50; ++i)
            QVERIFY(WriteBytes(dir.path(),
                               QStringLiteral("7_検査_202401%1_0900%2.txt")
                                   .arg(i % 28 + 1, 2, 10, QChar(u'0'))
                                   .arg(i, 2, 10, QChar(u'0')),
                               LabTableBytes(QStringLiteral("2024-01-01"), {},
                                             {V(QStringLiteral("BS"), QString::number(90 + i),
                                                QStringLiteral("mg/dL"))})));
        TLabTrendLoader loader;
        // The spy is connected before Start, so the answer cannot slip past it.
        QSignalSpy finished(&loader, &TLabTrendLoader::Finished);
        loader.Start(dir.path(), QStringLiteral("7"), {});
        // Runs the event loop, which the answer needs to get from the worker thread to this one.
        // Ten seconds is an upper bound; the wait ends with the signal.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished.at(0).at(0).toBool());
        // The signal carries success first and the trend second; value<TLabTrend>() hands back the
        // trend only if the type is known to Qt's meta-type system.
        QCOMPARE(finished.at(0).at(1).value<TLabTrend>().Reports.size(), 50);
        {
            // The block ends right after Start, so the loader is destroyed while its work may
            // still be running. Its destructor has to cope with that.
            TLabTrendLoader gone;
            QSignalSpy none(&gone, &TLabTrendLoader::Finished);
            gone.Start(dir.path(), QStringLiteral("7"), {});
        }
        // Waiting also runs the event loop, so a late delivery would happen here and not in some
        // later test.
        QTest::qWait(50); // nothing may arrive from the destroyed loader
    }

    void tsvAndCsv() {
        // Chosen for what is hard to write out: a comma in an institution, a name that begins like
        // a formula, a missing unit, a value missing from each report, and a date without zeros.
        const TLabTrend trend = LabTrend::Build(
            QStringLiteral("12345"),
            {Source(QStringLiteral("12345_検査_20240101_090000.txt"), QStringLiteral("2024-01-01"),
                    {V(QStringLiteral("HbA1c"), QStringLiteral("6.9 H"), QStringLiteral("%")),
                     V(QStringLiteral("CRP"), QStringLiteral("<0.1"), QStringLiteral("mg/dL"))},
                    QStringLiteral("さくら内科, 本院")),
             Source(QStringLiteral("12345_検査_20240301_090000.txt"), QStringLiteral("2024/3/1"),
                    {V(QStringLiteral("HbA1c"), QStringLiteral("6.4"), QStringLiteral("%")),
                     V(QStringLiteral("=cmd"), QStringLiteral("-1"), QString())})},
            {QStringLiteral("HbA1c")});
        // Name and unit fill the first two columns, then comes one column per report, so the top
        // lines leave the second cell empty. "2024/3/1" is written as 2024/03/01, and "=cmd" stays
        // as it is.
        QCOMPARE(LabTrendText::Tsv(trend), QStringLiteral("検査実施日\t\t2024/01/01\t2024/03/01\r\n"
                                                          "検査医療機関\t\tさくら内科, 本院\t\r\n"
                                                          "\r\n"
                                                          "項目\t単位\t2024/01/01\t2024/03/01\r\n"
                                                          "HbA1c\t%\t6.9 H\t6.4\r\n"
                                                          "=cmd\t\t\t-1\r\n"
                                                          "CRP\tmg/dL\t<0.1\t\r\n"));
        // Where it differs from the tab-separated text: the byte order mark lets a spreadsheet see
        // UTF-8, the comma forces quotes around the institution, and an apostrophe keeps "=cmd"
        // from being run as a formula. The value -1 gets no apostrophe and stays a number.
        QCOMPARE(LabTrendText::Csv(trend),
                 QByteArray("\xEF\xBB\xBF") +
                     QStringLiteral("検査実施日,,2024/01/01,2024/03/01\r\n"
                                    "検査医療機関,,\"さくら内科, 本院\",\r\n"
                                    "\r\n"
                                    "項目,単位,2024/01/01,2024/03/01\r\n"
                                    "HbA1c,%,6.9 H,6.4\r\n"
                                    "'=cmd,,,-1\r\n"
                                    "CRP,mg/dL,<0.1,\r\n")
                         .toUtf8());
        // A trend without reports gives no text at all, not a header alone.
        QCOMPARE(LabTrendText::Tsv(TLabTrend{}), QString());
    }
};

// No window is needed, but an application object is: the loader's signal travels through its event
// loop.
QTEST_GUILESS_MAIN(TestLabTrend)
#include "tst_labtrend.moc"
