#pragma once

// Reading a JPEG's Exif block from the file's bytes: the pieces the orientation and the
// thumbnail readers share. Every read is bounds-checked; nothing reads outside the array.

#include <QByteArray>

#include <cstdint>
#include <optional>

// Bounds-checked readers over the file bytes; 0 for any byte outside the array.
class TByteReader {
public:
    explicit TByteReader(const QByteArray& ABytes)
        : FData(reinterpret_cast<const uint8_t*>(ABytes.constData())), FSize(ABytes.size()) {}

    qsizetype Size() const { return FSize; }
    uint8_t At(qsizetype AP) const { return AP >= 0 && AP < FSize ? FData[AP] : 0; }

    uint32_t Rd16(qsizetype AP, bool ALittle) const {
        if (AP < 0 || AP > FSize - 2)
            return 0;
        const uint32_t b0 = FData[AP], b1 = FData[AP + 1];
        return ALittle ? (b1 << 8 | b0) : (b0 << 8 | b1);
    }

    uint32_t Rd32(qsizetype AP, bool ALittle) const {
        if (AP < 0 || AP > FSize - 4)
            return 0;
        const uint32_t b0 = FData[AP], b1 = FData[AP + 1], b2 = FData[AP + 2], b3 = FData[AP + 3];
        return ALittle ? (b3 << 24 | b2 << 16 | b1 << 8 | b0)
                       : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
    }

private:
    const uint8_t* FData;
    qsizetype FSize;
};

// Where the TIFF structure of the Exif block lies: offsets inside it count from Start.
struct TExifTiff {
    qsizetype Start = 0; // the "II" or "MM" byte-order mark
    bool Little = true;
    qsizetype FirstIfd = 0; // file position of the first directory's entry count
};

// The TIFF structure of the file's first APP1 segment when that is an Exif one; nothing for
// a file that is not a JPEG, has no such segment before its image data, or is cut short.
std::optional<TExifTiff> FindExifTiff(const TByteReader& AR);

// The file position of the 12-byte entry of tag ATag in the directory whose entry count is
// at AIfd; nothing when the directory does not hold it or runs past the end.
std::optional<qsizetype> FindIfdEntry(const TByteReader& AR, const TExifTiff& ATiff, qsizetype AIfd,
                                      uint32_t ATag);
