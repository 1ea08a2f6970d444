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
