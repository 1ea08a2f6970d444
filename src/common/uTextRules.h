#pragma once
#include <QString>

// The program's text rules, written once: trimming removes characters at or below
// U+0020 (the ideographic space U+3000 stays), and case folding touches only A to Z.
namespace TextRules {

QString Trim(const QString& AText);
QString AsciiLower(const QString& AText);
bool SameTextAscii(const QString& A, const QString& B);
// Full-width digits and the full-width forms of . , / - + (and the minus sign) as ASCII: how
// numbers and dates typed on a Japanese keyboard are read.
QString AsciiNumberForms(const QString& AText);

} // namespace TextRules
