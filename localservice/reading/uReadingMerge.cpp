#include "reading/uReadingMerge.h"

#include "reading/uCharacterForms.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace {

// Boxes of the same line in two readings differ by a few pixels at the top and bottom. At the
// ends one copy may take in a speck of noise or the page's edge that another leaves out, so
// across the page the boxes need only mostly cover each other: a neighbouring line shares
// little height, half of a line read as two shares half the width.
constexpr double kSameLineHeight = 0.5;
constexpr double kSameLineWidth = 0.75;

// Intersection over union of two spans on one axis.
double SpanOverlap(int ALow1, int AHigh1, int ALow2, int AHigh2) {
    const long long Shared = std::min(AHigh1, AHigh2) - std::max(ALow1, ALow2);
    if (Shared <= 0) {
        return 0;
    }
    const long long Union = std::max(AHigh1, AHigh2) - std::min(ALow1, ALow2);
    return static_cast<double>(Shared) / static_cast<double>(Union);
}

// How well B stands for the same line as A: 0 when it does not.
double SameLineScore(const TLineReading& A, const TLineReading& B) {
    const double Height = SpanOverlap(A.Top, A.Bottom, B.Top, B.Bottom);
    const double Width = SpanOverlap(A.Left, A.Right, B.Left, B.Right);
    if (Height < kSameLineHeight || Width < kSameLineWidth) {
        return 0;
    }
    return Height * Width;
}

// A line as a string of characters, every run of blanks folded into one symbol: a single
// blank, or a column gap for two and more (which extraction reads as a field's end).
constexpr char32_t kColumnGap = U'\t';
// Aligning two readings takes a table of their lengths' product. Lines of a report stay far
// below this; a "line" of thousands of characters read from noise is not voted on.
constexpr size_t kMostAlignmentCells = 1'000'000;
// The share of the votes that settles a digit beyond doubt.
constexpr float kClearMajority = 0.65f;
// A decimal point lost from a field's value changes it tenfold or more, and blur or JPEG takes
// a point more easily than a digit: that it is not there must be nearly unanimous.
constexpr float kPointMajority = 0.8f;
// A date has no range or limits to check it by: readings that saw another digit in it ("11月"
// against "1月") leave it unsure even when they are outvoted. Below this share of the votes at
// a place, the other digits are a neighbouring line's, aligned there.
constexpr float kDissent = 0.15f;

// What the readings have at one place of the pivot, and their votes for each.
using TBallot = std::map<std::u32string, float>;

bool IsDigit(char32_t AChar) {
    return AChar >= U'0' && AChar <= U'9';
}

// Full-width digits and number marks as the ASCII ones they are, which extraction reads them
// as too: "２５" against "35" is a digit read two ways, not a letter against a digit.
char32_t NumberFormFolded(char32_t AChar) {
    if ((AChar >= U'０' && AChar <= U'９') || AChar == U'．' || AChar == U'，' || AChar == U'／') {
        return AChar - (U'０' - U'0');
    }
    return AChar;
}

// Where the engine's blanks between Japanese and full-width characters go (TidyReading).
bool IsWideForm(char32_t AChar) {
    return (AChar >= 0x3000 && AChar <= 0x9FFF) || (AChar >= 0xFF00 && AChar <= 0xFFEF);
}

std::u32string Symbols(const std::string& AText) {
    const std::u32string Text = QString::fromStdString(AText).toStdU32String();
    std::u32string Out;
    for (size_t i = 0; i < Text.size();) {
        if (Text[i] != U' ') {
            Out += NumberFormFolded(Text[i++]);
            continue;
        }
        size_t End = i;
        while (End < Text.size() && Text[End] == U' ') {
            ++End;
        }
        // The blank the engine put between full-width characters goes with the fold, as
        // TidyReading would have taken it: "２ ５" is one number.
        const bool Folded = End - i == 1 && i > 0 && End < Text.size() && IsWideForm(Text[i - 1]) &&
                            IsWideForm(Text[End]) &&
                            (NumberFormFolded(Text[i - 1]) != Text[i - 1] ||
                             NumberFormFolded(Text[End]) != Text[End]);
        if (!Folded) {
            Out += End - i > 1 ? kColumnGap : U' ';
        }
        i = End;
    }
    return Out;
}

std::string Utf8(const std::u32string& ASymbols) {
    std::u32string Text;
    for (const char32_t C : ASymbols) {
        if (C == kColumnGap) {
            Text += U"    ";
        } else {
            Text += C;
        }
    }
    return QString::fromStdU32String(Text).toStdString();
}

// A letter that the engine reads for a digit, standing in a field that is otherwise a number
// ("12S", "S.8"), gives way to a digit that other readings saw at that place with at least a
// quarter of its votes (one stray reading does not make "B12" 812): a value is worth more than
// a letter that no item name or unit puts there.
// Strokes (l, I, |, ], !) only inside a number: at its edge a stroke may be a table rule, and
// "35|" must not become 351. Without such a reading the letter stays, and extraction refuses
// the field rather than taking a number cut short.
void PreferDigitsInNumbers(std::u32string& AOut, const std::vector<size_t>& APivotColumn,
                           const std::vector<TBallot>& AAt) {
    const auto IsBlankSymbol = [](char32_t C) { return C == U' ' || C == kColumnGap; };
    static const std::u32string Letters = U"SOBZ";
    static const std::u32string Strokes = U"lI|]!";
    for (size_t i = 0; i < AOut.size(); ++i) {
        const bool Letter = Letters.find(AOut[i]) != std::u32string::npos;
        const bool Stroke = Strokes.find(AOut[i]) != std::u32string::npos;
        if ((!Letter && !Stroke) || APivotColumn[i] >= AAt.size()) {
            continue;
        }
        size_t Start = i, End = i + 1;
        while (Start > 0 && !IsBlankSymbol(AOut[Start - 1])) {
            --Start;
        }
        while (End < AOut.size() && !IsBlankSymbol(AOut[End])) {
            ++End;
        }
        if (Stroke && (i == Start || i + 1 == End)) {
            continue;
        }
        bool Number = true, HasDigit = false;
        for (size_t j = Start; j < End && Number; ++j) {
            HasDigit = HasDigit || IsDigit(AOut[j]);
            Number = j == i || IsDigit(AOut[j]) || AOut[j] == U'.' || AOut[j] == U',';
        }
        if (!Number || !HasDigit) {
            continue;
        }
        const TBallot& Ballot = AAt[APivotColumn[i]];
        const auto Read = Ballot.find(std::u32string(1, AOut[i]));
        float BestVotes = (Read != Ballot.end() ? Read->second : 0) / 4;
        for (const auto& [Option, Votes] : Ballot) {
            if (Option.size() == 1 && IsDigit(Option.front()) && Votes >= BestVotes) {
                AOut[i] = Option.front();
                BestVotes = Votes;
            }
        }
    }
}

// The characters the readings of one line agree on. The surest reading is the pivot; every
// other one is aligned to it (fewest edits), and at each of the pivot's characters and in each
// gap between them the readings vote for what stands there, each with its confidence. So two
// readings of "5.6" outvote a surer "56", and a reading's one slip is outvoted by the others.
// A tie keeps the pivot's.
struct TVotedLine {
    std::string Text;
    std::vector<TDoubtfulNumber> DoubtfulNumbers;
};

// What the vote leaves of each character of a line: sure, in doubt, or a point between two
// digits that some readings did not see, where nothing else was read.
enum TContest : char { kSure = 0, kDoubted = 1, kPointDoubted = 2 };

// The number a circled digit stands for ("①" 1, "⑳" 20, "❶" 1), or -1. Some models read
// plain digits of a report as circled ones; no lab report prints a value that way.
int CircledNumber(char16_t AChar) {
    if (AChar >= 0x2460 && AChar <= 0x2473)
        return AChar - 0x2460 + 1;
    if (AChar >= 0x24EB && AChar <= 0x24F4)
        return AChar - 0x24EB + 11;
    if (AChar >= 0x24F5 && AChar <= 0x24FE)
        return AChar - 0x24F5 + 1;
    if (AChar >= 0x2776 && AChar <= 0x2793)
        return (AChar - 0x2776) % 10 + 1;
    if (AChar == 0x24EA || AChar == 0x24FF)
        return 0;
    return -1;
}

bool IsNumberSymbol(char32_t AChar) {
    return IsDigit(AChar) || AChar == U'.' || AChar == U',' ||
           (AChar <= 0xFFFF && CircledNumber(static_cast<char16_t>(AChar)) >= 0);
}

// A sign as a qualitative result or a signed value shows it, its forms folded: '+', '-' or
// '±'; 0 for any other character.
char32_t SignOf(char32_t AChar) {
    switch (AChar) {
    case U'+':
    case U'＋':
        return U'+';
    case U'-':
    case U'－':
        return U'-';
    case U'±':
        return U'±';
    default:
        // Hyphens, dashes and the minus sign, which extraction reads as a minus too.
        return IsDashVariant(AChar) ? U'-' : 0;
    }
}

// Whether a contested sign at AAt stands as a qualitative result ("(+)", " - ", "尿蛋白(+)"), and
// where its token begins and ends, brackets included. Not beside a digit: a range's hyphen, a
// number's own sign and "(2+)" are the digits' to doubt.
std::optional<std::pair<size_t, size_t>> QualitativeSignAt(const std::u32string& AOut, size_t AAt) {
    const auto Opens = [](char32_t C) { return C == U'(' || C == U'（'; };
    const auto Closes = [](char32_t C) { return C == U')' || C == U'）'; };
    size_t Start = AAt, End = AAt + 1;
    if (Start > 0 && Opens(AOut[Start - 1])) {
        --Start;
    }
    if (End < AOut.size() && Closes(AOut[End])) {
        ++End;
    }
    if ((AAt > 0 && IsDigit(AOut[AAt - 1])) || (AAt + 1 < AOut.size() && IsDigit(AOut[AAt + 1]))) {
        return std::nullopt;
    }
    return std::pair{Start, End};
}

// The runs of digits, points and commas in AOut that hold a contested character (AContested,
// one TContest per character), or follow a contested sign of their own ("-4.5"); and the
// qualitative results ("(+)") whose sign is contested.
std::vector<TDoubtfulNumber> ContestedNumbers(const std::u32string& AOut,
                                              const std::vector<char>& AContested) {
    std::vector<TDoubtfulNumber> Numbers;
    for (size_t i = 0; i < AOut.size();) {
        if (SignOf(AOut[i]) != 0 && AContested[i] != 0) {
            if (const auto Token = QualitativeSignAt(AOut, i)) {
                Numbers.push_back({QString::fromStdU32String(
                                       AOut.substr(Token->first, Token->second - Token->first))
                                       .toStdString()});
            }
        }
        if (!IsNumberSymbol(AOut[i])) {
            ++i;
            continue;
        }
        size_t End = i;
        // A sign read two ways is the value's sign in doubt; not a range's hyphen ("13-30").
        bool Contested = i > 0 && SignOf(AOut[i - 1]) != 0 && AContested[i - 1] != 0 &&
                         (i < 2 || !IsDigit(AOut[i - 2]));
        bool OnlyItsPoint = !Contested;
        bool Digit = false; // a run of points alone is a leader or a speck, no number
        while (End < AOut.size() && IsNumberSymbol(AOut[End])) {
            if (AContested[End] != kSure) {
                Contested = true;
                OnlyItsPoint = OnlyItsPoint && AContested[End] == kPointDoubted && End > i &&
                               End + 1 < AOut.size() && IsDigit(AOut[End - 1]) &&
                               IsDigit(AOut[End + 1]);
            }
            Digit = Digit || (AOut[End] != U'.' && AOut[End] != U',');
            ++End;
        }
        if (Contested && Digit) {
            Numbers.push_back(
                {QString::fromStdU32String(AOut.substr(i, End - i)).toStdString(), OnlyItsPoint});
        }
        i = End;
    }
    return Numbers;
}

// The winner and the runner-up of a ballot (null where it holds fewer options), and all its
// votes.
struct TLeaders {
    const std::pair<const std::u32string, float>* First = nullptr;
    const std::pair<const std::u32string, float>* Second = nullptr;
    float Total = 0;
};
TLeaders LeadersOf(const TBallot& ABallot) {
    TLeaders L;
    for (const auto& Entry : ABallot) {
        L.Total += Entry.second;
        if (L.First == nullptr || Entry.second > L.First->second) {
            L.Second = L.First;
            L.First = &Entry;
        } else if (L.Second == nullptr || Entry.second > L.Second->second) {
            L.Second = &Entry;
        }
    }
    return L;
}

bool IsNumeric(const std::u32string& AOption) {
    return std::all_of(AOption.begin(), AOption.end(),
                       [](char32_t C) { return IsDigit(C) || C == U'.' || C == U','; });
}

// An option that may be part of a date: digits and the marks between its numbers.
bool IsDateNumeric(const std::u32string& AOption) {
    return std::all_of(AOption.begin(), AOption.end(), [](char32_t C) {
        return IsDigit(C) || C == U'.' || C == U',' || C == U'/' || C == U'-';
    });
}

bool IsBlank(const std::u32string& AOption) {
    return AOption == U" " || AOption == std::u32string(1, kColumnGap);
}

std::u32string DigitsOf(const std::u32string& AOption) {
    std::u32string Digits;
    std::copy_if(AOption.begin(), AOption.end(), std::back_inserter(Digits), IsDigit);
    return Digits;
}

// Where the dates stand in a line, as reports print them: "2024年11月5日", "令和6年9月2日",
// "2024/09/12", "R6.8.20"; not inside a range ("0.46-0.79"). Empty where the line holds
// characters beyond one UTF-16 unit, whose places would not line up.
std::vector<std::pair<size_t, size_t>> DateSpans(const std::u32string& AText) {
    static const QRegularExpression Date(QStringLiteral(
        R"((?<![\d.,])(?:\d{2,4}|(?:令和|平成|昭和|[RHS])\s*(?:\d{1,2}|元))\s*[年/.\-]\s*\d{1,2}\s*[月/.\-]\s*\d{1,2}(?!\d|[.,]\d))"));
    std::vector<std::pair<size_t, size_t>> Spans;
    const QString Text = QString::fromStdU32String(AText);
    if (Text.size() != static_cast<qsizetype>(AText.size())) {
        return Spans;
    }
    for (auto It = Date.globalMatch(Text); It.hasNext();) {
        const auto M = It.next();
        Spans.emplace_back(static_cast<size_t>(M.capturedStart()),
                           static_cast<size_t>(M.capturedEnd()));
    }
    return Spans;
}

// Every digit of a date that some reading saw otherwise (ADissent), or that the vote left in
// doubt (AContested), becomes contested: a date has no range or limits to be checked by, and
// is no surer than its least sure digit.
void DoubtUnsureDates(const std::u32string& AOut, const std::vector<char>& ADissent,
                      std::vector<char>& AContested) {
    for (const auto& [Start, End] : DateSpans(AOut)) {
        bool Unsure = false;
        for (size_t i = Start; i < End; ++i) {
            Unsure = Unsure || ADissent[i] != 0 || AContested[i] != 0;
        }
        for (size_t i = Start; i < End && Unsure; ++i) {
            if (IsDigit(AOut[i])) {
                AContested[i] = kDoubted;
            }
        }
    }
}

// Where a place of a line stands: between two digits, or before one.
struct TPlace {
    bool BetweenDigits = false;
    bool BeforeDigit = false;
};

// ACopies: the prepared copy each candidate read. ACopiesMustSide: every copy's readings must
// lean to what wins, not only some of them.
TVotedLine Vote(const std::vector<const TLineReading*>& ACandidates,
                const std::vector<int>& ACopies, bool ACopiesMustSide) {
    const TLineReading* Pivot = ACandidates.front();
    for (const TLineReading* Candidate : ACandidates) {
        if (Candidate->Confidence > Pivot->Confidence) {
            Pivot = Candidate;
        }
    }
    const std::u32string P = Symbols(Pivot->Text);
    const size_t N = P.size();
    if ((N + 1) * (N + 1) > kMostAlignmentCells) {
        return {Pivot->Text, {}};
    }
    std::vector<TBallot> At(N);         // what stands at the pivot's character j
    std::vector<TBallot> Before(N + 1); // what is inserted before it (at N: after the last)
    // What each copy's readings read there, with their votes.
    std::vector<std::map<int, TBallot>> AtByCopy(N), BeforeByCopy(N + 1);

    for (size_t c = 0; c < ACandidates.size(); ++c) {
        const TLineReading* Candidate = ACandidates[c];
        const std::u32string C = Symbols(Candidate->Text);
        const size_t M = C.size();
        if ((N + 1) * (M + 1) > kMostAlignmentCells) {
            continue; // not a line of a report: the pivot's reading stands for it
        }
        // Edit distances of the prefixes, then the alignment back from the end.
        std::vector<uint32_t> D((N + 1) * (M + 1));
        const auto Cell = [&](size_t i, size_t j) -> uint32_t& { return D[i * (M + 1) + j]; };
        for (size_t i = 0; i <= N; ++i) {
            Cell(i, 0) = static_cast<uint32_t>(i);
        }
        for (size_t j = 0; j <= M; ++j) {
            Cell(0, j) = static_cast<uint32_t>(j);
        }
        for (size_t i = 1; i <= N; ++i) {
            for (size_t j = 1; j <= M; ++j) {
                Cell(i, j) = std::min({Cell(i - 1, j - 1) + (P[i - 1] == C[j - 1] ? 0u : 1u),
                                       Cell(i - 1, j) + 1, Cell(i, j - 1) + 1});
            }
        }
        std::vector<std::u32string> Here(N), Inserted(N + 1);
        size_t i = N, j = M;
        while (i > 0 || j > 0) {
            if (i > 0 && j > 0 &&
                Cell(i, j) == Cell(i - 1, j - 1) + (P[i - 1] == C[j - 1] ? 0u : 1u)) {
                Here[--i] = C[--j];
            } else if (i > 0 && Cell(i, j) == Cell(i - 1, j) + 1) {
                --i; // the candidate has nothing here
            } else {
                Inserted[i] += C[--j]; // backwards; turned round below
            }
        }
        for (std::u32string& Run : Inserted) {
            std::reverse(Run.begin(), Run.end());
        }
        for (size_t k = 0; k < N; ++k) {
            At[k][Here[k]] += Candidate->Confidence;
            AtByCopy[k][ACopies[c]][Here[k]] += Candidate->Confidence;
        }
        for (size_t k = 0; k <= N; ++k) {
            Before[k][Inserted[k]] += Candidate->Confidence;
            BeforeByCopy[k][ACopies[c]][Inserted[k]] += Candidate->Confidence;
        }
    }

    const auto Winner = [](const TBallot& ABallot, const std::u32string& APivots) {
        const std::u32string* Best = &APivots;
        float BestVotes = ABallot.count(APivots) ? ABallot.at(APivots) : 0;
        for (const auto& [Option, Votes] : ABallot) {
            if (Votes > BestVotes) {
                Best = &Option;
                BestVotes = Votes;
            }
        }
        return *Best;
    };
    // Whether the two leading options of a ballot are two readings of a number (digits, a point,
    // a separator, or nothing where the other has one) and the vote between them was close:
    // what won has less than 65 % of the votes. Two readings of three outvote one slip; one
    // against one is a guess. A letter against a digit is a misread letter, not a second number.
    // A blank or a column gap where others saw a digit is a digit lost or added, as nothing
    // there is ("88" read "8 " by one reading of two). Between two digits, a blank against
    // nothing or a point is one number read as two or two as one ("8 8" for 88, "3541" for
    // "35 41", "4 52" for 4.52).
    const auto ReadingsOfANumber = [](const std::u32string& A, const std::u32string& B,
                                      TPlace APlace) {
        const auto Numeric = [&](const std::u32string& AOption, const std::u32string& AOther) {
            return IsNumeric(AOption) ||
                   (IsBlank(AOption) &&
                    (!DigitsOf(AOther).empty() || (APlace.BetweenDigits && IsNumeric(AOther))));
        };
        // A negative against a positive or a plus-minus sign; before a digit, a sign against
        // nothing ("BE 2.5" for -2.5). A plus against a plus-minus sign is blur that took the
        // bar, settled below.
        const auto SignsDisagree = [&] {
            const auto Sign = [](const std::u32string& AOption) -> char32_t {
                return AOption.size() == 1 ? SignOf(AOption.front()) : 0;
            };
            const char32_t SignA = Sign(A), SignB = Sign(B);
            if (APlace.BeforeDigit && ((SignA != 0 && B.empty()) || (SignB != 0 && A.empty()))) {
                return true;
            }
            return SignA != 0 && SignB != 0 && SignA != SignB && (SignA == U'-' || SignB == U'-');
        };
        return (Numeric(A, B) && Numeric(B, A) && !(A.empty() && B.empty())) || SignsDisagree();
    };
    const auto Disputed = [&](const TBallot& ABallot, TPlace APlace) {
        const auto [First, Second, Total] = LeadersOf(ABallot);
        return Second != nullptr && ReadingsOfANumber(First->first, Second->first, APlace) &&
               First->second < kClearMajority * Total;
    };
    // Whether all the readings of some copy read another number than AWinner at this place.
    // The readers of one copy see the same ink: one copy against the other is a guess between
    // two inks, whatever the shares of the vote. Where ACopiesMustSide, a copy whose readings
    // lean to anything else than a digit that won, or to another number, or are split evenly,
    // dissents too: a letter its surer reader saw is no vote for the digit.
    const auto CopyDissents = [&](const std::map<int, TBallot>& AByCopy,
                                  const std::u32string& AWinner, TPlace APlace) {
        return std::any_of(AByCopy.begin(), AByCopy.end(), [&](const auto& ACopy) {
            const TBallot& Options = ACopy.second;
            if (!ACopiesMustSide) {
                return Options.size() == 1 && Options.begin()->first != AWinner &&
                       ReadingsOfANumber(Options.begin()->first, AWinner, APlace);
            }
            const auto Won = Options.find(AWinner);
            const float WinnerVotes = Won != Options.end() ? Won->second : 0;
            const bool DigitWon = !DigitsOf(AWinner).empty();
            return std::any_of(Options.begin(), Options.end(), [&](const auto& AOption) {
                return AOption.first != AWinner && AOption.second >= WinnerVotes &&
                       (DigitWon || ReadingsOfANumber(AOption.first, AWinner, APlace));
            });
        });
    };
    // Whether the runner-up of a ballot, with at least kDissent of the votes, holds other digits
    // than the winner, both options of digits, points, separators and slashes (a speck read as a
    // point is no other digit; a letter is a misread one, not another number).
    const auto Dissented = [](const TBallot& ABallot) {
        const auto [First, Second, Total] = LeadersOf(ABallot);
        return Second != nullptr && IsDateNumeric(First->first) && IsDateNumeric(Second->first) &&
               DigitsOf(First->first) != DigitsOf(Second->first) &&
               Second->second >= kDissent * Total;
    };
    std::u32string Out;
    std::vector<size_t> PivotColumn; // for each character of Out: its pivot character, or N
    std::vector<char> Contested;     // for each character of Out
    // Whether the character of Out at AAt begins a field: the line's start, or after a blank,
    // a column gap, an opening bracket or a colon.
    const auto BeginsField = [&](size_t AAt) {
        if (AAt == 0) {
            return true;
        }
        const char32_t Before = Out[AAt - 1];
        return Before == U' ' || Before == kColumnGap || Before == U'(' || Before == U'（' ||
               Before == U':' || Before == U'：';
    };
    // "084" is no value as printed: readings that lost the point after the leading zero of a
    // field's number do not dispute those that saw "0.84", and the point stands. Only where a
    // field begins: "2024/08/05" or "ID 1-084" keep the vote.
    const auto PointAfterLoneZero = [&](const TBallot& ABallot, bool ANextIsDigit) {
        if (!ANextIsDigit || ABallot.size() != 2 || ABallot.count(U".") == 0 ||
            ABallot.count(U"") == 0 || Out.empty() || Out.back() != U'0') {
            return false;
        }
        return BeginsField(Out.size() - 1);
    };
    // A point that fewer readings saw than lost between the digits of a field's number ("452"
    // against "4.52"); inside a date or a code ("2024/0.8/05") a speck keeps the ordinary vote.
    const auto PointLostInValue = [&](const TBallot& ABallot, bool ANextIsDigit) {
        if (!ANextIsDigit || ABallot.count(U".") == 0 || ABallot.count(U"") == 0 || Out.empty() ||
            !IsDigit(Out.back())) {
            return false;
        }
        size_t Start = Out.size();
        while (Start > 0 && IsDigit(Out[Start - 1])) {
            --Start;
        }
        // A sign belongs to the number ("BE -4.52").
        if (Start > 0 && SignOf(Out[Start - 1]) != 0) {
            --Start;
        }
        if (!BeginsField(Start)) {
            return false;
        }
        float Total = 0;
        for (const auto& Entry : ABallot) {
            Total += Entry.second;
        }
        const float Lost = ABallot.at(U"");
        return Lost >= ABallot.at(U".") && Lost < kPointMajority * Total;
    };
    // A point between digits against nothing at all, the point winning: the digits are not in
    // question, whichever reading was surest.
    const auto PointOrNothing = [](const TBallot& ABallot, const std::u32string& AWinner,
                                   TPlace APlace) {
        return AWinner == U"." && APlace.BetweenDigits &&
               std::all_of(ABallot.begin(), ABallot.end(), [](const auto& AOption) {
                   return AOption.first == U"." || AOption.first.empty();
               });
    };
    // A character the vote dropped leaves no place to mark its doubt: its neighbours on both
    // sides carry it (the digits either side of a point most readings lost).
    bool DoubtNext = false;
    std::vector<char> Dissent; // for each character of Out: some reading saw another number
    bool DissentNext = false;
    for (size_t k = 0; k <= N; ++k) {
        const bool GapPoint = PointAfterLoneZero(Before[k], k < N && IsDigit(P[k]));
        const std::u32string Inserted = GapPoint ? U"." : Winner(Before[k], {});
        const TPlace Gap{!Out.empty() && IsDigit(Out.back()) && k < N && IsDigit(P[k]),
                         k < N && IsDigit(P[k])};
        // A digit some reading put here, or one left out, doubts the characters on both sides.
        const bool GapDisputed =
            !GapPoint &&
            (Disputed(Before[k], Gap) || PointLostInValue(Before[k], k < N && IsDigit(P[k])) ||
             CopyDissents(BeforeByCopy[k], Inserted, Gap));
        const bool GapPointOnly = GapDisputed && PointOrNothing(Before[k], Inserted, Gap);
        if (GapDisputed && !GapPointOnly && !Contested.empty()) {
            Contested.back() = kDoubted;
        }
        const bool GapDissent = Dissented(Before[k]);
        if (GapDissent && !Dissent.empty()) {
            Dissent.back() = 1;
        }
        Out += Inserted;
        PivotColumn.insert(PivotColumn.end(), Inserted.size(), N);
        Contested.insert(Contested.end(), Inserted.size(),
                         DoubtNext      ? kDoubted
                         : GapPointOnly ? kPointDoubted
                         : GapDisputed  ? kDoubted
                                        : kSure);
        Dissent.insert(Dissent.end(), Inserted.size(), GapDissent || DissentNext ? 1 : 0);
        if (!Inserted.empty()) {
            // A blank that won a dispute leaves the characters on both sides in doubt.
            DoubtNext = GapDisputed && IsBlank(Inserted);
            DissentNext = false;
        } else if (GapDissent) {
            DissentNext = true;
        }
        if (k < N) {
            const bool NextIsDigit = k + 1 < N && IsDigit(P[k + 1]);
            const bool HerePoint = P[k] == U'.' && PointAfterLoneZero(At[k], NextIsDigit);
            const bool PointDisputed =
                !HerePoint && P[k] == U'.' && PointLostInValue(At[k], NextIsDigit);
            // Blur takes the bar from under a plus-minus sign: where the plus wins, the sign that
            // some reading saw stands ("(±)", not a positive).
            const std::u32string Voted = Winner(At[k], std::u32string(1, P[k]));
            const std::u32string Here = HerePoint                                 ? U"."
                                        : Voted == U"+" && At[k].count(U"±") != 0 ? U"±"
                                                                                  : Voted;
            const TPlace Place{!Out.empty() && IsDigit(Out.back()) && NextIsDigit, NextIsDigit};
            const bool HereDisputed =
                PointDisputed ||
                (!HerePoint && (Disputed(At[k], Place) || CopyDissents(AtByCopy[k], Here, Place)));
            const bool HereDissent = Dissented(At[k]);
            Out += Here;
            PivotColumn.insert(PivotColumn.end(), Here.size(), k);
            const TContest HereContest = (GapDisputed && !GapPointOnly) || DoubtNext ? kDoubted
                                         : !HereDisputed                             ? kSure
                                         : PointOrNothing(At[k], Here, Place)        ? kPointDoubted
                                                                                     : kDoubted;
            Contested.insert(Contested.end(), Here.size(), HereContest);
            Dissent.insert(Dissent.end(), Here.size(), HereDissent || DissentNext ? 1 : 0);
            if (!Here.empty()) {
                DoubtNext = HereDisputed && IsBlank(Here);
                if (DoubtNext && Contested.size() >= 2) {
                    Contested[Contested.size() - 2] = kDoubted;
                }
                DissentNext = false;
            } else {
                if (HereDisputed) {
                    if (!Contested.empty()) {
                        Contested.back() = kDoubted;
                    }
                    DoubtNext = true;
                }
                if (HereDissent) {
                    if (!Dissent.empty()) {
                        Dissent.back() = 1;
                    }
                    DissentNext = true;
                }
            }
        }
    }
    const std::u32string AsRead = Out;
    PreferDigitsInNumbers(Out, PivotColumn, At);
    for (size_t i = 0; i < Out.size(); ++i) {
        if (Out[i] != AsRead[i]) {
            Contested[i] = kDoubted; // a digit chosen over a letter is a guess too
        }
    }
    DoubtUnsureDates(Out, Dissent, Contested);
    return {Utf8(Out), ContestedNumbers(Out, Contested)};
}

// The runs of digits of AText, each without its leading zeros ("2024/09/05": 2024, 9, 5).
std::vector<std::u32string> PartsOf(const std::u32string& AText) {
    std::vector<std::u32string> Parts;
    for (size_t i = 0; i < AText.size();) {
        if (!IsDigit(AText[i])) {
            ++i;
            continue;
        }
        size_t End = i;
        while (End < AText.size() && IsDigit(AText[End])) {
            ++End;
        }
        const size_t Significant = std::min(AText.find_first_not_of(U'0', i), End - 1);
        Parts.push_back(AText.substr(Significant, End - Significant));
        i = End;
    }
    return Parts;
}

} // namespace

std::string TMergedReading::Text() const {
    std::string All;
    for (const std::string& Line : Lines) {
        All += Line;
        All += '\n';
    }
    return All;
}

std::string MergeReadings(const std::vector<TPageReading>& AReadings) {
    return MergeReadingsWithDoubts(AReadings).Text();
}

TMergedReading MergeReadingsWithDoubts(const std::vector<TPageReading>& AReadings) {
    if (AReadings.empty()) {
        return {};
    }
    const bool ZerosRead = std::any_of(AReadings.begin(), AReadings.end(), [](const auto& A) {
        return std::any_of(A.Lines.begin(), A.Lines.end(),
                           [](const TLineReading& L) { return L.MarkedZeroSeen; });
    });
    std::vector<TPageReading> ReadWithZeros;
    if (ZerosRead) {
        ReadWithZeros = AReadings;
        for (TPageReading& Reading : ReadWithZeros) {
            for (TLineReading& Line : Reading.Lines) {
                if (!Line.ZerosUnclear && !Line.WithZeros.empty()) {
                    Line.Text = Line.WithZeros;
                }
            }
        }
    }
    const std::vector<TPageReading>& Readings = ZerosRead ? ReadWithZeros : AReadings;
    const auto Surest = std::max_element(
        Readings.begin(), Readings.end(),
        [](const TPageReading& A, const TPageReading& B) { return A.Confidence < B.Confidence; });
    // Each other reading's lines are paired with the surest page's lines, the pairs that cover
    // each other best first, each line in one pair at most. On a tilted photo a line's box takes
    // in much of the next line's height; without this, a line that the other readings missed
    // would be voted on with its neighbour's digits.
    const std::vector<TLineReading>& Pivots = Surest->Lines;
    std::vector<std::vector<const TLineReading*>> Matches(Pivots.size());
    for (const TPageReading& Other : Readings) {
        if (&Other == &*Surest) {
            continue;
        }
        struct TPair {
            double Score;
            size_t Pivot, Line;
        };
        std::vector<TPair> Pairs;
        for (size_t c = 0; c < Other.Lines.size(); ++c) {
            for (size_t p = 0; p < Pivots.size(); ++p) {
                if (const double Score = SameLineScore(Pivots[p], Other.Lines[c]); Score > 0) {
                    Pairs.push_back({Score, p, c});
                }
            }
        }
        std::stable_sort(Pairs.begin(), Pairs.end(),
                         [](const TPair& A, const TPair& B) { return A.Score > B.Score; });
        std::vector<char> PivotTaken(Pivots.size(), 0), LineTaken(Other.Lines.size(), 0);
        for (const TPair& Pair : Pairs) {
            if (!PivotTaken[Pair.Pivot] && !LineTaken[Pair.Line]) {
                PivotTaken[Pair.Pivot] = LineTaken[Pair.Line] = 1;
                Matches[Pair.Pivot].push_back(&Other.Lines[Pair.Line]);
            }
        }
    }
    std::map<const TLineReading*, int> CopyOf;
    std::set<int> CopiesRead;
    for (const TPageReading& Reading : Readings) {
        CopiesRead.insert(Reading.Copy);
        for (const TLineReading& Line : Reading.Lines) {
            CopyOf[&Line] = Reading.Copy;
        }
    }
    const size_t Copies = CopiesRead.size();
    TMergedReading Merged;
    Merged.ZerosReadAsOtherDigits = ZerosRead;
    for (size_t p = 0; p < Pivots.size(); ++p) {
        std::vector<const TLineReading*> Candidates{&Pivots[p]};
        for (const TLineReading* Match : Matches[p]) {
            if (!(ZerosRead && Match->ReadAlone)) {
                Candidates.push_back(Match);
            }
        }
        // A line that only one copy's readings found is read from one ink: they share its
        // misread digits ("MCH 39.1" for 30.1 where the other copy lost the line). Where the
        // page was read from one copy, a line that half of its readers or fewer found.
        const auto OneCopy = [&] {
            return Copies > 1 &&
                   std::all_of(Candidates.begin(), Candidates.end(), [&](const TLineReading* A) {
                       return CopyOf.at(A) == CopyOf.at(Candidates.front());
                   });
        };
        const bool FoundInOneCopy =
            Copies > 1 ? OneCopy() : 2 * Candidates.size() <= Readings.size();
        const int FoundOnlyIn = Copies > 1 && FoundInOneCopy ? CopyOf.at(&Pivots[p]) : -1;
        const auto Unclear = [](const TLineReading* A) { return A->ZerosUnclear; };
        if (ZerosRead && std::count_if(Candidates.begin(), Candidates.end(), Unclear) + 2 <=
                             static_cast<std::ptrdiff_t>(Candidates.size())) {
            Candidates.erase(std::remove_if(Candidates.begin(), Candidates.end(), Unclear),
                             Candidates.end());
        }
        std::vector<int> CandidateCopies;
        for (const TLineReading* Candidate : Candidates) {
            CandidateCopies.push_back(CopyOf.at(Candidate));
        }
        // A line the page's readings found in one copy only, read again from the other: that
        // copy settles it only where its readings side with the first copy's ("eGFR 72.1" for
        // 72.4, one copy's readers both reading 1, the other's surer reader 4).
        const bool FoundInOneCopyOfThePage =
            Copies > 1 &&
            std::all_of(Candidates.begin(), Candidates.end(), [&](const TLineReading* A) {
                return A->ReadAlone || CopyOf.at(A) == CopyOf.at(&Pivots[p]);
            });
        TVotedLine Voted = Vote(Candidates, CandidateCopies, FoundInOneCopyOfThePage);
        std::vector<TDoubtfulNumber> Disputed = Voted.DoubtfulNumbers;
        // Readings that could not tell a zero from a 6, 8 or 9 still vote: on this page any such
        // digit they read may be a zero, so no number holding one is sure. Where the readings
        // that told them apart are all one copy's, the shapes they went by are that copy's ink
        // alone: neither their 6, 8 and 9 nor the zeros they saw in such digits are sure. On a
        // page without such zeros, an 8 whose ink is a zero's is read as printed, and is no
        // sure digit either. On a line only one copy found, no digit is.
        const auto EightLikeZero = [](const TLineReading* A) { return !A->WithZeros.empty(); };
        const bool ToldInOneCopy = ZerosRead && OneCopy();
        const bool ZerosTold = std::any_of(Candidates.begin(), Candidates.end(), EightLikeZero);
        const bool ZerosUnsure =
            ZerosRead ? ToldInOneCopy || std::any_of(Candidates.begin(), Candidates.end(), Unclear)
                      : std::any_of(Candidates.begin(), Candidates.end(), EightLikeZero);
        if (ZerosUnsure || FoundInOneCopy) {
            const std::u32string Text = Symbols(Voted.Text);
            const auto Unsettled = [&](bool AAllDigits) {
                std::vector<char> Unsure(Text.size(), kSure);
                for (size_t i = 0; i < Text.size(); ++i) {
                    const bool MaybeZero = Text[i] == U'8' ||
                                           (ZerosRead && (Text[i] == U'6' || Text[i] == U'9')) ||
                                           (ToldInOneCopy && ZerosTold && Text[i] == U'0');
                    Unsure[i] = AAllDigits || (ZerosUnsure && MaybeZero) ? kDoubted : kSure;
                }
                // A date with one digit that may be a zero is no surer than that digit.
                DoubtUnsureDates(Text, std::vector<char>(Text.size(), kSure), Unsure);
                return ContestedNumbers(Text, Unsure);
            };
            const std::vector<TDoubtfulNumber> Unsure = Unsettled(FoundInOneCopy);
            Voted.DoubtfulNumbers.insert(Voted.DoubtfulNumbers.end(), Unsure.begin(), Unsure.end());
            // Only another copy's readings may settle a line that one copy's readings found;
            // where the page was read from one copy, there is none.
            const std::vector<TDoubtfulNumber> Unsettling =
                FoundOnlyIn < 0 ? Unsure : Unsettled(false);
            Disputed.insert(Disputed.end(), Unsettling.begin(), Unsettling.end());
        }
        Merged.Lines.push_back(std::move(Voted.Text));
        Merged.DisputedNumbers.push_back(std::move(Disputed));
        Merged.DoubtfulNumbers.push_back(std::move(Voted.DoubtfulNumbers));
        Merged.Boxes.push_back({Pivots[p].Left, Pivots[p].Top, Pivots[p].Right, Pivots[p].Bottom});
        Merged.FoundOnlyIn.push_back(FoundOnlyIn);
    }
    return Merged;
}

void TakeSecondVote(TMergedReading& AFirst, TMergedReading ASecond) {
    // Every number of AText, each as doubtful as can be.
    const auto NumbersOf = [](const std::u32string& AText) {
        return ContestedNumbers(AText, std::vector<char>(AText.size(), kDoubted));
    };
    const auto TextsOf = [&](const std::string& ALine) {
        std::vector<std::string> Texts;
        for (TDoubtfulNumber& Number : NumbersOf(Symbols(ALine))) {
            Texts.push_back(std::move(Number.Text));
        }
        return Texts;
    };
    for (size_t Line = 0; Line < AFirst.Lines.size() && Line < ASecond.Lines.size(); ++Line) {
        std::vector<TDoubtfulNumber>& Doubts = AFirst.DoubtfulNumbers[Line];
        const auto DoubtedBefore = [&](const std::string& ANumber) {
            return std::any_of(Doubts.begin(), Doubts.end(),
                               [&](const TDoubtfulNumber& A) { return A.Text == ANumber; });
        };
        if (Doubts.empty()) {
            continue;
        }
        const std::vector<std::string> Before = TextsOf(AFirst.Lines[Line]);
        const std::vector<std::string> After = TextsOf(ASecond.Lines[Line]);
        // Settled before: it stands now where the first vote had it too, everywhere it
        // stands, and the first vote doubted it nowhere.
        const auto SettledBefore = [&](const std::string& ANumber) {
            if (Before.size() != After.size() || DoubtedBefore(ANumber)) {
                return false;
            }
            bool Stands = false;
            for (size_t k = 0; k < After.size(); ++k) {
                if (After[k] == ANumber) {
                    if (Before[k] != ANumber) {
                        return false;
                    }
                    Stands = true;
                }
            }
            return Stands;
        };
        std::vector<TDoubtfulNumber> Again;
        for (TDoubtfulNumber& Number : ASecond.DoubtfulNumbers[Line]) {
            if (!SettledBefore(Number.Text)) {
                Again.push_back(std::move(Number));
            }
        }
        // A date whose digits the first vote's readings disputed stays doubted: the readings of
        // the line alone, added, can outvote the one that saw another month, but not make it
        // wrong. (One that only one copy's readings found may be settled by the other copy's,
        // as a value is.) A disputed date has all its digits doubted, its month and its day
        // among them; another date of the line may share its year and its month, whose doubt
        // says nothing of this one.
        std::set<std::u32string> DoubtedParts;
        if (Line < AFirst.DisputedNumbers.size()) {
            for (const TDoubtfulNumber& Doubt : AFirst.DisputedNumbers[Line]) {
                for (std::u32string& Part : PartsOf(Symbols(Doubt.Text))) {
                    DoubtedParts.insert(std::move(Part));
                }
            }
        }
        const auto DoubtAgain = [&](const std::u32string& ADate) {
            for (const TDoubtfulNumber& Number : NumbersOf(ADate)) {
                if (std::find(Again.begin(), Again.end(), Number) == Again.end()) {
                    Again.push_back(Number);
                }
            }
        };
        const auto DatesOf = [](const std::u32string& AText) {
            std::vector<std::u32string> Dates;
            for (const auto& [Start, End] : DateSpans(AText)) {
                Dates.push_back(AText.substr(Start, End - Start));
            }
            return Dates;
        };
        const std::vector<std::u32string> FirstDates = DatesOf(Symbols(AFirst.Lines[Line]));
        bool DateDisputed = false;
        for (const std::u32string& Date : FirstDates) {
            const std::vector<std::u32string> Parts = PartsOf(Date);
            if (Parts.size() >= 2 && DoubtedParts.count(Parts.back()) != 0 &&
                DoubtedParts.count(Parts[Parts.size() - 2]) != 0) {
                DateDisputed = true;
                DoubtAgain(Date);
            }
        }
        // A disputed date that the second vote reads otherwise is in doubt as it now reads.
        for (const std::u32string& Date : DatesOf(Symbols(ASecond.Lines[Line]))) {
            if (DateDisputed &&
                std::find(FirstDates.begin(), FirstDates.end(), Date) == FirstDates.end()) {
                DoubtAgain(Date);
            }
        }
        AFirst.Lines[Line] = std::move(ASecond.Lines[Line]);
        Doubts = std::move(Again);
    }
}

// Tesseract separates Japanese characters with blanks; written Japanese has none.
std::string TidyReading(const std::string& AText) {
    static const QRegularExpression CjkGap(QStringLiteral(
        R"((?<=[\x{3000}-\x{9FFF}\x{FF00}-\x{FFEF}]) +(?=[\x{3000}-\x{9FFF}\x{FF00}-\x{FFEF}]))"));
    const QString Read = QString::fromStdString(AText);
    QString Text;
    Text.reserve(Read.size());
    for (const QChar C : Read) {
        const int Number = CircledNumber(C.unicode());
        if (Number < 0)
            Text += C;
        else
            Text += QString::number(Number);
    }
    Text.remove(CjkGap);
    return Text.toStdString();
}
