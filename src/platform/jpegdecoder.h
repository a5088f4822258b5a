#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// Decodes a JPEG held in memory straight into QImage::Format_RGB32 scanlines
// with libjpeg, without an extra conversion pass. Truncated or corrupt data
// is reported instead of being returned as a grey-filled picture.
struct JpegDecodeResult
{
    // Unsupported: a valid file of a kind we do not decode (12-bit samples,
    // lossless JPEG).
    // Declined: a section decode whose area callback gave no area.
    enum Status { Ok, Damaged, TooLarge, Unsupported, Declined };

    Status status = Damaged;
    QImage image;  // Format_RGB32, as stored (EXIF orientation not applied)
    QPoint origin; // where image lies in the picture (a section decode)
    int width = 0; // pixels declared in the header, also when TooLarge
    int height = 0;
    // Resolution from the JFIF header; 0 when the file gives none.
    double dpiX = 0;
    double dpiY = 0;
    QString detail; // libjpeg's own message, for diagnostics only
};

// maxDecodedBytes bounds the RGB32 result and libjpeg's working memory; the
// header is checked before any pixel memory is allocated.
[[nodiscard]] JpegDecodeResult decodeJpeg(const uchar *data, qsizetype size,
                                          qint64 maxDecodedBytes);

// For a caller that needs only part of the picture and figures over all of
// it (the batch cuts a section and never shows the photo). Every row is
// decoded, a strip of a few rows at a time into one small reused buffer, and
// handed to `strip`; only the rows and columns of the area are kept.
struct JpegSectionRequest
{
    // Once the header is read: the picture's size as stored and the JFIF
    // resolution (0 when none) -> the area to keep, clipped to the picture
    // afterwards; std::nullopt or an area beside the picture stops the
    // decode as Declined.
    std::function<std::optional<QRect>(QSize size, double dpiX, double dpiY)> area;
    // Rows y .. y + count - 1 of the picture, Format_RGB32, top to bottom.
    std::function<void(const uchar *bits, qsizetype bytesPerLine, int width, int y, int count)>
        strip;
};

// Reads the JPEG from device, a chunk at a time. image: the kept area only;
// origin: its top-left corner in the picture.
[[nodiscard]] JpegDecodeResult decodeJpegSection(QIODevice &device, qint64 maxDecodedBytes,
                                                 const JpegSectionRequest &request);
