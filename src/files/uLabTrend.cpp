/*
 * Joins one patient's lab tables into a grid of tests by reports. Read splits a value into its
 * text, number and mark; ReadAll can do so ahead of time, and Build then moves those readings into
 * the cells. Build sorts the reports by date first, because the position of a report is the column
 * index in each test's Cells, then fills the rows and finally orders the tests. The TLabTest
 * methods rely on that column order and on the unit index stored in each cell.
 */
#include "files/uLabTrend.h"

#include "common/uTextRules.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <string>

// Values in different units share no scale, so one change of unit rules the test out; otherwise a
// single numeric reading is enough.
bool TLabTest::Plottable() const {
    return !UnitsVary && std::any_of(Cells.begin(), Cells.end(), [](const TLabCell& ACell) {
        return ACell.Present && ACell.Reading.IsNumber;
    });
}

QString TLabTest::CellUnits(qsizetype AReport) const {
    // AReport must be a valid column: at() does not accept an index outside the list.
    const TLabCell& cell = Cells.at(AReport);
    return cell.Present ? UnitForms.value(cell.Unit) : QString();
}

QString TLabTest::CellText(qsizetype AReport) const {
    const TLabCell& cell = Cells.at(AReport);
    if (!cell.Present)
        return {};
    const QString units = CellUnits(AReport);
    // Units go beside the value only when they differ between reports.
    if (UnitsVary && !units.isEmpty())
        return cell.Reading.Text + u' ' + units;
    return cell.Reading.Text;
}

qsizetype TLabTest::LatestReport() const {
    // Columns run from oldest to newest, so the first hit from the end is the latest report with
    // this test. -1 means that no cell is present.
    for (qsizetype i = Cells.size() - 1; i >= 0; --i) {
        if (Cells.at(i).Present)
            return i;
    }
    return -1;
}

namespace LabTrend {

namespace {

bool IsAsciiDigit(QChar AChar) {
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

// A decimal number: an optional sign, digits (grouped by three with "," or not), an
// optional fraction; ".5" too. Anything else ("<0.1", "1.2.3", "1,23") is not a number.
// Written out rather than matched with a pattern: it runs for every value of every report.
bool ReadNumber(const QString& AText, double& ANumber) {
    const QString text = TextRules::AsciiNumberForms(AText);
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && IsAsciiDigit(text[i]))
        ++i;
    qsizetype intDigits = i - intStart;
    bool grouped = false;
    // A group needs exactly three digits after its comma. "1,234,567" moves i from 1 to 5 to 9;
    // "1,23" and "1,2345" form no group and are refused.
    if (i < n && text[i] == u',' && intDigits >= 1 && intDigits <= 3) {
        while (i + 3 < n && text[i] == u',' && IsAsciiDigit(text[i + 1]) &&
               IsAsciiDigit(text[i + 2]) && IsAsciiDigit(text[i + 3]) &&
               (i + 4 == n || !IsAsciiDigit(text[i + 4]))) {
            i += 4;
            grouped = true;
        }
        if (!grouped)
            return false;
        // Includes the commas from here on; it is only compared with zero below.
        intDigits = i - intStart;
    }
    qsizetype fractionDigits = 0;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            ++i;
            ++fractionDigits;
        }
        // "12." is a number as written by hand; "." alone is not, nor "1,234." .
        if (intDigits == 0 && fractionDigits == 0)
            return false;
        if (grouped && fractionDigits == 0)
            return false;
    }
    // Refuses leftovers, as in "1.2.3" or "1,234,56", and a sign standing alone.
    if (i != n || intDigits + fractionDigits == 0)
        return false;
    // Only ASCII sign, digits, commas and a point are left: parsed as bytes, without the
    // copies and the locale of QString::toDouble.
    std::string ascii;
    ascii.reserve(std::size_t(n));
    for (const QChar c : text) {
        if (c != u',' && c != u'+') // a plus can only lead, as checked above
            ascii += char(c.unicode());
    }
    // from_chars takes no leading plus, which is why it was left out above. A value beyond the
    // range of double comes back as an error and so counts as no number.
    const char* const end = ascii.data() + ascii.size();
    const auto [last, error] = std::from_chars(ascii.data(), end, ANumber);
    return error == std::errc() && last == end;
}

// Capitals only, in ASCII or full width: a small "h" is no mark.
TLabMark MarkOf(QChar AChar) {
    switch (AChar.unicode()) {
    case u'H':
    case u'Ｈ':
        return TLabMark::High;
    case u'L':
    case u'Ｌ':
        return TLabMark::Low;
    case u'*':
    case u'＊':
        return TLabMark::Attention;
    default:
        return TLabMark::None;
    }
}

bool IsBlank(QChar AChar) {
    // Takes the ideographic space U+3000 too, which TextRules::Trim and the table reader leave in
    // place.
    return AChar.unicode() <= 0x20 || AChar.unicode() == 0x3000;
}

// AText itself, shared, when there is nothing to trim: most values have nothing.
QString TrimBlanks(const QString& AText) {
    qsizetype from = 0, to = AText.size();
    while (from < to && IsBlank(AText.at(from)))
        ++from;
    while (to > from && IsBlank(AText.at(to - 1)))
        --to;
    return from == 0 && to == AText.size() ? AText : AText.sliced(from, to - from);
}

} // namespace

// Text keeps the mark for display, while the number is read without it: "140 H" gives the text
// "140 H", the number 140 and High. "<0.1 L" gets its mark thanks to the blank, yet is no number.
TLabReading Read(const QString& AValue) {
    TLabReading reading;
    reading.Text = TrimBlanks(AValue);
    const QString& text = reading.Text;
    QString number = text;
    // A single character is the value itself, so a lone "H" is not taken as a mark.
    if (text.size() >= 2) {
        const TLabMark mark = MarkOf(text.back());
        const QString rest = TrimBlanks(text.first(text.size() - 1));
        double value = 0;
        // A letter glued to a word is part of it ("mmol/L"): only a mark after a number,
        // or after a blank, counts.
        if (mark != TLabMark::None && !rest.isEmpty() &&
            (ReadNumber(rest, value) || IsBlank(text.at(text.size() - 2)))) {
            reading.Mark = mark;
            number = rest;
        }
    }
    reading.IsNumber = ReadNumber(number, reading.Number);
    return reading;
}

// Readings run parallel to Table.Rows by index. Call it again after changing the rows: Build
// compares only the two counts before it uses them.
void ReadAll(TLabTableSource& ASource) {
    ASource.Readings.clear();
    ASource.Readings.reserve(ASource.Table.Rows.size());
    for (const TLabTableRow& row : ASource.Table.Rows)
        ASource.Readings.append(Read(row.Value));
}

QString DateText(const TLabReport& AReport) {
    // The slashes are fixed here and do not follow the regional settings.
    return AReport.Date.isValid() ? AReport.Date.toString(QStringLiteral("yyyy/MM/dd"))
                                  : QStringLiteral("日付不明");
}

QString MarkLetter(TLabMark AMark) {
    switch (AMark) {
    case TLabMark::High:
        return QStringLiteral("H");
    case TLabMark::Low:
        return QStringLiteral("L");
    case TLabMark::Attention:
        return QStringLiteral("*");
    case TLabMark::None:
        break;
    }
    return {};
}

QString MarkWords(TLabMark AMark) {
    switch (AMark) {
    case TLabMark::High:
        return QStringLiteral("高値 (H)");
    case TLabMark::Low:
        return QStringLiteral("低値 (L)");
    case TLabMark::Attention:
        return QStringLiteral("要注意 (*)");
    case TLabMark::None:
        break;
    }
    return {};
}

TLabTrend Build(const QString& APatientId, QList<TLabTableSource> ATables,
                const QStringList& AItemOrder) {
    TLabTrend trend;
    trend.PatientId = APatientId;
    struct TDated {
        TLabReport Report;
        // Points into ATables, which must not be resized or replaced while dated is in use.
        TLabTableSource* Source;
    };
    std::vector<TDated> dated;
    dated.reserve(std::size_t(ATables.size()));
    // ATables is this function's own: its readings are moved into the cells, not copied.
    for (TLabTableSource& source : ATables) {
        TLabReport report;
        report.Path = source.Path;
        report.FileName = source.FileName;
        report.ExamDate = source.Table.ExamDate;
        report.Institution = source.Table.Institution;
        // The exam date written in the table comes first; the stamp in the file name is used only
        // when that cannot be read.
        report.Date = LabTableFile::DateOf(source.Table.ExamDate);
        if (!report.Date.isValid()) {
            report.Date = LabTableFile::StampDateOf(source.FileName);
            report.DateFromName = true;
        }
        dated.push_back({std::move(report), &source});
    }
    // A report without any date goes first, where it cannot pass for the latest.
    std::stable_sort(dated.begin(), dated.end(), [](const TDated& A, const TDated& B) {
        if (A.Report.Date != B.Report.Date)
            return A.Report.Date < B.Report.Date;
        // File name and then path settle equal dates, so the columns do not depend on the order in
        // which the tables were passed.
        if (A.Report.FileName != B.Report.FileName)
            return A.Report.FileName < B.Report.FileName;
        return A.Report.Path < B.Report.Path;
    });

    // The number of columns is settled before any row is made, so each test gets all its cells at
    // once.
    const qsizetype columns = qsizetype(dated.size());
    // Holds row indexes, not references, since appending to Tests may move its elements.
    QHash<QString, qsizetype> rowOf;
    trend.Reports.reserve(columns);
    for (qsizetype c = 0; c < columns; ++c) {
        trend.Reports.append(std::move(dated[std::size_t(c)].Report));
        TLabTableSource& source = *dated[std::size_t(c)].Source;
        // Without a reading for each row, the values are read on the spot instead.
        const bool haveReadings = source.Readings.size() == source.Table.Rows.size();
        for (qsizetype r = 0; r < source.Table.Rows.size(); ++r) {
            const TLabTableRow& row = source.Table.Rows.at(r);
            auto it = rowOf.find(row.Name);
            if (it == rowOf.end()) {
                // The size before the append is the index the new test will have.
                it = rowOf.insert(row.Name, trend.Tests.size());
                TLabTest test;
                test.Name = row.Name;
                test.Units = row.Units;
                test.UnitForms.append(row.Units);
                // A report that lacks this test leaves its cell at the default.
                test.Cells.resize(columns);
                trend.Tests.append(std::move(test));
            }
            TLabTest& test = trend.Tests[*it];
            TLabCell& cell = test.Cells[c];
            cell.Present = true;
            cell.Reading = haveReadings ? std::move(source.Readings[r]) : Read(row.Value);
            // Nearly always the last unit added, most tests having only one; a few units at
            // most per test.
            qsizetype unit = test.UnitForms.size() - 1;
            if (test.UnitForms.at(unit) != row.Units) {
                unit = test.UnitForms.indexOf(row.Units);
                if (unit < 0) {
                    unit = test.UnitForms.size();
                    test.UnitForms.append(row.Units);
                    test.UnitsVary = true;
                }
            }
            cell.Unit = quint32(unit);
        }
    }
    // Units holds the first report's text until now; with several units no single one may stand
    // for the test. The cells still find theirs in UnitForms.
    for (TLabTest& test : trend.Tests) {
        if (test.UnitsVary)
            test.Units.clear();
    }

    QHash<QString, qsizetype> itemRank;
    // Names are matched trimmed and ASCII-folded. An item listed twice takes its later position,
    // as insert replaces the earlier one.
    for (qsizetype i = 0; i < AItemOrder.size(); ++i)
        itemRank.insert(TextRules::AsciiLower(TextRules::Trim(AItemOrder[i])), i);
    struct TKey {
        qsizetype Rank;
        QString Folded;
        QString Name;
    };
    std::vector<std::pair<TKey, qsizetype>> keys;
    for (qsizetype i = 0; i < trend.Tests.size(); ++i) {
        const QString folded = TextRules::AsciiLower(trend.Tests[i].Name);
        // Tests not in the list get the rank after its end: with three items listed they have rank
        // 3 and follow ranks 0 to 2, sorted by name.
        keys.push_back(
            {{itemRank.value(folded, AItemOrder.size()), folded, trend.Tests[i].Name}, i});
    }
    std::sort(keys.begin(), keys.end(), [](const auto& A, const auto& B) {
        if (A.first.Rank != B.first.Rank)
            return A.first.Rank < B.first.Rank;
        if (A.first.Folded != B.first.Folded)
            return A.first.Folded < B.first.Folded;
        // "Hb" and "HB" are separate tests with the same rank and folded name. The exact name,
        // unique per test, decides between them, so no ties remain for the unstable sort.
        return A.first.Name < B.first.Name;
    });
    QList<TLabTest> ordered;
    ordered.reserve(trend.Tests.size());
    // Each index appears once, so each test is moved out once.
    for (const auto& key : keys)
        ordered.append(std::move(trend.Tests[key.second]));
    trend.Tests = std::move(ordered);
    return trend;
}

} // namespace LabTrend
