/*
 * Builds JPEG files in memory for tests: a painted RGB pattern is compressed by libjpeg, then Exif
 * and XMP segments are put together byte by byte and spliced in near the front. MakeJpeg runs that
 * whole path and can cut the result short at the end. The TIFF block uses the same pattern and
 * encoder again for its thumbnail. The layout function works out offsets by arithmetic instead of
 * parsing, so it has to change together with the code that writes the segments.
 */
#include "uJpegFixture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr uint8_t KMarker[3] = {230, 20, 20};

// A small deterministic generator: the same pattern on every run and platform.
uint32_t Hash(uint32_t AX) {
    // Each step can be undone (shifts folded in by XOR, odd multipliers), so different inputs
    // never give the same result; 0 stays 0.
    AX ^= AX >> 16;
    AX *= 0x7feb352dU;
    AX ^= AX >> 15;
    AX *= 0x846ca68bU;
    AX ^= AX >> 16;
    return AX;
}

uint8_t Clamp(int AV) {
    return static_cast<uint8_t>(AV < 0 ? 0 : AV > 255 ? 255 : AV);
}

// Appends numbers in a switchable byte order. It starts big-endian, which JPEG segment lengths
// require whatever order the TIFF block inside uses.
class TWriter {
public:
    void U8(int AV) { FBytes.append(static_cast<char>(AV & 0xFF)); }
    void U16(int AV) {
        if (FBig) {
            U8(AV >> 8);
            U8(AV);
        } else {
            U8(AV);
            U8(AV >> 8);
        }
    }
    void U32(uint32_t AV) {
        if (FBig) {
            // The halves swap as well as the bytes within them: 8 becomes 00 00 00 08 or 08 00 00
            // 00.
            U16(static_cast<int>(AV >> 16));
            U16(static_cast<int>(AV & 0xFFFF));
        } else {
            U16(static_cast<int>(AV & 0xFFFF));
            U16(static_cast<int>(AV >> 16));
        }
    }
    void Raw(const QByteArray& AB) { FBytes.append(AB); }
    void SetBigEndian(bool AB) { FBig = AB; }
    QByteArray& Bytes() { return FBytes; }

private:
    QByteArray FBytes;
    bool FBig = true;
};

QByteArray App1(const QByteArray& APayload) {
    // The 16-bit length counts its own two bytes but not the marker, so a payload may have at most
    // 65533 bytes. A thumbnail too large for that ends here.
    if (APayload.size() + 2 > 0xFFFF)
        throw std::length_error("APP1 payload too long");
    TWriter w;
    w.U8(0xFF);
    w.U8(0xE1);
    w.U16(static_cast<int>(APayload.size() + 2));
    w.Raw(APayload);
    return w.Bytes();
}

// These two describe the directory TiffBlock writes by hand; adding or moving an entry there means
// changing them too, or the offsets go wrong.
constexpr int KIfdEntries = 3;
constexpr int KOrientationIndex = 1;

// The TIFF block: header, one directory, the data its entries point at.
QByteArray TiffBlock(const TJpegExif& AExif) {
    TWriter w;
    w.SetBigEndian(AExif.BigEndian);
    w.Raw(AExif.BigEndian ? QByteArray("MM") : QByteArray("II"));
    w.U16(42);
    w.U32(8); // first directory right after the header
    // Header 8, count 2, entries 36, link 4: the data starts at 50, counted from the byte order
    // mark and not from the file start.
    const uint32_t dataStart = 8 + 2 + 12 * KIfdEntries + 4;
    const QByteArray make("Pictoport test camera", 22); // with its terminating zero
    // TIFF wants the entries in ascending tag order.
    w.U16(KIfdEntries);
    // Make: ASCII, stored after the directory.
    w.U16(0x010F);
    w.U16(2);
    w.U32(static_cast<uint32_t>(make.size()));
    w.U32(dataStart);
    // Orientation: SHORT, the value in the first two bytes of the field.
    w.U16(0x0112);
    w.U16(3);
    w.U32(1);
    w.U16(AExif.Orientation);
    // Fills the four-byte value field, keeping the entry at 12 bytes.
    w.U16(0);
    // XResolution: RATIONAL 72/1, after the Make text.
    w.U16(0x011A);
    w.U16(5);
    w.U32(1);
    w.U32(dataStart + static_cast<uint32_t>(make.size()));
    const bool thumbnail = AExif.ThumbnailWidth > 0 && AExif.ThumbnailHeight > 0;
    // 50 + 22 + 8 = 80 with the present Make text; its even length keeps what follows on even
    // offsets, as TIFF asks.
    const uint32_t secondIfd = dataStart + static_cast<uint32_t>(make.size()) + 8;
    w.U32(thumbnail ? secondIfd : 0); // the next directory
    w.Raw(make);
    w.U32(72);
    w.U32(1);
    if (thumbnail) {
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(AExif.ThumbnailWidth) * 3;
        std::vector<uint8_t> rgb(static_cast<std::size_t>(stride) * AExif.ThumbnailHeight);
        FillTestPattern(rgb.data(), AExif.ThumbnailWidth, AExif.ThumbnailHeight, stride, false);
        const QByteArray jpeg =
            EncodeJpeg(rgb.data(), AExif.ThumbnailWidth, AExif.ThumbnailHeight, stride, 75);
        // JPEGInterchangeFormat and its length: LONGs, the thumbnail right after.
        w.U16(2);
        w.U16(0x0201);
        w.U16(4);
        w.U32(1);
        // Just past this directory's count, two entries and link: 80 + 2 + 24 + 4 = 110.
        w.U32(secondIfd + 2 + 2 * 12 + 4);
        w.U16(0x0202);
        w.U16(4);
        w.U32(1);
        w.U32(static_cast<uint32_t>(jpeg.size()));
        w.U32(0);
        w.Raw(jpeg);
    }
    return w.Bytes();
}

} // namespace

void FillTestPattern(uint8_t* ARgb, int AWidth, int AHeight, std::ptrdiff_t AStride,
                     bool ATextured) {
    const int markerW = std::max(1, AWidth / 4), markerH = std::max(1, AHeight / 4);
    for (int y = 0; y < AHeight; ++y) {
        uint8_t* row = ARgb + y * AStride;
        for (int x = 0; x < AWidth; ++x) {
            uint8_t* p = row + x * 3;
            if (x < markerW && y < markerH) {
                p[0] = KMarker[0];
                p[1] = KMarker[1];
                p[2] = KMarker[2];
                continue;
            }
            // Red stays far below the marker's, while green grows to the right and blue downwards,
            // each from 90 to at most 189.
            int r = 40, g = 90 + 100 * x / AWidth, b = 90 + 100 * y / AHeight;
            if (ATextured) {
                // Paper-like grain and print-like strokes: detail a photo of a document has.
                const uint32_t n =
                    Hash(static_cast<uint32_t>(y) * 65537U + static_cast<uint32_t>(x));
                const int grain = static_cast<int>(n & 31) - 16;
                // Slanted dark bands 3 pixels wide, repeating every 33 pixels and stepping 3 to
                // the left every 7 rows.
                const int stroke = ((x / 3 + y / 7) % 11 == 0) ? -60 : 0;
                const int wave = static_cast<int>(20 * std::sin(x * 0.07) * std::cos(y * 0.05));
                r += grain + stroke + wave;
                g += grain / 2 + stroke;
                b += static_cast<int>((n >> 8) & 15) - 8 + stroke - wave;
            }
            // Grain and a stroke can take red to 40 - 16 - 60 = -36, which without the clamp would
            // wrap to 220 and pass the marker's red test.
            p[0] = Clamp(r);
            p[1] = Clamp(g);
            p[2] = Clamp(b);
        }
    }
}

bool IsMarkerPixel(const uint8_t* APixel) {
    return APixel[0] > 180 && APixel[1] < 80 && APixel[2] < 80;
}

QByteArray EncodeJpeg(const uint8_t* ARgb, int AWidth, int AHeight, std::ptrdiff_t AStride,
                      int AQuality, bool AProgressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // libjpeg's default handler ends the process on error; for a fixture that encodes
    // its own well-formed pattern that only happens on a broken build.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Given a null buffer, libjpeg allocates and grows its own; pointer and size are final only
    // after jpeg_finish_compress, and the caller frees the memory.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(AWidth);
    info.image_height = static_cast<JDIMENSION>(AHeight);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so it comes after that is set, and before the quality and progression
    // calls that override its defaults.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, AQuality, TRUE);
    if (AProgressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(ARgb + info.next_scanline * AStride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the bytes, so the buffer can be freed next.
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    std::free(out);
    return bytes;
}

QByteArray ExifSegment(const TJpegExif& AExif) {
    // The explicit length keeps both zero bytes, which a plain C string would lose.
    return App1(QByteArray("Exif\0\0", 6) + TiffBlock(AExif));
}

QByteArray XmpSegment() {
    // The orientation here is fixed at 6, whatever the Exif one says, so a reader that picks the
    // wrong segment shows it.
    return App1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                           "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                           "tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>"));
}

QByteArray InsertAfterSoi(const QByteArray& AJpeg, const QByteArray& ASegments) {
    QByteArray out = AJpeg;
    // Offset 2 is the end of the two-byte start marker, so the segments land ahead of libjpeg's
    // APP0.
    out.insert(2, ASegments);
    return out;
}

TExifLayout ExifLayoutOf(const TJpegExif& AExif) {
    TExifLayout layout;
    // Without XMP the TIFF block starts at 12, the directory at 20, the orientation entry at 34
    // and the link at 58. The figures mean something only for a file with an Exif segment.
    const qsizetype app1 = 2 + (AExif.XmpFirst ? XmpSegment().size() : 0);
    layout.TiffStart = app1 + 4 + 6; // marker, length, "Exif\0\0"
    layout.IfdStart = layout.TiffStart + 8;
    layout.OrientationEntry = layout.IfdStart + 2 + 12 * KOrientationIndex;
    layout.NextIfdLink = layout.IfdStart + 2 + 12 * KIfdEntries;
    return layout;
}

QByteArray MakeJpeg(int AWidth, int AHeight, const TJpegExif& AExif, int AQuality, bool ATextured,
                    bool AProgressive) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(AWidth) * 3;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(stride) * AHeight);
    FillTestPattern(rgb.data(), AWidth, AHeight, stride, ATextured);
    QByteArray segments;
    if (AExif.XmpFirst)
        segments += XmpSegment();
    if (AExif.WithExif)
        segments += ExifSegment(AExif);
    QByteArray file = InsertAfterSoi(
        EncodeJpeg(rgb.data(), AWidth, AHeight, stride, AQuality, AProgressive), segments);
    // Cut last, since the layout counts from the start of the finished file: CutIfdAt 2 without
    // XMP leaves 22 bytes, ending right after the entry count.
    if (AExif.WithExif && AExif.CutIfdAt >= 0)
        file.truncate(ExifLayoutOf(AExif).IfdStart + AExif.CutIfdAt);
    return file;
}
