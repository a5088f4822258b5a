#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// A JPEG decoded at a reduced size by libjpeg's DCT scaling: at 1/8 only the
// blocks' mean colours are computed, so a 24-megapixel photo is read in a
// fraction of the time of a full decode. Face finding needs no more.
struct ReducedJpeg
{
    QImage image;        // Format_RGB32, as stored (EXIF orientation not applied)
    int denominator = 1; // picture pixels per pixel of image, along each side
    QSize fullSize;      // the picture's size as stored
};

// Decodes with the largest denominator of 8, 4, 2 and 1 that leaves the
// shorter side at least minShortSide pixels long. A null image when data is
// not a baseline or progressive JPEG of 1 or 3 channels, is damaged or
// declares more than maxPixels pixels.
[[nodiscard]] ReducedJpeg decodeReducedJpeg(const QByteArray &data, int minShortSide,
                                            qint64 maxPixels = 400'000'000);
