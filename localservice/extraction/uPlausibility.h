#pragma once
// Whether a value read from a report can be handed on as the printed one. A wrong number in a
// patient's chart is worse than a gap, so a value that is not sure gives no value at all.
#include <QString>

#include <optional>

#include "extraction/uCatalog.h"

struct TValueVerdict {
    enum class TKind {
        Stands,   // the value as read
        Restored, // a lost decimal point put back: Value holds the value as printed
        Unsure,   // no value
    };
    TKind Kind = TKind::Stands;
    QString Value;
};

// AValue as read (a comparator and thousands separators allowed), AUnit and AReference as the
// report prints them ("0.46-0.79", "≦60", empty when unread), and the digits of the reference
// range as the line printed them even when it could not be read whole ("(3.G-4.8)"): what the
// layout shows of the test's decimals.
// AFlag is the flag read for the value ("H", "L" or empty); AFlagsLeadValues says that the
// report prints its flags before the values ("H 262").
TValueVerdict CheckValue(const TExtractItem& AItem, const QString& AValue, const QString& AUnit,
                         const QString& AReference, int ALayoutDecimals,
                         const QString& AFlag = QString(), bool AFlagsLeadValues = false);

// Whether AReference bears out a flag read run into the value before it ("H262"): it has a
// bound on the flag's side, and an L value is at least half the lower end. A leading 1 read
// as L makes "12.5" beside 13.7-16.8 "L2.5", which every L agrees with.
bool JoinedFlagBorneOut(const QString& AFlag, const QString& AValue, const QString& AReference);

// Whether AValue, a row's lone result where the header names several, may be two of them whose
// column gap was lost: a whole number that splits into two results both near the range
// AReference prints ("4852" beside 10-42 is 48 and 52; near the range itself, only into two of
// two digits each), or one without a range to tell by.
bool CouldBeTwoResultsRunTogether(const QString& AValue, const QString& AReference);
