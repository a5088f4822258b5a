#pragma once

#include <QImage>

class PhotoBuffer;
#include <QString>

// Decodes a JPEG held in memory straight into QImage::Format_RGB32 scanlines
// with libjpeg, without an extra conversion pass. Truncated or corrupt data
// is reported instead of being returned as a grey-filled picture.
struct JpegDecodeResult
{
    // Unsupported: a valid file of a kind we do not decode (12-bit samples,
    // lossless JPEG).
    enum Status { Ok, Damaged, TooLarge, Unsupported };

    Status status = Damaged;
    QImage image;  // Format_RGB32, as stored (EXIF orientation not applied)
    int width = 0; // pixels declared in the header, also when TooLarge
    int height = 0;
    // Resolution from the JFIF header; 0 when the file gives none.
    double dpiX = 0;
    double dpiY = 0;
    QString detail; // libjpeg's own message, for diagnostics only
};

// maxDecodedBytes bounds the RGB32 result and libjpeg's working memory; the
// header is checked before any pixel memory is allocated.
// buffer: where the pixels go, when the caller keeps memory from photo to
// photo; otherwise a new image.
[[nodiscard]] JpegDecodeResult decodeJpeg(const uchar *data, qsizetype size, qint64 maxDecodedBytes,
                                          PhotoBuffer *buffer = nullptr);
