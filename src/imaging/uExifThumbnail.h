#pragma once

#include <QByteArray>

// The JPEG thumbnail a camera stores in the Exif block (the second directory's
// JPEGInterchangeFormat), as its own small JPEG file; empty when there is none, it lies
// outside the file, or it does not start as a JPEG does. It is stored as the photo is, so
// the photo's orientation applies to it too. Never reads outside the array.
QByteArray ReadJpegThumbnail(const QByteArray& AFileBytes);
