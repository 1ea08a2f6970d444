#include "imaging/uRotate.h"

#include "imaging/uRotateRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PICTOPORT_X86_SIMD 1
#include <immintrin.h>
#endif

// A quarter turn reads the source down its columns and writes the result along its rows,
// so a plain walk waits on memory for nearly every pixel. The picture is therefore cut
// into bands of up to KBandRows source rows and each band into strips of KStripCols
// source columns. A strip is turned into a small buffer that stays in the first-level
// cache (16 x 16 pixel blocks in 512-bit registers, or 4 x 4 blocks with byte shuffles,
// where the processor has them); then each of its rows, a run of 3 KB of the result,
// goes out with streaming stores, which do not read the destination lines first. On a
// 4000 x 3000 picture (bench/imaging) this takes about 2 times a memcpy of the same bytes
// with 512-bit registers and 3 times with 4 x 4 blocks; the plain row walk 13 times,
// 64-pixel square tiles with 3-byte copies 6 times.

namespace {

constexpr int KStripCols = 16;
constexpr int KBandRows = 1024;
constexpr int KTmpSlack = 16; // a 16-byte store of a 12-byte block spills 4 bytes

inline void CopyPixel(uint8_t* ADst, const uint8_t* ASrc) {
    std::memcpy(ADst, ASrc, 3);
}

#ifdef PICTOPORT_X86_SIMD

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// AVX-512 with byte permutes across a whole register (Ice Lake, Zen 4 and later).
bool HasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

// RGB RGB RGB RGB (12 bytes) <-> RGB. RGB. RGB. RGB. (16 bytes)
__attribute__((target("ssse3"))) inline __m128i Expand(const uint8_t* AP) {
    const __m128i mask = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AP)), mask);
}

__attribute__((target("ssse3"))) inline void StoreCompact(uint8_t* AP, __m128i AV) {
    const __m128i mask = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AP), _mm_shuffle_epi8(AV, mask));
}

// Turns the 4 x 4 block whose top-left pixel is at ASrc. Output row i (i = 0..3) holds
// source column i, top to bottom for counter-clockwise and bottom to top for clockwise;
// it is written as 16 bytes at AOut + i * AOutStride (12 pixel bytes, 4 spilled).
__attribute__((target("ssse3"))) inline void TurnBlock4(const uint8_t* ASrc,
                                                        std::ptrdiff_t ASrcStride, uint8_t* AOut,
                                                        std::ptrdiff_t AOutStride, bool ACw) {
    __m128i a = Expand(ASrc);
    __m128i b = Expand(ASrc + ASrcStride);
    __m128i c = Expand(ASrc + 2 * ASrcStride);
    __m128i d = Expand(ASrc + 3 * ASrcStride);
    if (ACw) {
        std::swap(a, d);
        std::swap(b, c);
    }
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    StoreCompact(AOut, _mm_unpacklo_epi64(ab0, cd0));
    StoreCompact(AOut + AOutStride, _mm_unpackhi_epi64(ab0, cd0));
    StoreCompact(AOut + 2 * AOutStride, _mm_unpacklo_epi64(ab1, cd1));
    StoreCompact(AOut + 3 * AOutStride, _mm_unpackhi_epi64(ab1, cd1));
}

// The 4 x 4 blocks of rows [AB0, AGyEnd) x columns [AX0, AGxEnd), into TurnStrip's buffer.
// They are visited so that each 4-byte spill lands where the next block writes, or in
// the slack after the row.
__attribute__((target("ssse3"))) void
TurnBlocksSsse3(const uint8_t* ASrc, std::ptrdiff_t ASrcStride, int AB0, int AB1, int AGyEnd,
                int AX0, int AGxEnd, uint8_t* ATmp, std::ptrdiff_t ATmpStride, bool ACw) {
    for (int x = AX0; x < AGxEnd; x += 4) {
        uint8_t* out = ATmp + (x - AX0) * ATmpStride;
        const uint8_t* col = ASrc + x * 3;
        if (ACw) {
            for (int y = AGyEnd - 4; y >= AB0; y -= 4)
                TurnBlock4(col + y * ASrcStride, ASrcStride, out + (AB1 - 4 - y) * 3, ATmpStride,
                           true);
        } else {
            for (int y = AB0; y < AGyEnd; y += 4)
                TurnBlock4(col + y * ASrcStride, ASrcStride, out + (y - AB0) * 3, ATmpStride,
                           false);
        }
    }
}

// A 16 x 16 pixel block sits in 16 registers, one source row of 48 bytes each. Four
// rounds transpose it: round k exchanges bit (3 - k) of the register number with the
// same bit of the pixel's place in the register, so each new register is one byte
// permute of a pair of old ones. Index[k][h] builds the member of the pair whose bit is h.
struct TTransposeIndex {
    alignas(64) uint8_t Index[4][2][64] = {};
};

const TTransposeIndex& TransposeIndex() {
    static const TTransposeIndex table = [] {
        TTransposeIndex t;
        for (int round = 0; round < 4; ++round) {
            const int bit = 8 >> round;
            for (int half = 0; half < 2; ++half) {
                for (int place = 0; place < 16; ++place) {
                    // Bytes 64 and up name the pair's second register.
                    const int fromSecond = (place & bit) != 0 ? 64 : 0;
                    const int fromPlace = half != 0 ? (place | bit) : (place & ~bit);
                    for (int k = 0; k < 3; ++k)
                        t.Index[round][half][place * 3 + k] =
                            static_cast<uint8_t>(fromSecond + fromPlace * 3 + k);
                }
            }
        }
        return t;
    }();
    return table;
}

// Turns source rows [AB0, AGyEnd) x columns [AX0, AX0 + 16) into TurnStrip's buffer, 16
// rows at a time. AWholeLoads says that 64 bytes from each row's pixel AX0 lie inside the
// row: a masked load is several times slower here, so it is kept for the row's end.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
TurnBlocksAvx512(const uint8_t* ASrc, std::ptrdiff_t ASrcStride, int AB0, int AB1, int AGyEnd,
                 int AX0, bool AWholeLoads, uint8_t* ATmp, std::ptrdiff_t ATmpStride, bool ACw) {
    constexpr __mmask64 KPixelBytes = (__mmask64(1) << 48) - 1;
    const TTransposeIndex& table = TransposeIndex();
    __m512i index[4][2];
    for (int round = 0; round < 4; ++round)
        for (int half = 0; half < 2; ++half)
            index[round][half] = _mm512_load_si512(table.Index[round][half]);
    const uint8_t* column = ASrc + AX0 * 3;
    for (int y = AB0; y < AGyEnd; y += 16) {
        __m512i v[16];
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r) {
            // Clockwise, the block's rows go in bottom to top.
            const uint8_t* row = column + (ACw ? y + 15 - r : y + r) * ASrcStride;
            // The rows are 12 KB apart, too far for the processor to guess the next line
            // of each; asking now for the line that the strip four on reads (192 bytes
            // further along the row) hides most of the wait.
            _mm_prefetch(reinterpret_cast<const char*>(row + 192), _MM_HINT_T0);
            v[r] =
                AWholeLoads ? _mm512_loadu_si512(row) : _mm512_maskz_loadu_epi8(KPixelBytes, row);
        }
#pragma GCC unroll 4
        for (int round = 0; round < 4; ++round) {
            const int bit = 8 >> round;
#pragma GCC unroll 16
            for (int low = 0; low < 16; ++low) {
                if ((low & bit) != 0)
                    continue;
                const __m512i a = v[low], b = v[low | bit];
                v[low] = _mm512_permutex2var_epi8(a, index[round][0], b);
                v[low | bit] = _mm512_permutex2var_epi8(a, index[round][1], b);
            }
        }
        uint8_t* out = ATmp + (ACw ? AB1 - 16 - y : y - AB0) * 3;
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            _mm512_mask_storeu_epi8(out + i * ATmpStride, KPixelBytes, v[i]);
    }
}

// Copies a run, the whole 64-byte lines inside it with streaming stores.
__attribute__((target("avx512f"))) void CopyRunStreaming512(uint8_t* ADst, const uint8_t* ASrc,
                                                            std::size_t AN) {
    const std::size_t head = (64 - (reinterpret_cast<uintptr_t>(ADst) & 63)) & 63;
    if (head >= AN) {
        std::memcpy(ADst, ASrc, AN);
        return;
    }
    std::memcpy(ADst, ASrc, head);
    std::size_t j = head;
    for (; j + 64 <= AN; j += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(ADst + j), _mm512_loadu_si512(ASrc + j));
    std::memcpy(ADst + j, ASrc + j, AN - j);
}

void CopyRunStreaming128(uint8_t* ADst, const uint8_t* ASrc, std::size_t AN) {
    std::size_t head = (64 - (reinterpret_cast<uintptr_t>(ADst) & 63)) & 63;
    if (head >= AN) {
        std::memcpy(ADst, ASrc, AN);
        return;
    }
    std::memcpy(ADst, ASrc, head);
    std::size_t j = head;
    for (; j + 64 <= AN; j += 64) {
        for (int k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(ADst + j + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrc + j + k)));
    }
    std::memcpy(ADst + j, ASrc + j, AN - j);
}

void StreamFence() {
    _mm_sfence();
}

#else

bool HasSsse3() {
    return false;
}
bool HasAvx512Vbmi() {
    return false;
}
void StreamFence() {}

#endif

// The vector width a turn uses.
enum class TTurnKernel { Portable, Ssse3, Avx512 };

TTurnKernel KernelFor(TPixelPath APath) {
    if (APath != TPixelPath::Portable && HasSsse3()) {
        return APath == TPixelPath::Fastest && HasAvx512Vbmi() ? TTurnKernel::Avx512
                                                               : TTurnKernel::Ssse3;
    }
    return TTurnKernel::Portable;
}

void CopyRunStreaming(uint8_t* ADst, const uint8_t* ASrc, std::size_t AN, TTurnKernel AKernel) {
#ifdef PICTOPORT_X86_SIMD
    if (AKernel == TTurnKernel::Avx512) {
        CopyRunStreaming512(ADst, ASrc, AN);
        return;
    }
    if (AKernel == TTurnKernel::Ssse3) {
        CopyRunStreaming128(ADst, ASrc, AN);
        return;
    }
#else
    (void)AKernel;
#endif
    std::memcpy(ADst, ASrc, AN);
}

// Turns source rows [AB0, AB1) x columns [AX0, AX1) into ATmp: tmp row i is source
// column AX0 + i; tmp column j is source row AB0 + j (counter-clockwise) or AB1 - 1 - j
// (clockwise). Rows are relative to ASrc, which points at source row 0 of the band.
void TurnStrip(const uint8_t* ASrc, std::ptrdiff_t ASrcStride, int AWidth, int AB0, int AB1,
               int AX0, int AX1, uint8_t* ATmp, std::ptrdiff_t ATmpStride, bool ACw,
               TTurnKernel AKernel) {
    int gxEnd = AX0; // columns [AX0, gxEnd) go in blocks
    int gyEnd = AB0; // rows [AB0, gyEnd) go in blocks
#ifdef PICTOPORT_X86_SIMD
    static_assert(KStripCols == 16, "a 512-bit block is one strip wide");
    if (AKernel == TTurnKernel::Avx512 && AX1 - AX0 == 16 && AB1 - AB0 >= 16) {
        gxEnd = AX1;
        gyEnd = AB0 + (AB1 - AB0) / 16 * 16;
        TurnBlocksAvx512(ASrc, ASrcStride, AB0, AB1, gyEnd, AX0, 3 * AX0 + 64 <= 3 * AWidth, ATmp,
                         ATmpStride, ACw);
    } else if (AKernel != TTurnKernel::Portable) {
        // A block reads 16 bytes from its left pixel; they must lie inside the row.
        while (gxEnd + 4 <= AX1 && 3 * gxEnd + 16 <= 3 * AWidth)
            gxEnd += 4;
        gyEnd = AB0 + (AB1 - AB0) / 4 * 4;
        if (gxEnd > AX0 && gyEnd > AB0) {
            TurnBlocksSsse3(ASrc, ASrcStride, AB0, AB1, gyEnd, AX0, gxEnd, ATmp, ATmpStride, ACw);
        } else {
            gxEnd = AX0;
            gyEnd = AB0;
        }
    }
#else
    (void)AWidth;
    (void)AKernel;
#endif
    // What the blocks left: the right-hand columns for all rows, the bottom rows for the
    // block columns.
    for (int x = AX0; x < AX1; ++x) {
        uint8_t* out = ATmp + (x - AX0) * ATmpStride;
        const uint8_t* col = ASrc + x * 3;
        const int yFrom = x < gxEnd ? gyEnd : AB0;
        for (int y = yFrom; y < AB1; ++y) {
            const int j = ACw ? AB1 - 1 - y : y - AB0;
            CopyPixel(out + j * 3, col + y * ASrcStride);
        }
    }
}

} // namespace

void RotateRows90(const uint8_t* ASrcRows, std::ptrdiff_t ASrcStride, int AWidth, int AHeight,
                  int AY0, int ARowCount, uint8_t* ADst, std::ptrdiff_t ADstStride, bool AClockwise,
                  TPixelPath APath) {
    if (AWidth <= 0 || ARowCount <= 0)
        return;
    const TTurnKernel kernel = KernelFor(APath);
    const int bandRows = std::min(ARowCount, KBandRows);
    const std::ptrdiff_t tmpStride = static_cast<std::ptrdiff_t>(bandRows) * 3 + KTmpSlack;
    std::vector<uint8_t> tmp(static_cast<std::size_t>(tmpStride) * KStripCols);

    // Band edges sit at result columns that are multiples of KBandRows, so that in a
    // destination with 64-byte aligned rows each run starts on a cache line.
    auto bandEnd = [&](int AY) {
        if (!AClockwise)
            return (AY / KBandRows + 1) * KBandRows;
        const int left = (AHeight - AY) % KBandRows;
        return AY + (left == 0 ? KBandRows : left);
    };
    for (int b0 = 0; b0 < ARowCount;) {
        const int b1 = std::min(ARowCount, bandEnd(AY0 + b0) - AY0);
        const std::size_t runBytes = static_cast<std::size_t>(b1 - b0) * 3;
        // Result column of the run's first pixel: the band's last row when clockwise.
        const int dstCol = AClockwise ? AHeight - (AY0 + b1) : AY0 + b0;
        for (int x0 = 0; x0 < AWidth; x0 += KStripCols) {
            const int x1 = std::min(AWidth, x0 + KStripCols);
            TurnStrip(ASrcRows, ASrcStride, AWidth, b0, b1, x0, x1, tmp.data(), tmpStride,
                      AClockwise, kernel);
            for (int x = x0; x < x1; ++x) {
                const int dstRow = AClockwise ? x : AWidth - 1 - x;
                CopyRunStreaming(ADst + dstRow * ADstStride + dstCol * 3,
                                 tmp.data() + (x - x0) * tmpStride, runBytes, kernel);
            }
        }
        b0 = b1;
    }
    StreamFence();
}

namespace {

#ifdef PICTOPORT_X86_SIMD
__attribute__((target("ssse3"))) void ReverseRowSsse3(uint8_t* ADst, const uint8_t* ASrc,
                                                      int AWidth) {
    const __m128i mask = _mm_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
    // Groups of 4 pixels at x = 0, 4, ... whose 16-byte load stays in the row.
    int groups = 0;
    while (4 * (groups + 1) <= AWidth && 12 * groups + 16 <= 3 * AWidth)
        ++groups;
    for (int x = 4 * groups; x < AWidth; ++x)
        CopyPixel(ADst + (AWidth - 1 - x) * 3, ASrc + x * 3);
    // Right to left in the source, so each store's spill is overwritten by the next;
    // the last group (the result's right end) is stored without a spill.
    for (int g = groups - 1; g >= 0; --g) {
        const int x = 4 * g;
        const __m128i v =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrc + x * 3)), mask);
        uint8_t* out = ADst + (AWidth - 4 - x) * 3;
        if (g > 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
            const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
            std::memcpy(out + 8, &tail, 4);
        }
    }
}

// 16 pixels at a time, each a whole 64-byte load (a masked one is several times slower
// here) and a 48-byte masked store; the pixels past the last such load one by one.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
ReverseRowAvx512(uint8_t* ADst, const uint8_t* ASrc, int AWidth) {
    constexpr __mmask64 KPixelBytes = (__mmask64(1) << 48) - 1;
    static const auto reverse = [] {
        struct {
            alignas(64) uint8_t Index[64] = {};
        } t;
        for (int place = 0; place < 16; ++place)
            for (int k = 0; k < 3; ++k)
                t.Index[place * 3 + k] = static_cast<uint8_t>((15 - place) * 3 + k);
        return t;
    }();
    const __m512i index = _mm512_load_si512(reverse.Index);
    int x = 0;
    for (; 3 * x + 64 <= 3 * AWidth; x += 16) {
        const __m512i v =
            _mm512_maskz_permutexvar_epi8(KPixelBytes, index, _mm512_loadu_si512(ASrc + x * 3));
        _mm512_mask_storeu_epi8(ADst + (AWidth - 16 - x) * 3, KPixelBytes, v);
    }
    for (; x < AWidth; ++x)
        CopyPixel(ADst + (AWidth - 1 - x) * 3, ASrc + x * 3);
}
#endif

} // namespace

void ReverseRow(uint8_t* ADst, const uint8_t* ASrc, int AWidth, TPixelPath APath) {
#ifdef PICTOPORT_X86_SIMD
    switch (KernelFor(APath)) {
    case TTurnKernel::Avx512:
        ReverseRowAvx512(ADst, ASrc, AWidth);
        return;
    case TTurnKernel::Ssse3:
        ReverseRowSsse3(ADst, ASrc, AWidth);
        return;
    case TTurnKernel::Portable:
        break;
    }
#else
    (void)APath;
#endif
    for (int x = 0; x < AWidth; ++x)
        CopyPixel(ADst + (AWidth - 1 - x) * 3, ASrc + x * 3);
}

TBitmap24 RotateBitmap90(const TBitmap24& ABitmap, bool AClockwise) {
    if (ABitmap.IsEmpty())
        return {};
    TBitmap24 result(ABitmap.Height(), ABitmap.Width());
    RotateRows90(ABitmap.Row(0), ABitmap.Stride(), ABitmap.Width(), ABitmap.Height(), 0,
                 ABitmap.Height(), result.Bits(), result.Stride(), AClockwise);
    return result;
}

TBitmap24 RotateBitmap180(const TBitmap24& ABitmap) {
    if (ABitmap.IsEmpty())
        return {};
    const int w = ABitmap.Width(), h = ABitmap.Height();
    TBitmap24 result(w, h);
    for (int y = 0; y < h; ++y)
        ReverseRow(result.Row(h - 1 - y), ABitmap.Row(y), w);
    return result;
}

TBitmap24 RotateBitmap180(TBitmap24&& ABitmap) {
    if (ABitmap.IsEmpty())
        return {};
    const int w = ABitmap.Width(), h = ABitmap.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    std::vector<uint8_t> spare(rowBytes);
    for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
        ReverseRow(spare.data(), ABitmap.Row(top), w);
        if (top != bottom)
            ReverseRow(ABitmap.Row(top), ABitmap.Row(bottom), w);
        std::memcpy(ABitmap.Row(bottom), spare.data(), rowBytes);
    }
    return std::move(ABitmap);
}

TBitmap24 MirrorBitmap(TBitmap24&& ABitmap) {
    const int w = ABitmap.Width();
    std::vector<uint8_t> spare(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < ABitmap.Height(); ++y) {
        std::memcpy(spare.data(), ABitmap.Row(y), spare.size());
        ReverseRow(ABitmap.Row(y), spare.data(), w);
    }
    return std::move(ABitmap);
}
