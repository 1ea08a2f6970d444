/*
 * Folds and trims text by UTF-16 code unit, independent of the locale. The two mapping functions
 * read through a pointer taken from the argument and write to a shared copy, which detaches on its
 * first change, so the argument stays intact. They replace units one for one, so lengths and
 * positions are kept.
 */
#include "common/uTextRules.h"

namespace TextRules {

QString Trim(const QString& AText) {
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= 0x20)
        --last;
    return AText.mid(first, last - first);
}

QString AsciiLower(const QString& AText) {
    // Shared, not copied, unless a letter changes.
    QString result = AText;
    const QChar* const begin = AText.constData();
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = begin[i].unicode();
        if (c >= u'A' && c <= u'Z')
            result[i] = QChar(char16_t(c + (u'a' - u'A')));
    }
    return result;
}

bool SameTextAscii(const QString& A, const QString& B) {
    // Folding keeps the length, so unequal sizes settle the answer without it. Ä and ä stay
    // different.
    return A.size() == B.size() && AsciiLower(A) == AsciiLower(B);
}

namespace {

char16_t AsciiNumberForm(char16_t AChar) {
    if (AChar >= u'０' && AChar <= u'９')
        return char16_t(u'0' + (AChar - u'０'));
    switch (AChar) {
    case u'．':
        return u'.';
    case u'，':
        return u',';
    case u'／':
        return u'/';
    case u'－':
    // The minus sign U+2212 is a character of its own, apart from the full-width hyphen above.
    case u'−':
        return u'-';
    case u'＋':
        return u'+';
    default:
        return AChar;
    }
}

} // namespace

QString AsciiNumberForms(const QString& AText) {
    // Most text is already in ASCII forms: it is shared, not copied, unless a form changes.
    QString text = AText;
    const QChar* const begin = AText.constData();
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t form = AsciiNumberForm(begin[i].unicode());
        if (form != begin[i].unicode())
            text[i] = QChar(form);
    }
    return text;
}

} // namespace TextRules
