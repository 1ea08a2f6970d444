#pragma once

#include "imaging/uBitmap.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// The largest picture decoded, in pixels: twice a 100-megapixel phone photo, 600 MB as a
// bitmap. A larger declared size is refused before any memory is taken for it; formats
// other than JPEG are further held to Qt's own allocation limit.
constexpr qint64 MaxImagePixels = 200'000'000;

// Decodes an image file held in memory into a 24-bit bitmap, as stored (no orientation
// applied). The format is taken from the bytes, never from a name: JPEG, PNG, BMP, GIF
// and whatever else Qt's image readers know. Empty, cut-short or unreadable data gives
// nullopt and, when AError is given, a message.
std::optional<TBitmap24> DecodeImage(const QByteArray& ABytes, QString* AError = nullptr);

// Asked between bands of rows while a JPEG decodes; false stops the decode, so that a photo
// nobody waits for any more stops taking the processor. (A progressive JPEG has read all its
// scans before its first band; other formats are decoded whole.)
using TDecodeWanted = std::function<bool()>;

// DecodeImage, then turned upright by the file's Exif orientation (ReadJpegOrientation,
// ApplyOrientation). A JPEG is turned band by band while it decodes; when AWanted says no
// more, it stops there with nullopt and AError DecodeStoppedText().
std::optional<TBitmap24> DecodeUpright(const QByteArray& ABytes, QString* AError = nullptr,
                                       const TDecodeWanted& AWanted = {});
QString DecodeStoppedText();

// A picture decoded for the screen, upright.
struct TScreenPicture {
    TBitmap24 Bitmap;
    QSize FullSize; // the whole picture's upright size
    // Smaller than the whole picture: a cut-out needs the full decode.
    bool Scaled() const { return Bitmap.Width() < FullSize.width(); }
};

// DecodeUpright at the size the screen needs: a JPEG is decoded with DCT scaling at the
// smallest of 1/8 ... 8/8 that still covers the picture's fit into AFit (device pixels;
// the fit never enlarges), in a fraction of the full decode's time. Other formats are
// decoded whole. nullopt and AError as DecodeUpright.
std::optional<TScreenPicture> DecodeUprightForScreen(const QByteArray& ABytes, QSize AFit,
                                                     QString* AError = nullptr);

// The size a picture is drawn at in an area of device pixels: fitted, never enlarged, each
// side rounded up so that a copy of this size is never enlarged by the picture control.
QSize FittedSize(QSize APicture, QSize AArea);

// The thumbnail a camera keeps in a JPEG's Exif block (most phones write one), decoded,
// turned upright as the photo is and enlarged to the photo's fit into AFit (device pixels):
// pixels to show the moment a photo is chosen, in about a millisecond, while the photo
// itself decodes. FullSize is the photo's upright size. nullopt when there is none, it does
// not decode, it is not smaller than the photo, or its shape is not the photo's (a photo
// cut or turned by an editor that kept the old thumbnail).
std::optional<TScreenPicture> DecodeExifThumbnail(const QByteArray& APhoto, QSize AFit);

// The bytes start as a JPEG file does (its start-of-image marker).
bool LooksLikeJpeg(const QByteArray& ABytes);

// A read-only QImage (Format_RGB888) over the bitmap's pixels, without a copy. It is
// valid while the bitmap's pixels live: moving the bitmap keeps them, destroying frees them.
QImage BitmapToImage(const TBitmap24& ABitmap);

// A copy of any QImage as a 24-bit bitmap; alpha is dropped. Empty for a null image.
TBitmap24 ImageToBitmap(const QImage& AImage);
