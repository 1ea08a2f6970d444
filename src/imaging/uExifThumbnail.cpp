/*
 * Cuts the embedded thumbnail out of a photo's bytes: it follows the first directory's link to the
 * second, looks up the offset and length entries there and copies that range. A step that fails
 * ends in an empty array.
 */
#include "imaging/uExifThumbnail.h"

#include "imaging/uExifBytes.h"

namespace {

constexpr uint32_t KTagThumbnailOffset = 0x0201; // JPEGInterchangeFormat
constexpr uint32_t KTagThumbnailLength = 0x0202; // JPEGInterchangeFormatLength
constexpr qsizetype KMaxThumbnail = 0xFFFF;      // it lives inside one APP1 segment

// A LONG or SHORT entry's value; nothing for another type.
std::optional<qsizetype> NumberOf(const TByteReader& AR, const TExifTiff& ATiff, qsizetype AEntry) {
    switch (AR.Rd16(AEntry + 2, ATiff.Little)) {
    // A SHORT fills only the first two bytes of the value field: big-endian 00 05 00 00 is 5, but
    // would be 327680 if read as a LONG.
    case 3:
        return AR.Rd16(AEntry + 8, ATiff.Little);
    case 4:
        return AR.Rd32(AEntry + 8, ATiff.Little);
    default:
        return std::nullopt;
    }
}

} // namespace

QByteArray ReadJpegThumbnail(const QByteArray& AFileBytes) {
    const TByteReader r(AFileBytes);
    const std::optional<TExifTiff> tiff = FindExifTiff(r);
    if (!tiff)
        return {};
    // The second directory follows the first one's last entry's link.
    const qsizetype link =
        tiff->FirstIfd + 2 + 12 * qsizetype(r.Rd16(tiff->FirstIfd, tiff->Little));
    if (link + 4 > r.Size())
        return {};
    const qsizetype next = r.Rd32(link, tiff->Little);
    // Zero means no second directory; going on would take the byte-order mark at Start for an
    // entry count.
    if (next == 0)
        return {};
    const qsizetype second = tiff->Start + next;
    const std::optional<qsizetype> offsetEntry =
        FindIfdEntry(r, *tiff, second, KTagThumbnailOffset);
    const std::optional<qsizetype> lengthEntry =
        FindIfdEntry(r, *tiff, second, KTagThumbnailLength);
    if (!offsetEntry || !lengthEntry)
        return {};
    const std::optional<qsizetype> offset = NumberOf(r, *tiff, *offsetEntry);
    const std::optional<qsizetype> length = NumberOf(r, *tiff, *lengthEntry);
    if (!offset || !length || *length < 4 || *length > KMaxThumbnail)
        return {};
    // The stored offset counts from the TIFF header: Start 12 and offset 500 give 512.
    const qsizetype start = tiff->Start + *offset;
    if (start + *length > r.Size() || r.At(start) != 0xFF || r.At(start + 1) != 0xD8)
        return {};
    return AFileBytes.mid(start, *length);
}
