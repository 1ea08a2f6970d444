#include "reading/uGlyphShapes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

TGlyphInk::TGlyphInk(int AWidth, int AHeight)
    : FWidth(std::max(AWidth, 0)), FHeight(std::max(AHeight, 0)),
      FInk(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight), 0) {}

bool LooksLikeUpArrow(const TGlyphInk& AGlyph) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    // Too small to tell a head from a flag.
    if (H < 12 || W < 5 || W * 4 < H) {
        return false;
    }
    // The stem: columns inked in nearly every row of the lower half, side by side.
    const int LowTop = H / 2, LowRows = H - LowTop;
    int StemLeft = -1, StemRight = -1;
    for (int X = 0; X < W; ++X) {
        int Inked = 0;
        for (int Y = LowTop; Y < H; ++Y) {
            Inked += AGlyph.At(X, Y) ? 1 : 0;
        }
        if (Inked * 10 >= LowRows * 9) {
            if (StemLeft < 0) {
                StemLeft = X;
            } else if (X != StemRight + 1) {
                return false; // two stems
            }
            StemRight = X;
        }
    }
    if (StemLeft < 0) {
        return false;
    }
    const int Stem = StemRight - StemLeft + 1;
    // Thin beside the head, and within a quarter of the width from the middle.
    const int TwiceOffCentre = StemLeft + StemRight - (W - 1);
    if (Stem * 3 > W || 2 * std::abs(TwiceOffCentre) > W) {
        return false;
    }
    // Nothing beside the lower half of the stem (a foot, a 7's stroke), but a pixel of blur.
    for (int Y = LowTop; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            if (AGlyph.At(X, Y) && (X < StemLeft - 1 || X > StemRight + 1)) {
                return false;
            }
        }
    }
    // The head: in the top third, ink out to both sides, about as far on each.
    int Leftmost = W, Rightmost = -1;
    for (int Y = 0; Y < H / 3; ++Y) {
        for (int X = 0; X < W; ++X) {
            if (AGlyph.At(X, Y)) {
                Leftmost = std::min(Leftmost, X);
                Rightmost = std::max(Rightmost, X);
            }
        }
    }
    const int LeftReach = StemLeft - Leftmost, RightReach = Rightmost - StemRight;
    if (LeftReach < Stem || RightReach < Stem || LeftReach > 2 * RightReach ||
        RightReach > 2 * LeftReach) {
        return false;
    }
    // A head is a point above the stem, widening below it: a 7's bar is widest at the top.
    const int TipRows = std::max(2, H / 12);
    int TipWidths = 0;
    for (int Y = 0; Y < TipRows; ++Y) {
        int TipLeft = W, TipRight = -1;
        for (int X = 0; X < W; ++X) {
            if (AGlyph.At(X, Y)) {
                TipLeft = std::min(TipLeft, X);
                TipRight = std::max(TipRight, X);
            }
        }
        if (TipRight < 0 || TipLeft > StemRight + 1 || TipRight < StemLeft - 1) {
            return false; // no point above the stem
        }
        TipWidths += TipRight - TipLeft + 1;
    }
    return 2 * TipWidths <= TipRows * (Rightmost - Leftmost + 1);
}

namespace {

// Pieces of ink smaller than this are a photo's grain, no part of a character: a point or a
// comma printed at the size the engine reads holds several times as much.
constexpr std::size_t kLeastPieceInk = 5;
// The places of one piece of ink: pixels that touch, corners too.
using TInkPiece = std::vector<std::pair<int, int>>;

std::vector<TInkPiece> PiecesOf(const TGlyphInk& AInk) {
    const int W = AInk.Width(), H = AInk.Height();
    std::vector<TInkPiece> Pieces;
    std::vector<char> Seen(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
    const auto Index = [W](int AX, int AY) { return static_cast<std::size_t>(AY * W + AX); };
    TInkPiece Stack;
    for (int Y0 = 0; Y0 < H; ++Y0) {
        for (int X0 = 0; X0 < W; ++X0) {
            if (!AInk.At(X0, Y0) || Seen[Index(X0, Y0)]) {
                continue;
            }
            TInkPiece Piece;
            Stack.assign(1, {X0, Y0});
            Seen[Index(X0, Y0)] = 1;
            while (!Stack.empty()) {
                const auto [X, Y] = Stack.back();
                Stack.pop_back();
                Piece.emplace_back(X, Y);
                for (int Dy = -1; Dy <= 1; ++Dy) {
                    for (int Dx = -1; Dx <= 1; ++Dx) {
                        const int Nx = X + Dx, Ny = Y + Dy;
                        if (Nx >= 0 && Ny >= 0 && Nx < W && Ny < H && AInk.At(Nx, Ny) &&
                            !Seen[Index(Nx, Ny)]) {
                            Seen[Index(Nx, Ny)] = 1;
                            Stack.emplace_back(Nx, Ny);
                        }
                    }
                }
            }
            Pieces.push_back(std::move(Piece));
        }
    }
    return Pieces;
}

// The ink's extent in row AY: false when the row has none.
bool RowExtent(const TGlyphInk& AGlyph, int AY, int& ALeft, int& ARight) {
    ALeft = AGlyph.Width();
    ARight = -1;
    for (int X = 0; X < AGlyph.Width(); ++X) {
        if (AGlyph.At(X, AY)) {
            ALeft = std::min(ALeft, X);
            ARight = X;
        }
    }
    return ARight >= 0;
}

// Runs of ink in row AY.
int InkRuns(const TGlyphInk& AGlyph, int AY) {
    int Runs = 0;
    for (int X = 0; X < AGlyph.Width(); ++X) {
        if (AGlyph.At(X, AY) && (X == 0 || !AGlyph.At(X - 1, AY))) {
            ++Runs;
        }
    }
    return Runs;
}

bool ClosedZero(const TGlyphInk& AGlyph) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    // Both sides inked in every row but the round ends.
    const int Side = std::max(1, W * 3 / 10);
    for (int Y = H * 15 / 100; Y <= H * 85 / 100; ++Y) {
        int Left = 0, Right = 0;
        if (!RowExtent(AGlyph, Y, Left, Right) || Left >= Side || Right < W - Side) {
            return false;
        }
    }
    // A hole on either side of the middle: white between the two sides.
    if (InkRuns(AGlyph, H / 4) < 2 || InkRuns(AGlyph, H * 3 / 4) < 2) {
        return false;
    }
    // Widest in the middle, where an 8 draws in between its two bowls.
    int Waist = W, Bowls = 0;
    for (int Y = 0; Y < H; ++Y) {
        int Left = 0, Right = 0;
        if (!RowExtent(AGlyph, Y, Left, Right)) {
            continue;
        }
        const int Width = Right - Left + 1;
        if (Y >= H * 4 / 10 && Y <= H * 6 / 10) {
            Waist = std::min(Waist, Width);
        } else if ((Y >= H * 2 / 10 && Y <= H * 35 / 100) ||
                   (Y >= H * 65 / 100 && Y <= H * 8 / 10)) {
            Bowls = std::max(Bowls, Width);
        }
    }
    return Waist + 1 >= Bowls;
}

// A 6 is open at its upper right above a closed bowl, a 9 at its lower left below one: rows
// in a row with no ink on that side, over a seventh of its height, and a hole in the other
// half. A zero the photo broke is open for a few rows only.
bool OpenAsRead(const TGlyphInk& AGlyph, char ARead) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    const int Side = std::max(1, W * 3 / 10);
    const bool Six = ARead == '6';
    const int From = Six ? H * 15 / 100 : H * 55 / 100;
    const int To = Six ? H * 45 / 100 : H * 85 / 100;
    int OpenRows = 0, Longest = 0;
    for (int Y = From; Y <= To; ++Y) {
        int Left = 0, Right = 0;
        const bool Inked = RowExtent(AGlyph, Y, Left, Right);
        const bool Open = !Inked || (Six ? Right < W - Side : Left >= Side);
        OpenRows = Open ? OpenRows + 1 : 0;
        Longest = std::max(Longest, OpenRows);
    }
    return Longest >= 2 && 7 * Longest >= H && InkRuns(AGlyph, Six ? H * 7 / 10 : H * 3 / 10) >= 2;
}

// An 8's two bowls meet in one stroke at its waist, drawn in from both sides; a zero's sides
// stay where they are all down its middle, its dot or slash between them or joined to them
// in a bold face.
bool CrossedWaist(const TGlyphInk& AGlyph) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    for (int Y = H * 35 / 100; Y <= H * 65 / 100; ++Y) {
        int Left = 0, Right = 0;
        if (InkRuns(AGlyph, Y) == 1 && RowExtent(AGlyph, Y, Left, Right) &&
            10 * (Right - Left + 1) <= 7 * W) {
            return true;
        }
    }
    return false;
}

// A piece of ink of its own in the middle, under and over the outline's strokes: the dot some
// faces print inside their zeros. The strokes of a 6, an 8 or a 9 that cross the middle all
// join the outline.
bool DotInside(const TGlyphInk& AGlyph) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    std::vector<TInkPiece> Pieces = PiecesOf(AGlyph);
    if (Pieces.size() < 2) {
        return false;
    }
    const auto Outline =
        std::max_element(Pieces.begin(), Pieces.end(), [](const TInkPiece& A, const TInkPiece& B) {
            return A.size() < B.size();
        });
    for (auto Piece = Pieces.begin(); Piece != Pieces.end(); ++Piece) {
        if (Piece == Outline || Piece->size() < kLeastPieceInk) {
            continue;
        }
        int Left = W, Right = -1, Top = H, Bottom = -1;
        for (const auto& [X, Y] : *Piece) {
            Left = std::min(Left, X);
            Right = std::max(Right, X);
            Top = std::min(Top, Y);
            Bottom = std::max(Bottom, Y);
        }
        // Small, and well inside: a dot, not a stroke broken off the outline.
        if (5 * Left < W || 5 * (Right + 1) > 4 * W || 10 * Top < 3 * H ||
            10 * (Bottom + 1) > 7 * H || 2 * (Right - Left + 1) > W || 3 * (Bottom - Top + 1) > H) {
            continue;
        }
        // The outline above and below it, even where the photo broke it into pieces.
        bool Over = false, Under = false;
        for (auto Other = Pieces.begin(); Other != Pieces.end(); ++Other) {
            if (Other == Piece) {
                continue;
            }
            for (const auto& [X, Y] : *Other) {
                if (X >= Left && X <= Right) {
                    Over = Over || Y < Top;
                    Under = Under || Y > Bottom;
                }
            }
        }
        if (Over && Under) {
            return true;
        }
    }
    return false;
}

// Large enough, and no wider than tall, for a digit's outline to be told.
bool DigitSized(const TGlyphInk& AGlyph) {
    return AGlyph.Height() >= 12 && AGlyph.Width() >= 5 && AGlyph.Width() <= AGlyph.Height();
}

} // namespace

TZeroShape ZeroShapeOf(const TGlyphInk& AGlyph, char ARead) {
    if (!DigitSized(AGlyph) || (ARead != '6' && ARead != '8' && ARead != '9')) {
        return TZeroShape::Unclear;
    }
    const bool Zero = ClosedZero(AGlyph);
    const bool Open = ARead == '8' ? CrossedWaist(AGlyph) : OpenAsRead(AGlyph, ARead);
    if (Zero && !Open) {
        return TZeroShape::Zero;
    }
    // An outline the photo left open may still hold a dotted zero's dot.
    return Open && !Zero && !DotInside(AGlyph) ? TZeroShape::AsRead : TZeroShape::Unclear;
}

bool IsDottedZero(const TGlyphInk& AGlyph) {
    return DigitSized(AGlyph) && ClosedZero(AGlyph) && DotInside(AGlyph);
}

bool LooksLikePlusMinus(const TGlyphInk& AGlyph) {
    const int W = AGlyph.Width(), H = AGlyph.Height();
    if (H < 8 || W < 5) {
        return false;
    }
    // The bar: the bottom rows, one stroke across most of the width (not specks side by side),
    // no more than a quarter high.
    int Left = 0, Right = 0;
    if (!RowExtent(AGlyph, H - 1, Left, Right) || 3 * (Right - Left + 1) < 2 * W ||
        InkRuns(AGlyph, H - 1) != 1) {
        return false;
    }
    int Y = H - 1;
    while (Y >= 0 && RowExtent(AGlyph, Y, Left, Right)) {
        --Y;
    }
    if (Y < 0 || 4 * (H - 1 - Y) > H) {
        return false;
    }
    // A blank row above it, and the plus over the upper half.
    while (Y >= 0 && !RowExtent(AGlyph, Y, Left, Right)) {
        --Y;
    }
    return 2 * Y >= H;
}

namespace {

// A digit stands at least this many tenths of the word's tallest piece; a point, a comma or a
// dash far less.
constexpr int kLeastDigitHeight = 6;

// AWord without its specks: the grain beside a character would stand as a character of its own
// between the gaps, or widen one's box past its outline.
TGlyphInk WithoutSpecks(const TGlyphInk& AWord) {
    TGlyphInk Kept(AWord.Width(), AWord.Height());
    for (const TInkPiece& Piece : PiecesOf(AWord)) {
        if (Piece.size() >= kLeastPieceInk) {
            for (const auto& [X, Y] : Piece) {
                Kept.Set(X, Y);
            }
        }
    }
    return Kept;
}

} // namespace

std::vector<TGlyphInk> CutAtGaps(const TGlyphInk& AWord, std::string_view AText) {
    const TGlyphInk Word = WithoutSpecks(AWord);
    std::vector<std::pair<int, int>> Columns; // [first, last] of each piece
    for (int X = 0; X < Word.Width(); ++X) {
        bool Inked = false;
        for (int Y = 0; Y < Word.Height() && !Inked; ++Y) {
            Inked = Word.At(X, Y);
        }
        if (!Inked) {
            continue;
        }
        if (!Columns.empty() && Columns.back().second == X - 1) {
            Columns.back().second = X;
        } else {
            Columns.emplace_back(X, X);
        }
    }
    std::vector<TGlyphInk> Pieces;
    if (Columns.size() < AText.size() || (Columns.size() > AText.size() && AText.size() < 2)) {
        return Pieces;
    }
    for (const auto& [First, Last] : Columns) {
        int Top = Word.Height(), Bottom = -1;
        for (int Y = 0; Y < Word.Height(); ++Y) {
            for (int X = First; X <= Last; ++X) {
                if (Word.At(X, Y)) {
                    Top = std::min(Top, Y);
                    Bottom = Y;
                    break;
                }
            }
        }
        TGlyphInk Piece(Last - First + 1, Bottom - Top + 1);
        for (int Y = Top; Y <= Bottom; ++Y) {
            for (int X = First; X <= Last; ++X) {
                if (Word.At(X, Y)) {
                    Piece.Set(X - First, Y - Top);
                }
            }
        }
        Pieces.push_back(std::move(Piece));
    }
    if (Pieces.size() == AText.size()) {
        return Pieces;
    }
    // More pieces than characters: grain too large to tell from a point. The digits are the
    // word's tall pieces; when those match its digits one for one, they are theirs, and its
    // points, commas and dashes are left without ink.
    if (!std::all_of(AText.begin(), AText.end(), [](char C) {
            return (C >= '0' && C <= '9') || C == '.' || C == ',' || C == '-';
        })) {
        return {};
    }
    int Tallest = 0;
    for (const TGlyphInk& Piece : Pieces) {
        Tallest = std::max(Tallest, Piece.Height());
    }
    std::vector<TGlyphInk> Digits;
    for (TGlyphInk& Piece : Pieces) {
        if (10 * Piece.Height() >= kLeastDigitHeight * Tallest) {
            Digits.push_back(std::move(Piece));
        }
    }
    const auto DigitCount = static_cast<std::size_t>(
        std::count_if(AText.begin(), AText.end(), [](char C) { return C >= '0' && C <= '9'; }));
    if (Digits.size() != DigitCount) {
        return {};
    }
    std::vector<TGlyphInk> Cut;
    auto Next = Digits.begin();
    for (const char C : AText) {
        Cut.push_back(C >= '0' && C <= '9' ? std::move(*Next++) : TGlyphInk(0, 0));
    }
    return Cut;
}
