/*
 * Walks a JPEG's marker segments to the first APP1, checks that it holds an Exif block and reads
 * the byte order and first directory from the TIFF header inside. FindExifTiff comes first, since
 * FindIfdEntry reads entries with the Start and byte order it found. Both return positions in the
 * file, while offsets stored in the block count from Start.
 */
#include "imaging/uExifBytes.h"

namespace {

// The file position of the first APP1 segment's length field, or -1.
qsizetype FindFirstApp1(const TByteReader& AR) {
    const qsizetype n = AR.Size();
    if (n < 4 || AR.At(0) != 0xFF || AR.At(1) != 0xD8)
        return -1;
    qsizetype i = 2;
    while (i + 4 < n) {
        if (AR.At(i) != 0xFF) {
            ++i;
            continue;
        }
        while (i < n && AR.At(i) == 0xFF)
            ++i;
        if (i >= n)
            return -1;
        const uint8_t m = AR.At(i);
        ++i;
        if (m == 0xD9 || m == 0xDA)
            return -1;
        // These markers stand alone: they have no length field to skip by.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            continue;
        const uint32_t len = AR.Rd16(i, false);
        // The length includes its own two bytes, so a smaller one is malformed; a read past the
        // end gives 0 and stops here too.
        if (len < 2)
            return -1;
        if (m == 0xE1)
            return i; // only the first APP1 is looked at
        // With the length field at 4, a length of 16 leads to the next marker at 20.
        i += len;
    }
    return -1;
}

} // namespace

std::optional<TExifTiff> FindExifTiff(const TByteReader& AR) {
    const qsizetype app1 = FindFirstApp1(AR);
    if (app1 < 0)
        return std::nullopt;
    const qsizetype n = AR.Size();
    const qsizetype p = app1 + 2;
    if (p + 6 > n)
        return std::nullopt;
    static const uint8_t exifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (int j = 0; j < 6; ++j)
        if (AR.At(p + j) != exifId[j])
            return std::nullopt;

    TExifTiff tiff;
    tiff.Start = p + 6;
    if (tiff.Start + 8 > n)
        return std::nullopt;
    if (AR.At(tiff.Start) == 'I' && AR.At(tiff.Start + 1) == 'I')
        tiff.Little = true;
    else if (AR.At(tiff.Start) == 'M' && AR.At(tiff.Start + 1) == 'M')
        tiff.Little = false;
    else
        return std::nullopt;
    // 64-bit arithmetic: a 32-bit offset cannot wrap it.
    tiff.FirstIfd = tiff.Start + static_cast<qsizetype>(AR.Rd32(tiff.Start + 4, tiff.Little));
    if (tiff.FirstIfd < tiff.Start || tiff.FirstIfd + 2 > n)
        return std::nullopt;
    return tiff;
}

std::optional<qsizetype> FindIfdEntry(const TByteReader& AR, const TExifTiff& ATiff, qsizetype AIfd,
                                      uint32_t ATag) {
    const qsizetype n = AR.Size();
    if (AIfd < ATiff.Start || AIfd + 2 > n)
        return std::nullopt;
    const uint32_t count = AR.Rd16(AIfd, ATiff.Little);
    for (uint32_t e = 0; e < count; ++e) {
        // For a directory at 20, entry 2 (counted from 0) starts at 20 + 2 + 24 = 46.
        const qsizetype q = AIfd + 2 + 12 * static_cast<qsizetype>(e);
        if (q + 12 > n)
            return std::nullopt;
        if (AR.Rd16(q, ATiff.Little) == ATag)
            return q;
    }
    return std::nullopt;
}
