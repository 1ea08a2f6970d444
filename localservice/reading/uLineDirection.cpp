#include "reading/uLineDirection.h"

#include "reading/uPagePreparation.h"

#include <leptonica/allheaders.h>

#include <algorithm>

namespace {

// How many times more pieces a page's ink leaves joined across its lines than along them, before
// they count as running that way. Measured on the middle quarters of the held-out photos: 1.66
// times and more for upright ones, 1.41 for those on their side; closer, all four turns are read.
constexpr double kClearRatio = 1.3;
// Fewer pieces than this, joined along the way the lines would run, are a mark or two and no
// lines of text ("三" alone joins into one piece down and three across).
constexpr l_int32 kFewestPieces = 6;

// The pieces of ink that joining across gaps of AWide by AHigh pixels leaves.
l_int32 PiecesJoined(Pix* AInk, l_int32 AWide, l_int32 AHigh) {
    const TPixPtr Joined(pixCloseBrick(nullptr, AInk, AWide, AHigh));
    if (!Joined) {
        return 0;
    }
    l_int32 Pieces = 0;
    pixCountConnComp(Joined.get(), 8, &Pieces);
    return Pieces;
}

} // namespace

TLineDirection LineDirectionOf(Pix* APage, int ATextHeight) {
    if (APage == nullptr || ATextHeight < 4) {
        return TLineDirection::Unclear;
    }
    const TPixPtr Ink(pixGetDepth(APage) == 1 ? pixClone(APage) : pixConvertTo1(APage, 128));
    if (!Ink) {
        return TLineDirection::Unclear;
    }
    // A photo's grain joins into nothing either way and would even the counts out.
    const l_int32 Grain = std::max(2, ATextHeight / 7);
    const TPixPtr Strokes(
        pixSelectBySize(Ink.get(), Grain, Grain, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr));
    if (!Strokes) {
        return TLineDirection::Unclear;
    }
    // Joined across gaps of half a character, the characters of a line become one piece along
    // it, while the gaps between lines stay: along the lines the ink joins into far fewer
    // pieces than across them.
    const l_int32 Gap = ATextHeight / 2 + 1;
    const l_int32 JoinedAcross = PiecesJoined(Strokes.get(), Gap, 1);
    const l_int32 JoinedDown = PiecesJoined(Strokes.get(), 1, Gap);
    if (std::min(JoinedAcross, JoinedDown) < kFewestPieces) {
        return TLineDirection::Unclear;
    }
    if (JoinedDown >= kClearRatio * JoinedAcross) {
        return TLineDirection::Across;
    }
    if (JoinedAcross >= kClearRatio * JoinedDown) {
        return TLineDirection::Down;
    }
    return TLineDirection::Unclear;
}
