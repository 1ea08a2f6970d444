// Showing a 12-megapixel phone photo tagged with orientation 6 (decode, turn upright,
// ready to draw) against libjpeg-turbo's bare decode of the same file: the Exif thumbnail
// the screen shows at once, the full decode a cut-out needs and the sharp screen copy made
// from it, the small decode a photo without a thumbnail shows first, and a quarter turn on
// screen.

#include "imaging/uCrop.h"
#include "imaging/uImageDecode.h"
#include "imaging/uOrientation.h"
#include "imaging/uRotate.h"
#include "uBenchRatios.h"
#include "uJpegFixture.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdio>
#include <future>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int KW = 4000, KH = 3000;

// Stored 4000 x 3000 (landscape) with orientation 6 and a 160 x 120 Exif thumbnail, as a
// phone held upright writes it; textured so it compresses like a photo of a document,
// quality 90.
const QByteArray& PhonePhoto() {
    static const QByteArray photo = [] {
        TJpegExif exif;
        exif.Orientation = 6;
        exif.ThumbnailWidth = 160;
        exif.ThumbnailHeight = 120;
        return MakeJpeg(KW, KH, exif, 90, true);
    }();
    return photo;
}

// The reference: libjpeg-turbo's plain decode loop into 24-bit rows of a buffer that
// already exists, what djpeg does minus writing the file.
void BareDecode(const QByteArray& ABytes, std::vector<uint8_t>& AOut) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(ABytes.constData()),
                 static_cast<unsigned long>(ABytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGB;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    AOut.resize(rowBytes * info.output_height);
    std::vector<JSAMPROW> rows(info.output_height);
    for (JDIMENSION y = 0; y < info.output_height; ++y)
        rows[y] = AOut.data() + y * rowBytes;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows.data() + info.output_scanline,
                            info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BmBareDecode(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    std::vector<uint8_t> out;
    BareDecode(photo, out); // the buffer exists before timing starts
    for (auto _ : AState) {
        BareDecode(photo, out);
        benchmark::DoNotOptimize(out.data());
    }
    AState.counters["file MB"] = photo.size() / 1e6;
}

void BmDecodeUpright(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TBitmap24> shown = DecodeUpright(photo);
        const QImage drawable = BitmapToImage(*shown);
        benchmark::DoNotOptimize(drawable.constBits());
        if (shown->Width() != KH)
            AState.SkipWithError("not turned");
    }
}

// The preview pane of a 1366 x 768 screen at 100 %, in device pixels.
const QSize KPreview(800, 600);

// Click to first pixels: the pane shows the photo's Exif thumbnail at once.
void BmThumbnail(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TScreenPicture> shown = DecodeExifThumbnail(photo, KPreview);
        if (!shown) {
            AState.SkipWithError("no thumbnail");
            break;
        }
        benchmark::DoNotOptimize(shown->Bitmap.Bits());
    }
}

// A photo without a thumbnail shows this first.
void BmScreenDecode(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TScreenPicture> shown = DecodeUprightForScreen(photo, KPreview);
        benchmark::DoNotOptimize(shown->Bitmap.Bits());
        if (!shown->Scaled())
            AState.SkipWithError("not scaled");
    }
}

// The floor of a scaled decode: 1/8 reads only each block's mean, but the entropy decoding
// of every coefficient stays.
void BmSmallestDecode(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TScreenPicture> shown = DecodeUprightForScreen(photo, QSize(1, 1));
        benchmark::DoNotOptimize(shown->Bitmap.Bits());
    }
}

// Click to cut-out ready: the full decode on its thread, beside the thumbnail on the
// window's, as the preview pane runs them; with ASharp, then the sharp screen copy the pane
// puts in the thumbnail's place.
void BmThumbnailThenFull(benchmark::State& AState, bool ASharp) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::future<std::optional<TBitmap24>> full =
            std::async(std::launch::async, [&photo] { return DecodeUpright(photo); });
        std::optional<TScreenPicture> shown = DecodeExifThumbnail(photo, KPreview);
        benchmark::DoNotOptimize(shown->Bitmap.Bits());
        std::optional<TBitmap24> ready = full.get();
        benchmark::DoNotOptimize(ready->Bits());
        if (ASharp) {
            // 3000 x 4000 fitted into 800 x 600.
            TBitmap24 sharp =
                DownscaleArea(*ready, TRect{0, 0, ready->Width(), ready->Height()}, 450, 600);
            benchmark::DoNotOptimize(sharp.Bits());
        }
    }
}

// A quarter turn on screen: the pane turns its screen copy.
void BmScreenTurn(benchmark::State& AState) {
    std::optional<TScreenPicture> shown = DecodeUprightForScreen(PhonePhoto(), KPreview);
    for (auto _ : AState) {
        TBitmap24 turned = RotateBitmap90(shown->Bitmap, true);
        benchmark::DoNotOptimize(turned.Bits());
    }
    AState.counters["pixels"] = double(shown->Bitmap.Width()) * shown->Bitmap.Height();
}

void BmDecodeThenTurn(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TBitmap24> stored = DecodeImage(photo);
        TBitmap24 shown = ApplyOrientation(std::move(*stored), ReadJpegOrientation(photo));
        benchmark::DoNotOptimize(shown.Bits());
    }
}

void BmDecodeAsStored(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        std::optional<TBitmap24> stored = DecodeImage(photo);
        benchmark::DoNotOptimize(stored->Bits());
    }
}

void BmQtReader(benchmark::State& AState) {
    const QByteArray& photo = PhonePhoto();
    for (auto _ : AState) {
        QBuffer buffer;
        buffer.setData(photo);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
        if (image.width() != KH)
            AState.SkipWithError("not turned");
    }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("Input: %d x %d JPEG, orientation 6, quality 90, %.2f MB\n", KW, KH,
                PhonePhoto().size() / 1e6);
    Configure(benchmark::RegisterBenchmark("libjpeg-turbo bare decode", BmBareDecode));
    Configure(benchmark::RegisterBenchmark("DecodeUpright (shown, turned)", BmDecodeUpright));
    Configure(benchmark::RegisterBenchmark("click: first pixels (thumbnail)", BmThumbnail));
    Configure(
        benchmark::RegisterBenchmark("screen decode, no thumbnail (800 x 600)", BmScreenDecode));
    Configure(benchmark::RegisterBenchmark("smallest decode (1/8)", BmSmallestDecode));
    Configure(benchmark::RegisterBenchmark("click: cut-out ready", BmThumbnailThenFull, false));
    Configure(
        benchmark::RegisterBenchmark("click: sharp picture on screen", BmThumbnailThenFull, true));
    Configure(benchmark::RegisterBenchmark("quarter turn: screen updated", BmScreenTurn));
    Configure(benchmark::RegisterBenchmark("DecodeImage + ApplyOrientation", BmDecodeThenTurn));
    Configure(benchmark::RegisterBenchmark("DecodeImage (as stored)", BmDecodeAsStored));
    Configure(benchmark::RegisterBenchmark("QImageReader, auto-transform", BmQtReader));
    return RunWithRatios(
        argc, argv, "Showing a 12 MP photo tagged 6",
        {
            {"DecodeUpright (shown, turned)", "libjpeg-turbo bare decode", 1.3},
            {"click: first pixels (thumbnail)", "libjpeg-turbo bare decode", 0.4},
            {"click: cut-out ready", "libjpeg-turbo bare decode", 1.3, true},
            {"click: sharp picture on screen", "libjpeg-turbo bare decode", 0, true},
            {"screen decode, no thumbnail (800 x 600)", "libjpeg-turbo bare decode"},
            {"quarter turn: screen updated", "libjpeg-turbo bare decode", 0.1},
            {"smallest decode (1/8)", "libjpeg-turbo bare decode"},
            {"DecodeImage + ApplyOrientation", "libjpeg-turbo bare decode"},
            {"DecodeImage (as stored)", "libjpeg-turbo bare decode"},
            {"QImageReader, auto-transform", "libjpeg-turbo bare decode"},
        });
}
