#pragma once
// The shape of one character's ink, where the engine's reading of a character is known to
// confuse two that mean different things to a value.
#include <cstddef>
#include <cstdint>
#include <string_view>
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

// What a character the engine read as a 6, an 8 or a 9 is. In a face whose zero carries a dot
// or a slash, the engine reads zeros as 6, 8 or 9; a page where that happens is taken as read
// only where every such digit in its numbers is told apart, so that none is left a misread
// zero.
enum class TZeroShape {
    Zero,    // an outline closed on both sides from top to bottom, around a hole, widest in
             // the middle; an 8's strokes cross there instead
    AsRead,  // the digit it was read as: a 6 open at the upper right, a 9 at the lower left,
             // an 8 drawn in to one crossing stroke at its waist
    Unclear, // neither for sure; or open as read, yet with a dot of its own in the middle, as
             // a dotted zero whose outline the photo broke (a dot that bold or blurred ink
             // joins to the outline is not told from a 9's stroke)
};
TZeroShape ZeroShapeOf(const TGlyphInk& AGlyph, char ARead);

// A zero, read as one, that carries a dot of its own in the middle: the face is one whose
// zeros the engine may read as 6, 8 or 9 elsewhere on the page.
bool IsDottedZero(const TGlyphInk& AGlyph);

// A plus-minus sign that the engine read as a plus ("(+)" for "(±)": a slight positive taken
// for a positive): a bar across the bottom, apart from the plus above it. A plus ends below
// in its stem; "土" joins its stem to its bar.
bool LooksLikePlusMinus(const TGlyphInk& AGlyph);

// A word's ink cut into the characters of AText, as read, where a column holds no ink, each
// cut to its own ink; empty unless that gives a piece for each character (touching characters)
// or, in a number, one for each digit among taller pieces (a speck as large as a point; the
// points, commas and dashes are then given no ink). Specks of grain are left out. The engine's
// own boxes of single characters can lie a character off; the word's box does not.
std::vector<TGlyphInk> CutAtGaps(const TGlyphInk& AWord, std::string_view AText);
