#pragma once
// Several readings of one page, made from copies prepared in different ways, merged line by
// line: the readings of each line vote, weighted by how sure the engine was of each.
#include <string>
#include <vector>

#include "reading/uDoubtfulNumbers.h"

struct TLineReading {
    std::string Text;     // without its line break
    float Confidence = 0; // 0 to 100
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Text with the zeros that its ink shows where the engine read a 6, an 8 or a 9 (a zero
    // with a dot or a slash inside); empty when there are none.
    std::string WithZeros{};
    // Among those, a zero read as a 6 or a 9; or a zero read as one that carries a dot. Either
    // shows a face whose zeros the engine may read as 6 or 9. An 8 alone does not: a blurred 8
    // comes closer to a zero than any 6 or 9 does.
    bool MarkedZeroSeen = false;
    // A 6, 8 or 9 of the line's numbers whose ink could not be told from a zero's.
    bool ZerosUnclear = false;
    // Read again on its own, at another scale, where its digits' shapes were not looked at: on
    // a page whose zeros are read as 6 or 9 it does not vote.
    bool ReadAlone = false;
};

struct TPageReading {
    std::vector<TLineReading> Lines; // in reading order
    float Confidence = 0;            // of the page as a whole
    // The prepared copy of the page it read (a line read again alone: the copy it was cut
    // from). Readers of one copy see the same ink, and share its misread digits.
    int Copy = 0;
};

// The lines of the surest page, in its order. Each is read character by character as most of
// the readings of the same line read it (a line whose box covers nearly the same place in
// another page), counting each reading by its confidence. Runs of two blanks and more come out
// as four, single blanks as one. Lines end with "\n".
//
// A face whose zeros the engine reads as 6 or 9 shows in the ink of some reading's numbers
// (MarkedZeroSeen). On such a page every line that told its 6s, 8s and 9s apart reads with
// the zeros its ink shows, and where at least two such lines stand for a line of the page,
// those that could not tell one (ZerosUnclear) are left out of its vote: a zero they left as
// read, outvoting the others, would be a wrong value. With fewer, the line is voted on as read,
// and every number on it that holds a 6, 8 or 9 is doubtful. On any other page, a line where
// some reading saw a zero's ink in an 8 is read as read, and its numbers holding an 8 are
// doubtful.
//
// Where the page was read from several copies, every number of a line that only one copy's
// readings voted on is doubtful: they read the same ink; and so is a digit that all of one
// copy's readings read otherwise than the vote.
std::string MergeReadings(const std::vector<TPageReading>& AReadings);

struct TLineBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TMergedReading {
    std::vector<std::string> Lines;   // without their line breaks
    TDoubtfulNumbers DoubtfulNumbers; // one entry per line
    // Per line, its doubtful numbers but those doubted only because one copy's readings found
    // the line where the page was read from several: another copy's readings may settle those.
    TDoubtfulNumbers DisputedNumbers;
    std::vector<TLineBox> Boxes; // where each line stands on the page
    // Per line, the copy whose readings alone found it; -1 where several copies did, or the
    // page was read from one.
    std::vector<int> FoundOnlyIn;
    // Some reading's numbers showed zeros read as 6 or 9: lines read again alone have no say.
    bool ZerosReadAsOtherDigits = false;

    // The lines, each ended by "\n".
    std::string Text() const;
};

// MergeReadings, with the numbers that the vote did not settle unanimously.
TMergedReading MergeReadingsWithDoubts(const std::vector<TPageReading>& AReadings);

// AFirst's doubtful lines as ASecond, a vote with more readings of them, reads them. Its other
// lines stay: readings added for one line may pair with its neighbour, and more readings that
// dispute what the first ones agreed on are no reason to lose it. So a number that AFirst did
// not doubt stays undoubted where the line's numbers are the same in both, in the same places;
// and a date whose digits AFirst's readings disputed stays doubted. AFirst's DisputedNumbers
// stay the first vote's.
void TakeSecondVote(TMergedReading& AFirst, TMergedReading ASecond);

// The merged text as staff read it: no blanks between Japanese characters, circled digits read
// as the plain digits they are ("⑳②④" 2024).
std::string TidyReading(const std::string& AText);
