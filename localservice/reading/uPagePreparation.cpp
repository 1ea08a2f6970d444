#include "reading/uPagePreparation.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <utility>

void TPixDeleter::operator()(Pix* APix) const {
    pixDestroy(&APix);
}

namespace {

struct TBoxaDeleter {
    void operator()(Boxa* ABoxa) const { boxaDestroy(&ABoxa); }
};
struct TNumaDeleter {
    void operator()(Numa* ANuma) const { numaDestroy(&ANuma); }
};
using TBoxaPtr = std::unique_ptr<Boxa, TBoxaDeleter>;
using TNumaPtr = std::unique_ptr<Numa, TNumaDeleter>;

// Scaling stays within this range; beyond it the photo is not of text the engine can read.
constexpr float kMinScale = 0.2f;
constexpr float kMaxScale = 4.0f;
// Nor does it make a page larger than this: each copy is read whole, and a photo of small text
// blown up fourfold would take gigabytes.
constexpr double kMaxPreparedPixels = 24'000'000; // six A4 pages of text at that height
// Differences smaller than this are not worth a resampling pass.
constexpr float kScaleTolerance = 0.12f;
// Skew below this is left alone: the engine copes, and turning costs a resampling pass.
constexpr float kMinSkewDegrees = 0.1f;
// How far the ink's median height must lie above the pieces' high rank before the page is
// taken for one whose pieces are mostly specks (on every page with readable text it lies
// below).
constexpr float kSpeckledRank = 1.5f;
// Share of its box that a piece of lettering covers at most.
constexpr double kMostStrokeFill = 0.6;
// How much taller the text measures than beside shadows before shadows are taken to have
// made it so (on pages without a shadow's edge the two agree within a fifth).
constexpr float kShadowBlobs = 1.4f;
// Where background normalisation puts the paper.
constexpr int kPaperLevel = 200;

// The sheet in a photo is looked for at this fraction of the size, where print is only a
// grey and the sheet and the ground around it are two levels this far apart at least.
constexpr int kSheetScale = 8;
constexpr int kLeastGroundContrast = 30;
// A side of the sheet is taken where the ground reaches this deep on most of the side's scan
// lines, and most of the sheet's edge points lie this close to one straight line.
constexpr int kLeastGroundDepth = 2;
constexpr double kMostScanLines = 0.6;
constexpr double kEdgeTolerance = 2.0;
// A sheet photographed on a desk shows at least three of its sides, none further in than this
// share of the picture: a shadow falling across the page shows one straight edge only.
constexpr int kLeastSheetSides = 3;
constexpr double kDeepestSide = 0.35;

// One side of the sheet as a straight line at the small size: the depth of the ground from
// the picture's edge, Slope * t + Offset along the side (t the scan line).
struct TSheetEdge {
    bool Found = false;
    double Slope = 0;
    double Offset = 0;

    double DepthAt(double AT) const { return Slope * AT + Offset; }
};

// The straight edge through the depths where the sheet begins on each scan line of one side
// (-1 where the line holds no sheet). Two medians, one per half of the side, make it: a dark
// band printed up to the sheet's edge, or a hand, moves only a few of the points.
TSheetEdge FitEdge(const std::vector<int>& ADepths, int AAcross) {
    TSheetEdge Edge;
    const int Count = static_cast<int>(ADepths.size());
    int Deep = 0;
    for (const int Depth : ADepths) {
        Deep += Depth >= kLeastGroundDepth ? 1 : 0;
    }
    if (Count < 16 || Deep < kMostScanLines * Count) {
        return Edge;
    }
    const auto MedianOf = [&](int AFrom, int ATo, double& AT, double& ADepth) {
        std::vector<int> Depths;
        for (int T = AFrom; T < ATo; ++T) {
            if (ADepths[static_cast<size_t>(T)] >= 0) {
                Depths.push_back(ADepths[static_cast<size_t>(T)]);
            }
        }
        if (Depths.empty()) {
            return false;
        }
        std::nth_element(Depths.begin(), Depths.begin() + Depths.size() / 2, Depths.end());
        AT = (AFrom + ATo) / 2.0;
        ADepth = Depths[Depths.size() / 2];
        return true;
    };
    // The corners are left out: there the other sides' ground runs in.
    const int From = Count / 10, Middle = Count / 2, To = Count - Count / 10;
    double T1 = 0, D1 = 0, T2 = 0, D2 = 0;
    if (!MedianOf(From, Middle, T1, D1) || !MedianOf(Middle, To, T2, D2) || T2 <= T1) {
        return Edge;
    }
    Edge.Slope = (D2 - D1) / (T2 - T1);
    Edge.Offset = D1 - Edge.Slope * T1;
    if (std::max(Edge.DepthAt(0), Edge.DepthAt(Count)) > kDeepestSide * AAcross) {
        return Edge;
    }
    int Near = 0, Measured = 0;
    for (int T = From; T < To; ++T) {
        const int Depth = ADepths[static_cast<size_t>(T)];
        if (Depth >= 0) {
            ++Measured;
            Near += std::abs(Depth - Edge.DepthAt(T)) <= kEdgeTolerance ? 1 : 0;
        }
    }
    Edge.Found = Measured > 0 && Near >= kMostScanLines * Measured;
    return Edge;
}

// Paints what lies around the sheet in a photo (the desk, a hand) in the sheet's own paper
// level: the later thresholds would turn it into speckle and the sheet's shaded edges into
// rules beside every line, which the engine then reads as letters. The sheet's sides are found
// as straight lines where the ground reaches in from the picture's edges, and the ground beyond
// them goes, with a strip of the sheet's margin where its edge is shaded. Not white: beside
// white, the evening-out of the background would darken the sheet's margin into speckle.
void PaintAroundSheet(Pix* AGrey) {
    const int Width = pixGetWidth(AGrey);
    const int Height = pixGetHeight(AGrey);
    if (Width < kSheetScale * 32 || Height < kSheetScale * 32) {
        return;
    }
    TPixPtr Small(pixScaleAreaMap(AGrey, 1.0f / kSheetScale, 1.0f / kSheetScale));
    if (!Small) {
        return;
    }
    const int W = pixGetWidth(Small.get());
    const int H = pixGetHeight(Small.get());
    // The ground is what the picture's outermost pixels mostly show, the sheet what its middle
    // mostly shows (print is a minority of it); the threshold lies halfway. Otsu's split is no
    // use here: where light falls on part of the sheet, it parts the lit sheet from the rest.
    const auto LevelAt = [&](int AX, int AY) {
        l_uint32 Value = 0;
        pixGetPixel(Small.get(), AX, AY, &Value);
        return static_cast<int>(Value);
    };
    const auto Median = [](std::vector<int>& ALevels) {
        std::nth_element(ALevels.begin(), ALevels.begin() + ALevels.size() / 2, ALevels.end());
        return ALevels[ALevels.size() / 2];
    };
    std::vector<int> Frame, Middle;
    for (int X = 0; X < W; ++X) {
        Frame.push_back(LevelAt(X, 0));
        Frame.push_back(LevelAt(X, H - 1));
    }
    for (int Y = 1; Y + 1 < H; ++Y) {
        Frame.push_back(LevelAt(0, Y));
        Frame.push_back(LevelAt(W - 1, Y));
    }
    for (int Y = H / 3; Y < 2 * H / 3; ++Y) {
        for (int X = W / 3; X < 2 * W / 3; ++X) {
            Middle.push_back(LevelAt(X, Y));
        }
    }
    const int Ground = Median(Frame), Sheet = Median(Middle);
    // The two levels must be far apart: a page scanned to its edges has no ground.
    if (Sheet - Ground < kLeastGroundContrast) {
        return;
    }
    const l_uint32 Threshold = static_cast<l_uint32>((Ground + Sheet) / 2);
    // The depth of the ground along each scan line of one side: how far in from the picture's
    // edge the sheet begins, -1 where the line meets no sheet. AAt gives the pixel at a depth
    // on a line.
    const auto DepthsFrom = [&](int ALines, int AAcross, auto AAt) {
        std::vector<int> Depths(static_cast<size_t>(ALines), -1);
        for (int T = 0; T < ALines; ++T) {
            for (int D = 0; D < AAcross; ++D) {
                const auto [X, Y] = AAt(T, D);
                l_uint32 Value = 0;
                pixGetPixel(Small.get(), X, Y, &Value);
                if (Value > Threshold) {
                    Depths[static_cast<size_t>(T)] = D;
                    break;
                }
            }
        }
        return Depths;
    };
    const std::vector<int> Left = DepthsFrom(H, W, [](int T, int D) { return std::pair{D, T}; });
    const std::vector<int> Right = DepthsFrom(H, W, [W](int T, int D) {
        return std::pair{W - 1 - D, T};
    });
    const std::vector<int> Top = DepthsFrom(W, H, [](int T, int D) { return std::pair{T, D}; });
    const std::vector<int> Bottom = DepthsFrom(W, H, [H](int T, int D) {
        return std::pair{T, H - 1 - D};
    });
    const TSheetEdge EdgeLeft = FitEdge(Left, W), EdgeRight = FitEdge(Right, W);
    const TSheetEdge EdgeTop = FitEdge(Top, H), EdgeBottom = FitEdge(Bottom, H);
    const int Sides =
        int(EdgeLeft.Found) + int(EdgeRight.Found) + int(EdgeTop.Found) + int(EdgeBottom.Found);
    if (Sides < kLeastSheetSides) {
        return;
    }
    // The depth at full size of a side's edge at a full-size scan line, the shaded strip in.
    const double Margin = kSheetScale * 1.5 + 0.01 * std::min(Width, Height);
    const auto DepthAt = [&](const TSheetEdge& AEdge, int ALine) {
        if (!AEdge.Found) {
            return 0;
        }
        const double Depth = AEdge.DepthAt((ALine + 0.5) / kSheetScale) * kSheetScale + Margin;
        return std::max(0, static_cast<int>(Depth));
    };
    l_uint32* const Data = pixGetData(AGrey);
    const int Wpl = pixGetWpl(AGrey);
    for (int Y = 0; Y < Height; ++Y) {
        l_uint32* const Line = Data + static_cast<ptrdiff_t>(Y) * Wpl;
        const int LeftEnd = std::min(Width, DepthAt(EdgeLeft, Y));
        const int RightStart = std::max(0, Width - DepthAt(EdgeRight, Y));
        for (int X = 0; X < LeftEnd; ++X) {
            SET_DATA_BYTE(Line, X, Sheet);
        }
        for (int X = RightStart; X < Width; ++X) {
            SET_DATA_BYTE(Line, X, Sheet);
        }
    }
    for (int X = 0; X < Width; ++X) {
        const int TopEnd = std::min(Height, DepthAt(EdgeTop, X));
        const int BottomStart = std::max(0, Height - DepthAt(EdgeBottom, X));
        for (int Y = 0; Y < TopEnd; ++Y) {
            SET_DATA_BYTE(Data + static_cast<ptrdiff_t>(Y) * Wpl, X, Sheet);
        }
        for (int Y = BottomStart; Y < Height; ++Y) {
            SET_DATA_BYTE(Data + static_cast<ptrdiff_t>(Y) * Wpl, X, Sheet);
        }
    }
}

// AInk without specks of sensor noise smaller than 3 x 3.
TPixPtr WithoutSpecks(TPixPtr AInk) {
    if (!AInk) {
        return nullptr;
    }
    if (TPixPtr Kept{
            pixSelectBySize(AInk.get(), 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr)}) {
        return Kept;
    }
    return AInk;
}

// The ink as black on white: background lifted to white tile by tile, then Otsu's threshold,
// then specks dropped.
TPixPtr InkOf(Pix* AGrey) {
    l_int32 Threshold = 0;
    return WithoutSpecks(TPixPtr(pixOtsuThreshOnBackgroundNorm(AGrey, nullptr, 10, 15, 100, 50, 255,
                                                               2, 2, 0.1f, &Threshold)));
}

// The ink as InkOf gives it, with the background taken as what a closing by a few characters'
// width leaves: it follows a shadow's sharp edge, where tiles of a fixed size straddle it and
// turn the shaded side into blobs of grain.
TPixPtr InkBesideShadowsOf(Pix* AGrey) {
    TPixPtr Even(pixBackgroundNormMorph(AGrey, nullptr, 4, 5, kPaperLevel));
    if (!Even) {
        return nullptr;
    }
    Pix* Binary = nullptr;
    if (pixOtsuAdaptiveThreshold(Even.get(), pixGetWidth(Even.get()), pixGetHeight(Even.get()), 0,
                                 0, 0.1f, nullptr, &Binary) != 0) {
        return nullptr;
    }
    return WithoutSpecks(TPixPtr(Binary));
}

// Height of the tallest characters of the lines: a high rank of the heights of the ink's
// connected pieces, leaving out table rules. Kanji break into several pieces, so the median
// would be too low; 0 when the page holds too few pieces to tell. On a noisy photo specks can
// outnumber the characters and that rank falls among them, while they hold little of the
// strokes' ink: when half of that ink lies in pieces far taller, the height below which three
// quarters of it lie is taken instead (on clean pages the two measures agree within a few
// pixels).
float TextHeight(Pix* AInk) {
    const l_int32 Height = pixGetHeight(AInk);
    Pixa* Pieces = nullptr;
    TBoxaPtr Boxes(pixConnComp(AInk, &Pieces, 8));
    TNumaPtr InkCounts(Pieces != nullptr ? pixaCountPixels(Pieces) : nullptr);
    pixaDestroy(&Pieces);
    if (!Boxes || !InkCounts) {
        return 0;
    }
    TNumaPtr Heights(numaCreate(0));
    std::vector<std::pair<l_int32, l_int32>> HeightAndInk;
    long long TotalInk = 0;
    const l_int32 Count = boxaGetCount(Boxes.get());
    for (l_int32 i = 0; i < Count; ++i) {
        l_int32 X = 0, Y = 0, W = 0, H = 0;
        boxaGetBoxGeometry(Boxes.get(), i, &X, &Y, &W, &H);
        const bool Rule = W > 6 * H || H > 6 * std::max(W, 2) || H > Height / 4;
        if (!Rule) {
            numaAddNumber(Heights.get(), static_cast<l_float32>(H));
            l_int32 Ink = 0;
            numaGetIValue(InkCounts.get(), i, &Ink);
            // Strokes leave most of their box empty; a solid piece is a speck, a point, a seal
            // or a logo, whose ink says nothing of the text's height.
            if (Ink <= kMostStrokeFill * W * H) {
                HeightAndInk.emplace_back(H, Ink);
                TotalInk += Ink;
            }
        }
    }
    if (numaGetCount(Heights.get()) < 8) {
        return 0;
    }
    l_float32 Tall = 0;
    numaGetRankValue(Heights.get(), 0.9f, nullptr, 0, &Tall);
    if (TotalInk == 0) {
        return Tall;
    }
    // The heights below which half and three quarters of the ink lie.
    std::sort(HeightAndInk.begin(), HeightAndInk.end());
    float InkHalf = 0, InkThreeQuarters = 0;
    long long Ink = 0;
    for (const auto& [PieceHeight, PieceInk] : HeightAndInk) {
        Ink += PieceInk;
        if (InkHalf == 0 && 2 * Ink >= TotalInk) {
            InkHalf = static_cast<float>(PieceHeight);
        }
        if (4 * Ink >= 3 * TotalInk) {
            InkThreeQuarters = static_cast<float>(PieceHeight);
            break;
        }
    }
    return InkHalf > kSpeckledRank * Tall ? InkThreeQuarters : Tall;
}

// Table rules: runs of ink far longer than any character, across or down. Noise breaks a
// printed rule into pieces a few pixels apart, so they are joined before the long runs are
// kept; the mask is widened to take the rule's blurred edges too.
TPixPtr RulesOf(Pix* AGrey, int ALength) {
    // Rules are printed fainter than text and blur thins them further: anything darker than
    // the paper counts here.
    TPixPtr Dark(pixThresholdToBinary(AGrey, kPaperLevel - 20));
    if (!Dark) {
        return nullptr;
    }
    TPixPtr Across(pixCloseBrick(nullptr, Dark.get(), 5, 1));
    TPixPtr Down(pixCloseBrick(nullptr, Dark.get(), 1, 5));
    if (!Across || !Down) {
        return nullptr;
    }
    pixOpenBrick(Across.get(), Across.get(), ALength, 1);
    pixOpenBrick(Down.get(), Down.get(), 1, ALength);
    // Rules are thin; a long dark band (a header printed white on black) is not one, and its
    // text stays.
    const int Thick = std::max(3, ALength / 32) | 1;
    if (TPixPtr Bands{pixOpenBrick(nullptr, Across.get(), 1, Thick)}) {
        pixSubtract(Across.get(), Across.get(), Bands.get());
    }
    if (TPixPtr Bands{pixOpenBrick(nullptr, Down.get(), Thick, 1)}) {
        pixSubtract(Down.get(), Down.get(), Bands.get());
    }
    pixOr(Across.get(), Across.get(), Down.get());
    pixDilateBrick(Across.get(), Across.get(), 5, 5);
    return Across;
}

// Dotted and dashed rules: rows of small pieces, each close to the next, that run on far
// longer than any line of text holds such pieces in a row. Only pieces smaller than a
// character are joined, so no letter is ever bridged to another; and only pieces lower than
// half a character and centred on the rule's rows go, so that a point, a comma or a descender
// printed just above it stays.
TPixPtr DottedRulesOf(Pix* AInk, int ATextHeight, int ALength) {
    TPixPtr Small(
        pixSelectBySize(AInk, 0, ATextHeight / 5, 8, L_SELECT_HEIGHT, L_SELECT_IF_LTE, nullptr));
    if (!Small) {
        return nullptr;
    }
    TPixPtr Rows(pixCloseBrick(nullptr, Small.get(), 2 * ATextHeight + 1, 3));
    if (!Rows) {
        return nullptr;
    }
    pixOpenBrick(Rows.get(), Rows.get(), ALength, 1);
    // A photo's grain joins dots to each other and to specks into pieces somewhat taller.
    TPixPtr Low(
        pixSelectBySize(AInk, 0, ATextHeight / 2, 8, L_SELECT_HEIGHT, L_SELECT_IF_LTE, nullptr));
    if (!Low) {
        return nullptr;
    }
    Pixa* Pieces = nullptr;
    TBoxaPtr Boxes(pixConnComp(Low.get(), &Pieces, 8));
    const std::unique_ptr<Pixa, void (*)(Pixa*)> PiecesOwner(Pieces,
                                                             [](Pixa* A) { pixaDestroy(&A); });
    TPixPtr Dots(pixCreateTemplate(AInk));
    if (!Boxes || !Pieces || !Dots) {
        return nullptr;
    }
    const l_int32 Count = boxaGetCount(Boxes.get());
    for (l_int32 i = 0; i < Count; ++i) {
        l_int32 X = 0, Y = 0, W = 0, H = 0;
        boxaGetBoxGeometry(Boxes.get(), i, &X, &Y, &W, &H);
        const int Middle = Y + H / 2;
        bool OnRule = false;
        for (int Row = std::max(0, Middle - 1); Row <= Middle + 1 && !OnRule; ++Row) {
            for (int Column = X; Column < X + W && !OnRule; ++Column) {
                l_uint32 Value = 0;
                OnRule = pixGetPixel(Rows.get(), Column, Row, &Value) == 0 && Value != 0;
            }
        }
        if (OnRule) {
            const TPixPtr Piece(pixaGetPix(Pieces, i, L_CLONE));
            pixRasterop(Dots.get(), X, Y, W, H, PIX_SRC | PIX_DST, Piece.get(), 0, 0);
        }
    }
    // With their blurred edges.
    pixDilateBrick(Dots.get(), Dots.get(), 3, 3);
    return Dots;
}

// The dot inside a zero, in faces that print one: the engine reads such a zero as a 6, an 8 or
// a 9 once a photo blurs it. A dot is a small piece with paper all around it, inside a hole
// of a digit's size that is taller than wide (a kanji's dots sit in wide compartments).
TPixPtr DotsInZerosOf(Pix* AInk, int ATextHeight) {
    TPixPtr Holes(pixHolesByFilling(AInk, 4));
    if (!Holes) {
        return nullptr;
    }
    TBoxaPtr Boxes(pixConnComp(AInk, nullptr, 8));
    if (!Boxes) {
        return nullptr;
    }
    TPixPtr Dots(pixCreateTemplate(AInk));
    if (!Dots) {
        return nullptr;
    }
    const int Width = pixGetWidth(AInk), Height = pixGetHeight(AInk);
    const int Largest = std::max(2, ATextHeight / 5);
    const auto Hole = [&](int AX, int AY) {
        l_uint32 Value = 0;
        return AX >= 0 && AY >= 0 && AX < Width && AY < Height &&
               pixGetPixel(Holes.get(), AX, AY, &Value) == 0 && Value != 0;
    };
    // How far the hole runs from (AX, AY) in the direction (ADx, ADy), up to ALimit.
    const auto Reach = [&](int AX, int AY, int ADx, int ADy, int ALimit) {
        int Steps = 0;
        while (Steps <= ALimit && Hole(AX + ADx * Steps, AY + ADy * Steps)) {
            ++Steps;
        }
        return Steps;
    };
    const l_int32 Count = boxaGetCount(Boxes.get());
    for (l_int32 i = 0; i < Count; ++i) {
        l_int32 X = 0, Y = 0, W = 0, H = 0;
        boxaGetBoxGeometry(Boxes.get(), i, &X, &Y, &W, &H);
        if (W > Largest || H > Largest) {
            continue;
        }
        // Paper on every side of the dot's box: the hole around it.
        bool Enclosed = true;
        for (int Dx = -1; Dx <= W && Enclosed; ++Dx) {
            Enclosed = Hole(X + Dx, Y - 1) && Hole(X + Dx, Y + H);
        }
        for (int Dy = 0; Dy < H && Enclosed; ++Dy) {
            Enclosed = Hole(X - 1, Y + Dy) && Hole(X + W, Y + Dy);
        }
        if (!Enclosed) {
            continue;
        }
        // The hole's extent through the dot's middle: a zero's counter, narrow and tall.
        const int Cx = X + W / 2, Cy = Y + H / 2;
        const int Limit = ATextHeight;
        const int Across = Reach(X - 1, Cy, -1, 0, Limit) + W + Reach(X + W, Cy, 1, 0, Limit);
        const int Down = Reach(Cx, Y - 1, 0, -1, Limit) + H + Reach(Cx, Y + H, 0, 1, Limit);
        if (Down > Limit || Across * 4 > Down * 3) {
            continue;
        }
        for (int Dy = 0; Dy < H; ++Dy) {
            for (int Dx = 0; Dx < W; ++Dx) {
                l_uint32 Value = 0;
                pixGetPixel(AInk, X + Dx, Y + Dy, &Value);
                if (Value != 0) {
                    pixSetPixel(Dots.get(), X + Dx, Y + Dy, 1);
                }
            }
        }
    }
    pixDilateBrick(Dots.get(), Dots.get(), 3, 3);
    return Dots;
}

} // namespace

std::vector<TPixPtr> PreparePage(Pix* APage, const TPreparationSettings& ASettings,
                                 TPreparationReport* AReport) {
    TPreparationReport Report;
    std::vector<TPixPtr> Pages;
    TPixPtr Page(pixConvertTo8(APage, 0));
    if (Page && Page.get() == APage) { // a clone: the caller's picture is not to be painted
        Page.reset(pixCopy(nullptr, APage));
    }
    if (!Page) {
        return Pages;
    }
    PaintAroundSheet(Page.get());

    // Scaled first, so that everything after works at the size the engine reads; never past
    // the size cap, whether or not the text could be measured.
    const double Pixels = static_cast<double>(pixGetWidth(Page.get())) *
                          static_cast<double>(pixGetHeight(Page.get()));
    const float Largest = static_cast<float>(std::sqrt(kMaxPreparedPixels / Pixels));
    float Scale = std::min(1.0f, Largest);
    if (TPixPtr Ink = InkOf(Page.get())) {
        float Height = TextHeight(Ink.get());
        // A shadow's sharp edge breaks into blobs taller than the text; measured beside the
        // shadow instead, the text comes out far shorter then, and that height is the text's.
        if (TPixPtr Beside = Height > 0 ? InkBesideShadowsOf(Page.get()) : nullptr) {
            if (const float Shaded = TextHeight(Beside.get());
                Shaded > 0 && Height > kShadowBlobs * Shaded) {
                Height = Shaded;
            }
        }
        if (Height > 0) {
            Scale = std::min(
                std::clamp(static_cast<float>(ASettings.TextHeight) / Height, kMinScale, kMaxScale),
                Largest);
        }
    }
    if (std::abs(Scale - 1) > kScaleTolerance || Largest < 1) {
        if (TPixPtr Scaled{pixScale(Page.get(), Scale, Scale)}) {
            Page = std::move(Scaled);
            Report.Scale = Scale;
        }
    }

    // Uneven light and grey paper become even.
    if (TPixPtr Even{pixBackgroundNormSimple(Page.get(), nullptr, nullptr)}) {
        Page = std::move(Even);
    }
    TPixPtr Ink = InkOf(Page.get());
    if (!Ink) {
        return Pages;
    }

    l_float32 Skew = 0, Confidence = 0;
    if (pixFindSkew(Ink.get(), &Skew, &Confidence) == 0 && Confidence > 0 &&
        std::abs(Skew) >= kMinSkewDegrees) {
        const float Radians = Skew * static_cast<float>(3.14159265358979 / 180);
        TPixPtr Straight(pixRotate(Page.get(), Radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
        TPixPtr StraightInk(
            pixRotate(Ink.get(), Radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
        if (Straight && StraightInk) {
            Page = std::move(Straight);
            Ink = std::move(StraightInk);
            Report.SkewDegrees = -Skew; // Leptonica measures counter-clockwise
        }
    }

    if (TPixPtr Rules = RulesOf(Page.get(), ASettings.TextHeight * 8)) {
        pixSetMasked(Page.get(), Rules.get(), 255);
        pixSubtract(Ink.get(), Ink.get(), Rules.get());
    }

    if (TPixPtr Dotted =
            DottedRulesOf(Ink.get(), ASettings.TextHeight, ASettings.TextHeight * 20)) {
        pixSetMasked(Page.get(), Dotted.get(), 255);
        pixSubtract(Ink.get(), Ink.get(), Dotted.get());
    }
    if (TPixPtr Dots = DotsInZerosOf(Ink.get(), ASettings.TextHeight)) {
        pixSetMasked(Page.get(), Dots.get(), 255);
        pixSubtract(Ink.get(), Ink.get(), Dots.get());
    }
    if (AReport != nullptr) {
        *AReport = Report;
    }
    // Faint ink to black, paper and its noise to white, along each of the curves.
    l_float32 InkLevel = 0;
    if (pixGetAverageMasked(Page.get(), Ink.get(), 0, 0, 1, L_MEAN_ABSVAL, &InkLevel) != 0 ||
        InkLevel >= kPaperLevel - 25 || ASettings.Contrasts.empty()) {
        Pages.push_back(std::move(Page));
        return Pages;
    }
    for (const float Gamma : ASettings.Contrasts) {
        if (TPixPtr Curved{pixGammaTRC(nullptr, Page.get(), Gamma, static_cast<int>(InkLevel),
                                       kPaperLevel - 15)}) {
            Pages.push_back(std::move(Curved));
        }
    }
    return Pages;
}
