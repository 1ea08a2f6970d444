#include "imaging/uOrientation.h"

#include "imaging/uExifBytes.h"
#include "imaging/uRotate.h"

#include <cstdint>
#include <utility>

namespace {
constexpr uint32_t KTagOrientation = 0x0112;
} // namespace

int ReadJpegOrientation(const QByteArray& AFileBytes) {
    const TByteReader r(AFileBytes);
    const std::optional<TExifTiff> tiff = FindExifTiff(r);
    if (!tiff)
        return 1;
    const std::optional<qsizetype> entry = FindIfdEntry(r, *tiff, tiff->FirstIfd, KTagOrientation);
    if (!entry)
        return 1;
    // Type and count are not trusted; the value is the first 16 bits of the field.
    const uint32_t v = r.Rd16(*entry + 8, tiff->Little);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
}

int OrientationTurn(int AOrientation) {
    switch (AOrientation) {
    case 3:
    case 4: // mirrored top to bottom: half a turn, then left to right
        return 3;
    case 5: // across the main diagonal: clockwise, then left to right
    case 6:
        return 6;
    case 7: // across the other diagonal: counter-clockwise, then left to right
    case 8:
        return 8;
    default:
        return 1;
    }
}

bool OrientationMirrors(int AOrientation) {
    return AOrientation == 2 || AOrientation == 4 || AOrientation == 5 || AOrientation == 7;
}

TBitmap24 ApplyOrientation(const TBitmap24& ABitmap, int AOrientation) {
    // The turns make a new bitmap anyway; only the mirror alone works in place on a copy.
    switch (OrientationTurn(AOrientation)) {
    case 3:
        return ApplyOrientation(RotateBitmap180(ABitmap), OrientationMirrors(AOrientation) ? 2 : 1);
    case 6:
    case 8:
        return ApplyOrientation(RotateBitmap90(ABitmap, OrientationTurn(AOrientation) == 6),
                                OrientationMirrors(AOrientation) ? 2 : 1);
    default:
        return ApplyOrientation(ABitmap.Clone(), AOrientation);
    }
}

TBitmap24 ApplyOrientation(TBitmap24&& ABitmap, int AOrientation) {
    TBitmap24 turned;
    switch (OrientationTurn(AOrientation)) {
    case 3:
        turned = RotateBitmap180(std::move(ABitmap));
        break;
    case 6:
        turned = RotateBitmap90(ABitmap, true);
        break;
    case 8:
        turned = RotateBitmap90(ABitmap, false);
        break;
    default:
        turned = std::move(ABitmap);
        break;
    }
    return OrientationMirrors(AOrientation) ? MirrorBitmap(std::move(turned)) : std::move(turned);
}
