#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// The mean colour of a whole picture told from its 8 x 8 blocks' DC
// coefficients, without computing a pixel: each block's mean sample is its
// dequantised DC / 8 + 128; a block of 8 x 8 pixels takes the colour of the
// luma block and of the chroma blocks it lies in, converted as libjpeg
// converts and clipped to 0..255, weighted by its pixels inside the picture.
struct JpegBlockMeans
{
    double red = 0; // 0..255, means over all pixels
    double green = 0;
    double blue = 0;
    // How far each estimate may lie from the mean of the decoded pixels, in
    // levels. The decoder clips every pixel to 0..255, a block's mean colour
    // is clipped only as a whole, and it rounds and smooths the chroma per
    // pixel. Measured (tst_jpegsection::blockMeansNearExactMeans): below 0.1
    // on photo-like pictures, below 0.7 with black on white, 0/255
    // checkerboards and bright backdrops, but up to 7.5 where saturated red,
    // blue and yellow alternate within a block (their pixels clip, their
    // mean does not); hence 8.
    static constexpr double kBound = 8.0;
};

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
    // The estimate a section decode was asked for, when it could be made.
    std::optional<JpegBlockMeans> means;
};

// maxDecodedBytes bounds the RGB32 result and libjpeg's working memory; the
// header is checked before any pixel memory is allocated.
[[nodiscard]] JpegDecodeResult decodeJpeg(const uchar *data, qsizetype size,
                                          qint64 maxDecodedBytes);

// For a caller that needs only part of the picture (the batch cuts a section
// and never shows the photo). With `strip` set every row is decoded, a strip
// of a few rows at a time into one small reused buffer, and handed to
// `strip`; only the rows and columns of the area are kept. Without `strip`
// only what the area needs is decoded: libjpeg skips the rows above it
// (decoding their coefficients, no pixels), the columns are cut to the
// blocks around the area and the decode stops after its last row.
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
    // Without strip: also estimate the whole picture's mean colour from the
    // blocks (JpegDecodeResult::means). The coefficients of the rows below
    // the area are then still read (no pixels); a progressive file is read
    // a second time for them. No estimate for CMYK and YCCK pictures.
    bool blockMeans = false;
};

// Reads the JPEG from device, a chunk at a time. image: the kept area only;
// origin: its top-left corner in the picture.
[[nodiscard]] JpegDecodeResult decodeJpegSection(QIODevice &device, qint64 maxDecodedBytes,
                                                 const JpegSectionRequest &request);
