#include "reading/uGlyphShapes.h"

#include <algorithm>
#include <cstdlib>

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
