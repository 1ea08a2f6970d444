#include "extraction/uPlausibility.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// What a test can measure in a living patient, generously, in the units Japanese reports print.
// Only a value outside these is doubted; inside them the printed number stands.
struct TLimits {
    const char* Test;
    const char* Units;  // comma-separated, folded as FoldUnit does
    bool UnitByDefault; // whether an unread unit is this one (Japanese reports almost always)
    double Low, High;
};

constexpr TLimits kLimits[] = {
    {"AST", "u/l,iu/l", true, 0, 30000},
    {"ALT", "u/l,iu/l", true, 0, 30000},
    {"γ-GTP", "u/l,iu/l", true, 0, 10000},
    {"ALP", "u/l,iu/l", true, 0, 20000},
    {"LD", "u/l,iu/l", true, 0, 50000},
    {"CK", "u/l,iu/l", true, 0, 500000},
    {"アミラーゼ", "u/l,iu/l", true, 0, 20000},
    {"コリンエステラーゼ", "u/l,iu/l", true, 0, 2000},
    {"総ビリルビン", "mg/dl", true, 0, 60},
    {"直接ビリルビン", "mg/dl", true, 0, 50},
    {"総蛋白", "g/dl", true, 1.5, 15},
    {"アルブミン", "g/dl", true, 0.5, 7},
    {"尿素窒素", "mg/dl", true, 0.5, 300},
    {"Cr", "mg/dl", true, 0.05, 30},
    {"eGFR", "ml/min/1.73m2,ml/分/1.73m2", true, 0.5, 300},
    {"尿酸", "mg/dl", true, 0.2, 30},
    {"ナトリウム", "meq/l,mmol/l", true, 80, 220},
    {"カリウム", "meq/l,mmol/l", true, 1, 15},
    {"クロール", "meq/l,mmol/l", true, 50, 180},
    {"カルシウム", "mg/dl", true, 2, 25},
    {"総コレステロール", "mg/dl", true, 20, 2000},
    {"LDL-C", "mg/dl", true, 2, 1500},
    {"HDL-C", "mg/dl", true, 2, 300},
    {"TG", "mg/dl", true, 5, 20000},
    {"BS", "mg/dl", true, 5, 3000},
    {"HbA1c", "%", true, 2, 25},
    {"CRP", "mg/dl", true, 0, 80},
    {"白血球数", "/μl", false, 100, 1000000},
    {"白血球数", "103/μl,千/μl", false, 0.1, 1000},
    {"白血球数", "102/μl,百/μl", false, 1, 10000},
    {"赤血球数", "万/μl,104/μl", false, 50, 1000},
    {"赤血球数", "106/μl", false, 0.5, 10},
    {"ヘモグロビン", "g/dl", true, 2, 25},
    {"ヘマトクリット", "%", true, 5, 75},
    {"血小板数", "万/μl,104/μl", false, 0.1, 300},
    {"血小板数", "103/μl,千/μl", false, 1, 3000},
    {"血小板数", "/μl", false, 1000, 3000000},
    {"MCV", "fl", true, 40, 160},
    {"MCH", "pg", true, 10, 60},
    {"MCHC", "%,g/dl", true, 20, 45},
    {"TSH", "μiu/ml,μu/ml,miu/l", true, 0, 2000},
    {"FT4", "ng/dl", true, 0.05, 15},
    {"BNP", "pg/ml", true, 0, 100000},
    {"NT-proBNP", "pg/ml", true, 0, 1000000},
    {"PSA", "ng/ml", true, 0, 100000},
    {"CEA", "ng/ml", true, 0, 200000},
    {"CA19-9", "u/ml", true, 0, 5000000},
    {"フェリチン", "ng/ml", true, 0, 500000},
    {"血清鉄", "μg/dl", true, 0, 2000},
};

// "mg/dL", "mg/dl." and "ｍｇ／ｄＬ" alike; "10^3/μL", "×10³/uL" and "x103/µL" alike;
// "mL/min/1.73m²" and "mL/min/1.73mz" alike.
QString FoldUnit(const QString& AUnit) {
    static const QRegularExpression Marks(QStringLiteral(R"([\s×x*^]|[.,;:]+$)"));
    QString Unit = AUnit.normalized(QString::NormalizationForm_KC).toLower();
    Unit.replace(QChar(0x00B5), QChar(0x03BC)); // micro sign to mu
    Unit.replace(QStringLiteral("/ul"), QStringLiteral("/μl"));
    Unit.remove(Marks);
    // Per 1.73 m² of body surface, whatever its small 2 was read as ("1.73mz", "1.73m").
    static const QRegularExpression BodySurface(QStringLiteral(R"(1\.73m\S?$)"));
    return Unit.replace(BodySurface, QStringLiteral("1.73m2"));
}

// A folded unit that is a count per power of ten with its caret and "/μL" misread or lost
// ("10°6hl", "106l"), as that count's unit; empty for any other.
QString PowerOfTenUnit(const QString& AFolded) {
    static const QRegularExpression PowerOfTen(QStringLiteral(R"(^10[^\w/]?([2-6])\D*$)"));
    const auto M = PowerOfTen.match(AFolded);
    return M.hasMatch() ? QStringLiteral("10") + M.captured(1) + QStringLiteral("/μl") : QString();
}

// Whether a folded unit is one of AUnits with a single character misread ("gidl" for "g/dl").
// A character left out or added is not: "g/l" is a unit of its own.
bool OneCharacterOff(const QString& AFolded, const QStringList& AUnits) {
    return std::any_of(AUnits.begin(), AUnits.end(), [&](const QString& AUnit) {
        if (AUnit.size() != AFolded.size() || AUnit.size() < 3) {
            return false;
        }
        qsizetype Differences = 0;
        for (qsizetype i = 0; i < AUnit.size(); ++i) {
            Differences += AUnit[i] != AFolded[i] ? 1 : 0;
        }
        return Differences == 1;
    });
}

// A test the table knows, and whether AUnit is one it is printed in: the limits for that unit;
// the test's usual unit when none was read; none when the test is not in the table.
struct TUnitLimits {
    bool KnownTest = false;
    const TLimits* Limits = nullptr; // null with a known test: a unit it is never printed in
    // No unit read, for a test printed in several: the limits in each of them.
    std::vector<const TLimits*> Alternatives;
    // A unit never printed that is one of the test's misread: a power of ten ("10°6hL") or
    // one character off ("gidL"), the limits of each unit it may be. They only ever refuse a
    // value that none allows: a misread unit tells too little to let one through.
    std::vector<const TLimits*> Misread;
};

// The catalogue's name of the test an item stands for, by the item's name, else by a catalogue
// name among its aliases: an account's "クレアチニン" is Cr. Empty for a test it does not hold.
QString CatalogTestOf(const TExtractItem& AItem) {
    static const QHash<QString, QString> kTestOf = [] {
        QHash<QString, QString> Map;
        for (const TExtractItem& Item : CatalogItems()) {
            const QString Name = QString::fromStdString(Item.Name);
            Map.insert(Name, Name);
            for (const std::string& Alias : Item.Aliases) {
                Map.insert(QString::fromStdString(Alias), Name);
            }
        }
        return Map;
    }();
    QString Test = kTestOf.value(QString::fromStdString(AItem.Name));
    for (size_t i = 0; Test.isEmpty() && i < AItem.Aliases.size(); ++i) {
        Test = kTestOf.value(QString::fromStdString(AItem.Aliases[i]));
    }
    return Test;
}

// A test measured as a number: one the table of limits holds.
bool IsMeasured(const QString& ATest) {
    return std::any_of(std::begin(kLimits), std::end(kLimits),
                       [&](const TLimits& L) { return ATest == QString::fromUtf8(L.Test); });
}

// A dipstick test, which reports print as "(-)", "(+)" or "(2+)".
bool IsDipstick(const QString& ATest) {
    return ATest == QStringLiteral("尿蛋白") || ATest == QStringLiteral("尿糖");
}

TUnitLimits LimitsFor(const QString& ATest, const QString& AUnit) {
    TUnitLimits Found;
    const QString Unit = FoldUnit(AUnit);
    const QString Power = PowerOfTenUnit(Unit);
    for (const TLimits& Limits : kLimits) {
        if (ATest != QString::fromUtf8(Limits.Test)) {
            continue;
        }
        Found.KnownTest = true;
        const QStringList Units = QString::fromUtf8(Limits.Units).split(u',');
        if (Unit.isEmpty() ? Limits.UnitByDefault : Units.contains(Unit)) {
            Found.Limits = &Limits;
            break;
        }
        if (Unit.isEmpty()) {
            Found.Alternatives.push_back(&Limits);
        } else if ((!Power.isEmpty() && Units.contains(Power)) || OneCharacterOff(Unit, Units)) {
            Found.Misread.push_back(&Limits);
        }
    }
    if (Found.Limits != nullptr) {
        Found.Alternatives.clear();
        Found.Misread.clear();
    }
    // Nothing to judge by when no unit was read and the test has several.
    Found.KnownTest = Found.KnownTest && !(Unit.isEmpty() && Found.Limits == nullptr);
    return Found;
}

struct TBounds {
    double Low = 0, High = 0; // 0: not printed
    bool HasSeparators = false;
};

// "0.46-0.79", "≦60", "0.14以下", "<0.3", "3,300-8,600".
TBounds BoundsOf(const QString& AReference) {
    static const QRegularExpression Number(QStringLiteral(R"(\d[\d,]*(?:\.\d+)?)"));
    TBounds B;
    B.HasSeparators = AReference.contains(u',');
    std::vector<double> Numbers;
    for (auto It = Number.globalMatch(AReference); It.hasNext();) {
        Numbers.push_back(It.next().captured().remove(u',').toDouble());
    }
    if (Numbers.size() == 2) {
        B.Low = Numbers[0];
        B.High = Numbers[1];
    } else if (Numbers.size() == 1) {
        static const QRegularExpression LowerLimit(QStringLiteral("[>≧≥]|以上"));
        const bool Lower = AReference.contains(LowerLimit);
        (Lower ? B.Low : B.High) = Numbers[0];
    }
    return B;
}

// Orders of magnitude from what the report itself prints as normal: a CRP of 40 beside 0.14
// happens, one of 400 does not; a value three hundred times below its range's lower end is a
// separator or a digit read wrongly.
bool AgreesWithRange(double AValue, const TBounds& ABounds) {
    if (ABounds.High > 0 && AValue > 1000 * ABounds.High) {
        return false;
    }
    return !(ABounds.Low > 0 && AValue * 300 < ABounds.Low);
}

// Within three times of the printed range on either side; nothing printed bears out nothing.
bool NearRange(double AValue, const TBounds& ABounds) {
    if (ABounds.Low <= 0 && ABounds.High <= 0) {
        return false;
    }
    return !(ABounds.High > 0 && AValue > 3 * ABounds.High) &&
           !(ABounds.Low > 0 && AValue * 3 < ABounds.Low);
}

// H is above the range, L below it: at or inside the far end, or beyond the other, one of the
// three is misread.
bool FlagContradicts(const QString& AFlag, double AValue, const TBounds& ABounds) {
    if (AFlag == u'H') {
        return (ABounds.High > 0 && AValue <= ABounds.High) ||
               (ABounds.Low > 0 && AValue < ABounds.Low);
    }
    if (AFlag == u'L') {
        return (ABounds.Low > 0 && AValue >= ABounds.Low) ||
               (ABounds.High > 0 && AValue > ABounds.High);
    }
    return false;
}

bool Inside(const TLimits* ALimits, double AValue) {
    return ALimits == nullptr || (AValue >= ALimits->Low && AValue <= ALimits->High);
}

} // namespace

TValueVerdict CheckValue(const TExtractItem& AItem, const QString& AValue, const QString& AUnit,
                         const QString& AReference, int ALayoutDecimals, const QString& AFlag,
                         bool AFlagsLeadValues) {
    static const QRegularExpression Numeric(
        QStringLiteral(R"(^(?:<=|>=|[<>≦≧≤≥])?([+-]?)(\d[\d,]*(?:\.\d+)?)$)"));
    static const QRegularExpression PointForSeparator(QStringLiteral(R"(^\d{1,3}\.\d{3}$)"));
    static const QRegularExpression Whole(QStringLiteral(R"(^\d+$)"));
    const auto M = Numeric.match(AValue);
    const QString Test = CatalogTestOf(AItem);
    if (!M.hasMatch()) {
        // A qualitative result, "(-)" or "陰性". A bare sign where a number is measured is a
        // speck or a rule before the number ("- 5.9").
        static const QRegularExpression BareSign(QStringLiteral("^[-+±]$"));
        return BareSign.match(AValue).hasMatch() && IsMeasured(Test)
                   ? TValueVerdict{TValueVerdict::TKind::Unsure, {}}
                   : TValueVerdict{};
    }
    // A dipstick's "(-)" reads as "0" or "0)"; a number stands there only with the unit it is
    // measured in.
    if (IsDipstick(Test) && FoldUnit(AUnit) != QStringLiteral("mg/dl")) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    const QString Digits = M.captured(2);
    const double Value = QString(Digits).remove(u',').toDouble();
    const TBounds Bounds = BoundsOf(AReference);
    // On a report that prints its flags before the values, an L before a low value ("L 38")
    // reads as a leading 1 ("138"). Where no flag was read, the value is above its range and
    // the value without that 1 below it, either may have been printed.
    if (AFlagsLeadValues && AValue == Digits && AFlag.isEmpty() && Bounds.Low > 0 &&
        Bounds.High > 0 && Value > Bounds.High && Whole.match(Digits).hasMatch() &&
        Digits.size() >= 2 && Digits.startsWith(u'1') && Digits.sliced(1).toDouble() < Bounds.Low) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    const TUnitLimits UnitLimits = LimitsFor(Test, AUnit);
    // A unit the test is never printed in is a misread one ("4 maxt" for "45 mg/dL") or a
    // foreign one: the digits beside it stand only where the printed range bears them out.
    if (UnitLimits.KnownTest && UnitLimits.Limits == nullptr) {
        // "452" red cells in 10⁶/μL; albumin "42" in a g/dL read "gidL".
        if (!UnitLimits.Misread.empty() &&
            std::none_of(UnitLimits.Misread.begin(), UnitLimits.Misread.end(),
                         [&](const TLimits* A) { return Inside(A, Value); })) {
            return {TValueVerdict::TKind::Unsure, {}};
        }
        return NearRange(Value, Bounds) ? TValueVerdict{}
                                        : TValueVerdict{TValueVerdict::TKind::Unsure, {}};
    }
    const TLimits* Limits = UnitLimits.Limits;
    const auto AnyUnitAllows = [&](double AValue) {
        return std::any_of(UnitLimits.Alternatives.begin(), UnitLimits.Alternatives.end(),
                           [&](const TLimits* A) { return Inside(A, AValue); });
    };
    // With its unit unread, a value no unit of the test allows ("1398" red cells, in neither
    // 10⁴/μL nor 10⁶/μL) has a digit too many or a wrong one.
    if (!UnitLimits.Alternatives.empty() && !AnyUnitAllows(Value)) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    // "4.200" beside "3,300-8,600" is 4,200 with its comma read as a point. Unsure wherever
    // the thousands could be meant: the range prints them, or the test can measure them.
    if (PointForSeparator.match(Digits).hasMatch() &&
        (Bounds.HasSeparators || Bounds.High >= 1000 ||
         (Limits && (Value < Limits->Low || Inside(Limits, Value * 1000))) ||
         AnyUnitAllows(Value * 1000))) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    // A flag the value beside its own range contradicts: one of the three is misread ("4.0 L"
    // beside 4.1-5.1 read as "4.9 L" in a font whose zero reads as 9).
    if (FlagContradicts(AFlag, Value, Bounds)) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    const bool Exact = AValue.size() == Digits.size() + M.captured(1).size();
    // An arrow printed after a high value ("45↑") reads as a last 1 or 7 ("451"). Where no flag
    // was read and the value without that digit is high as well, either may have been printed.
    if (Exact && AFlag.isEmpty() && Bounds.High > 0 && Whole.match(Digits).hasMatch() &&
        Digits.size() >= 2 && (Digits.endsWith(u'1') || Digits.endsWith(u'7')) &&
        Digits.chopped(1).toDouble() > Bounds.High) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    // A test without limits of its own, "350" beside 0.0-35.0, a layout with decimals: put back,
    // the lost point makes a value inside the range; as read it is above. Either may be the
    // printed one. (A test with limits has its point put back below, where only one place
    // makes a possible value.)
    if (Limits == nullptr && Exact && M.captured(1).isEmpty() && Whole.match(Digits).hasMatch() &&
        ALayoutDecimals >= 1 && Digits.size() > ALayoutDecimals && Bounds.High > 0 &&
        Value > Bounds.High) {
        QString Printed = Digits;
        Printed.insert(Digits.size() - ALayoutDecimals, u'.');
        const double Candidate = Printed.toDouble();
        if (Candidate >= Bounds.Low && Candidate <= Bounds.High) {
            return {TValueVerdict::TKind::Unsure, {}};
        }
    }
    if (Inside(Limits, Value)) {
        if (!AgreesWithRange(Value, Bounds)) {
            return {TValueVerdict::TKind::Unsure, {}};
        }
        return {};
    }
    // Impossible as printed: a point lost in a test the layout prints with decimals is put
    // back, but only where no other place for it makes a possible value too. "58" for HbA1c
    // can only be 5.8; "112" for Cr may be 1.12 or 11.2, and so gives none.
    if (!Exact || !M.captured(1).isEmpty() || !Whole.match(Digits).hasMatch() ||
        ALayoutDecimals < 1 || Digits.size() <= ALayoutDecimals) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    QString Restored;
    for (qsizetype Decimals = 1; Decimals < Digits.size(); ++Decimals) {
        QString Printed = Digits;
        Printed.insert(Digits.size() - Decimals, u'.');
        if (Printed.startsWith(u'0') && !Printed.startsWith(QStringLiteral("0."))) {
            continue; // "01.2" was no number as printed
        }
        const double Candidate = Printed.toDouble();
        if (!Inside(Limits, Candidate) || !AgreesWithRange(Candidate, Bounds)) {
            continue;
        }
        if (!Restored.isEmpty() || Decimals != ALayoutDecimals) {
            return {TValueVerdict::TKind::Unsure, {}};
        }
        Restored = Printed;
    }
    if (Restored.isEmpty() || FlagContradicts(AFlag, Restored.toDouble(), Bounds)) {
        return {TValueVerdict::TKind::Unsure, {}};
    }
    return {TValueVerdict::TKind::Restored, Restored};
}

bool JoinedFlagBorneOut(const QString& AFlag, const QString& AValue, const QString& AReference) {
    const TBounds Bounds = BoundsOf(AReference);
    const double Value = QString(AValue).remove(u',').toDouble();
    if (AFlag == u'H') {
        return Bounds.High > 0;
    }
    return AFlag == u'L' && Bounds.Low > 0 && 2 * Value >= Bounds.Low;
}

bool CouldBeTwoResultsRunTogether(const QString& AValue, const QString& AReference) {
    static const QRegularExpression Whole(QStringLiteral(R"(^\d{2,}$)"));
    if (!Whole.match(AValue).hasMatch()) {
        return false; // a point, a sign, a bracket or a comparator: one result as printed
    }
    const TBounds Bounds = BoundsOf(AReference);
    if (Bounds.Low <= 0 && Bounds.High <= 0) {
        return true; // no range to tell by
    }
    const auto Result = [&](const QString& ADigits) {
        return (ADigits.size() == 1 || !ADigits.startsWith(u'0')) &&
               NearRange(ADigits.toDouble(), Bounds);
    };
    // A value near its range is taken for one unless it splits into two of two digits each:
    // a first visit's "48" beside 10-42 is no 4 and 8.
    const bool Near = NearRange(AValue.toDouble(), Bounds);
    for (qsizetype Cut = 1; Cut < AValue.size(); ++Cut) {
        const QString First = AValue.first(Cut), Second = AValue.sliced(Cut);
        if (Result(First) && Result(Second) &&
            (!Near || (First.size() >= 2 && Second.size() >= 2))) {
            return true;
        }
    }
    return false;
}
