#pragma once
// Characters that reports print, and readings give, in several forms that mean one thing.

// Hyphens, dashes and the minus sign, which print alike and all mean "-" in a report.
constexpr bool IsDashVariant(char32_t AChar) {
    return (AChar >= 0x2010 && AChar <= 0x2015) || AChar == 0x2212;
}
