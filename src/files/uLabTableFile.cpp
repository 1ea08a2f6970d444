/*
 * Reads a saved lab table back and turns its date texts into dates. Parse decodes the bytes, takes
 * the two information lines above the header, then goes over the test lines twice: first to
 * collect and count them, then to keep the tests named once. What is passed over is noted, and it
 * fails only when no usable row remains or the text or header cannot be read. The date functions
 * are separate: StampDateOf finds the digits in a file name and leaves their check to DateOf.
 */
#include "files/uLabTableFile.h"

#include "common/uTextRules.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace LabTableFile {

namespace {

const QString ExamDateKey = QStringLiteral("検査実施日");
const QString InstitutionKey = QStringLiteral("検査医療機関");
const QString HeaderLine = QStringLiteral("項目\t検査値\t単位");

// TextRules::Trim on a view: characters at or below U+0020 off both ends.
QStringView TrimView(QStringView AText) {
    while (!AText.isEmpty() && AText.front().unicode() <= 0x20)
        AText = AText.sliced(1);
    while (!AText.isEmpty() && AText.back().unicode() <= 0x20)
        AText.chop(1);
    return AText;
}

// ALine counts from 0, the text shown to the user from 1.
QString LineRef(qsizetype ALine) {
    return QString::number(ALine + 1) + QStringLiteral("行目");
}

} // namespace

// On failure ATable may still hold the exam date, institution and notes read so far, but no rows.
bool Parse(const QByteArray& ABytes, TLabTableFile& ATable, QString& AError) {
    ATable = {};
    AError.clear();
    QByteArrayView bytes(ABytes);
    // A leading UTF-8 byte order mark is dropped, so that the first line begins with its key.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes an incomplete character at the end an error, where a stateful decoder would
    // wait for more bytes; a file cut inside a character is thus noticed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        AError = QStringLiteral("UTF-8の文字として読めません");
        return false;
    }
    // Views into the text: a table's lines and fields cost no copies until they are kept.
    QList<QStringView> lines = QStringView(text).split(u'\n');
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    qsizetype header = -1;
    // The search stops at the header, so these keys have no meaning below it. If a key is repeated
    // above it, the last line counts.
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        const QStringView line = lines.at(i);
        // Compared whole and untrimmed: an extra column or blank makes it no header.
        if (line == HeaderLine)
            header = i;
        else if (line.startsWith(ExamDateKey) && line.sliced(ExamDateKey.size()).startsWith(u'\t'))
            ATable.ExamDate = TrimView(line.sliced(ExamDateKey.size() + 1)).toString();
        else if (line.startsWith(InstitutionKey) &&
                 line.sliced(InstitutionKey.size()).startsWith(u'\t'))
            ATable.Institution = TrimView(line.sliced(InstitutionKey.size() + 1)).toString();
    }
    if (header < 0) {
        AError = QStringLiteral("見出し行（項目・検査値・単位）がありません");
        return false;
    }
    // Which value of a test named twice is the right one cannot be told: neither is taken.
    QHash<QString, int> seen;
    QList<TLabTableRow> rows;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        if (TrimView(line).isEmpty())
            continue;
        // The untrimmed line is split, since trimming takes tabs too: "Na, tab, 140, tab" has an
        // empty third field and would lose its units column.
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() != 3) {
            ATable.Notes << LineRef(i) + QStringLiteral("：列が3つではありません（") +
                                QString::number(fields.size()) +
                                QStringLiteral("列）。この行は読み飛ばしました");
            continue;
        }
        TLabTableRow row{TrimView(fields[0]).toString(), TrimView(fields[1]).toString(),
                         TrimView(fields[2]).toString()};
        if (row.Name.isEmpty() || row.Value.isEmpty()) {
            ATable.Notes << LineRef(i) + QStringLiteral(
                                             "：項目名か検査値が空です。この行は読み飛ばしました");
            continue;
        }
        // Counts only complete rows, by exact trimmed name. A second line for the same test with
        // an empty value therefore does not rule out the first.
        ++seen[row.Name];
        rows.append(std::move(row));
    }
    // A second pass is needed because a repeat may stand anywhere further down; the rows kept stay
    // in file order.
    for (TLabTableRow& row : rows) {
        const int count = seen.value(row.Name);
        if (count == 1)
            ATable.Rows.append(std::move(row));
        else if (count > 1) {
            ATable.Notes << QStringLiteral("「%1」が%2回あります。どの値か決められないため読み"
                                           "飛ばしました")
                                .arg(row.Name)
                                .arg(count);
            seen[row.Name] = 0; // noted once
        }
    }
    if (ATable.Rows.isEmpty()) {
        AError = ATable.Notes.isEmpty()
                     ? QStringLiteral("検査値の行がありません")
                     : QStringLiteral("読める検査値の行がありません（") +
                           ATable.Notes.join(QStringLiteral("／")) + QStringLiteral("）");
        return false;
    }
    return true;
}

namespace {

bool IsDigit(QChar AChar) {
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

// The number of up to AMax digits at AAt; -1 when there is none.
int DigitsAt(QStringView AText, qsizetype& AAt, int AMax) {
    // AAt moves past the digits read. Callers ask for at most 4 digits, so the value cannot
    // overflow.
    int value = 0, count = 0;
    while (AAt < AText.size() && count < AMax && IsDigit(AText[AAt])) {
        value = value * 10 + (AText[AAt].unicode() - u'0');
        ++AAt;
        ++count;
    }
    return count > 0 ? value : -1;
}

void SkipBlanks(QStringView AText, qsizetype& AAt) {
    while (AAt < AText.size() && AText[AAt].unicode() <= 0x20)
        ++AAt;
}

// A separator after the year (ADay false) or the month (ADay true).
bool SeparatorAt(QStringView AText, qsizetype& AAt, bool ADay) {
    // AAt may have moved over blanks even when the result is false; DateOf gives up then.
    SkipBlanks(AText, AAt);
    if (AAt >= AText.size())
        return false;
    const QChar c = AText[AAt];
    if (c == u'-' || c == u'/' || c == u'.' || c == (ADay ? u'月' : u'年')) {
        ++AAt;
        SkipBlanks(AText, AAt);
        return true;
    }
    return false;
}

} // namespace

// Written out rather than matched with a pattern: it runs for every report read.
QDate DateOf(const QString& AText) {
    const QString ascii = TextRules::AsciiNumberForms(AText);
    const QStringView text = TrimView(ascii);
    qsizetype at = 0;
    const int year = DigitsAt(text, at, 4);
    // The year needs exactly four digits: "24/5/1" stops at 2 and is refused.
    if (at != 4)
        return {};
    // "2024/5/1" is eight characters long too, so the fifth one decides whether this is the form
    // without separators.
    if (text.size() == 8 && IsDigit(text[4])) {
        // The declarators are evaluated left to right, month before day: "20240501" gives 5, then
        // 1.
        const int month = DigitsAt(text, at, 2), day = DigitsAt(text, at, 2);
        return at == 8 ? QDate(year, month, day) : QDate();
    }
    if (!SeparatorAt(text, at, false))
        return {};
    const int month = DigitsAt(text, at, 2);
    if (month < 0 || !SeparatorAt(text, at, true))
        return {};
    const int day = DigitsAt(text, at, 2);
    if (day < 0)
        return {};
    // For "2024年5月1日" only the closing 日 is left here. Anything beyond it, such as a time of day,
    // makes the date invalid, as QDate does for a month 13.
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == u'日')
        ++at;
    return at == text.size() ? QDate(year, month, day) : QDate();
}

QDate StampDateOf(const QString& AFileName) {
    // Compiled once and kept. The first match in the name is used.
    static const QRegularExpression stamp(QStringLiteral("_([0-9]{8})_[0-9]{6}"));
    const QRegularExpressionMatch m = stamp.match(AFileName);
    return m.hasMatch() ? DateOf(m.captured(1)) : QDate();
}

} // namespace LabTableFile
