#pragma once
// The shape of one character's ink, where the engine's reading of a character is known to
// confuse two that mean different things to a value.
#include <cstddef>
#include <cstdint>
#include <vector>

// One character's ink as the engine's black-and-white page holds it, cut to its box.
class TGlyphInk {
public:
    TGlyphInk(int AWidth, int AHeight);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool At(int AX, int AY) const { return FInk[static_cast<std::size_t>(AY * FWidth + AX)] != 0; }
    void Set(int AX, int AY) { FInk[static_cast<std::size_t>(AY * FWidth + AX)] = 1; }

private:
    int FWidth;
    int FHeight;
    std::vector<std::uint8_t> FInk;
};

// An upward arrow, printed after a high value ("45 ↑"), that the engine took for a last
// digit 1 or 7 of the value ("451"): a straight stem in the middle, nothing beside its lower
// half, and a head that comes to a point above it and reaches out on both sides. A 1 has its
// flag on the left only (and its stem to the right, or a foot on both sides); a 7's bar is
// widest at the top.
bool LooksLikeUpArrow(const TGlyphInk& AGlyph);

// What a character the engine read as a 6 or a 9 is. In a face whose zero carries a dot or a
// slash, the engine reads zeros as 6 or 9; a page where that happens is taken as read only
// where every 6 and 9 in its numbers is told apart, so that none is left a misread zero.
enum class TSixNineShape {
    Zero,    // an outline closed on both sides from top to bottom, around a hole, widest in
             // the middle (an 8 draws in at its waist)
    AsRead,  // the 6 or 9 it was read as: open at the upper right (6) or lower left (9)
    Unclear, // neither for sure
};
TSixNineShape SixNineShapeOf(const TGlyphInk& AGlyph, char ARead);

// A word's ink cut into its characters where a column holds no ink, each cut to its own ink;
// empty unless that gives ACount pieces (touching characters, specks). The engine's own boxes
// of single characters can lie a character off; the word's box does not.
std::vector<TGlyphInk> CutAtGaps(const TGlyphInk& AWord, std::size_t ACount);
