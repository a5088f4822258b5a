#include "sheetimageops.h"

#include "template/templatelayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace SheetOps {

namespace {

constexpr quint32 kWhite = 0xFFFFFFFFu; // opaque white in RGB32 and ARGB32

// The 32-bit form every operation works on; no copy when it already is one.
QImage as32Bit(const QImage &image)
{
    const QImage::Format f = image.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

// QImage refuses sizes beyond int; check before multiplying.
bool sizeFits(qint64 w, qint64 h) { return w > 0 && h > 0 && w <= INT_MAX / 4 && h <= INT_MAX; }

inline const quint32 *line(const QImage &img, int y)
{
    return reinterpret_cast<const quint32 *>(img.constBits() + qsizetype(y) * img.bytesPerLine());
}

inline quint32 *line(uchar *bits, qsizetype bpl, int y)
{
    return reinterpret_cast<quint32 *>(bits + qsizetype(y) * bpl);
}

} // namespace

AverageRGB CalcAverageRGB(const QImage &image)
{
    AverageRGB avg;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return avg;
    const QImage img = as32Bit(image);
    const int w = img.width();
    const int h = img.height();
    quint64 sumR = 0, sumG = 0, sumB = 0;
    for (int y = 0; y < h; ++y) {
        const quint32 *p = line(img, y);
        quint64 r = 0, g = 0, b = 0;
        for (int x = 0; x < w; ++x) {
            const quint32 v = p[x];
            r += (v >> 16) & 0xFF;
            g += (v >> 8) & 0xFF;
            b += v & 0xFF;
        }
        sumR += r;
        sumG += g;
        sumB += b;
    }
    const quint64 count = quint64(w) * quint64(h);
    avg.red = int(sumR / count);
    avg.green = int(sumG / count);
    avg.blue = int(sumB / count);
    return avg;
}

int GetAverageBrightness(const QImage &image)
{
    const AverageRGB a = CalcAverageRGB(image);
    return (a.red + a.green + a.blue) / 3;
}

QImage cropInclusive(const QImage &photo, int x, int y, int width, int height)
{
    const qint64 outW = qint64(width) + 1;
    const qint64 outH = qint64(height) + 1;
    if (!sizeFits(outW, outH))
        return {};
    const QImage src = as32Bit(photo);
    QImage out(int(outW), int(outH), src.isNull() ? QImage::Format_RGB32 : src.format());
    if (out.isNull())
        return {};
    const qsizetype bpl = out.bytesPerLine();
    uchar *bits = out.bits();
    const qint64 sw = src.width();
    const qint64 sh = src.height();
    // Columns of the result that the photo covers: [inBegin, inEnd).
    const qint64 inBegin = std::clamp<qint64>(-qint64(x), 0, outW);
    const qint64 inEnd = std::clamp<qint64>(sw - qint64(x), inBegin, outW);
    for (qint64 oy = 0; oy < outH; ++oy) {
        quint32 *d = line(bits, bpl, int(oy));
        const qint64 sy = qint64(y) + oy;
        if (sy < 0 || sy >= sh || inBegin == inEnd) {
            std::fill_n(d, outW, kWhite);
            continue;
        }
        std::fill_n(d, inBegin, kWhite);
        std::memcpy(d + inBegin, line(src, int(sy)) + (qint64(x) + inBegin),
                    size_t(inEnd - inBegin) * 4);
        std::fill_n(d + inEnd, outW - inEnd, kWhite);
    }
    return out;
}

QImage addGapBorder(const QImage &image, int gap)
{
    if (gap <= 0 || image.isNull())
        return image;
    const QImage src = as32Bit(image);
    const qint64 w = src.width();
    const qint64 h = src.height();
    if (!sizeFits(w + gap, h + gap))
        return {};
    const int outW = int(w + gap);
    const int outH = int(h + gap);
    QImage out(outW, outH, src.format());
    if (out.isNull())
        return {};
    const int left = gap / 2; // the odd pixel goes right and bottom
    const qsizetype bpl = out.bytesPerLine();
    uchar *bits = out.bits();
    for (int oy = 0; oy < outH; ++oy) {
        quint32 *d = line(bits, bpl, oy);
        const int sy = oy - left;
        if (sy < 0 || sy >= h) {
            std::fill_n(d, outW, kWhite);
            continue;
        }
        std::fill_n(d, left, kWhite);
        std::memcpy(d + left, line(src, sy), size_t(w) * 4);
        std::fill_n(d + left + w, outW - left - w, kWhite);
    }
    return out;
}

QImage rotateQuarterLeft(const QImage &image)
{
    if (image.isNull())
        return image;
    const QImage src = as32Bit(image);
    const int w = src.width();
    const int h = src.height();
    QImage out(h, w, src.format());
    if (out.isNull())
        return {};
    const qsizetype bpl = out.bytesPerLine();
    uchar *bits = out.bits();
    // Blocks keep both the read column strip and the written rows in cache.
    constexpr int kBlock = 64;
    for (int y0 = 0; y0 < w; y0 += kBlock) {
        const int y1 = std::min(y0 + kBlock, w);
        for (int x0 = 0; x0 < h; x0 += kBlock) {
            const int x1 = std::min(x0 + kBlock, h);
            for (int oy = y0; oy < y1; ++oy) {
                quint32 *d = line(bits, bpl, oy);
                const int sx = w - 1 - oy;
                for (int ox = x0; ox < x1; ++ox)
                    d[ox] = line(src, ox)[sx];
            }
        }
    }
    return out;
}

QImage MakeTile(const QImage &image, int columns, int rows)
{
    if (image.isNull() || columns < 1 || rows < 1)
        return {};
    const QImage src = as32Bit(image);
    const qint64 w = src.width();
    const qint64 h = src.height();
    if (!sizeFits(w * columns, h * rows))
        return {};
    QImage out(int(w * columns), int(h * rows), src.format());
    if (out.isNull())
        return {};
    const qsizetype bpl = out.bytesPerLine();
    uchar *bits = out.bits();
    for (int y = 0; y < h; ++y) {
        quint32 *d = line(bits, bpl, y);
        const quint32 *s = line(src, y);
        for (int c = 0; c < columns; ++c)
            std::memcpy(d + qsizetype(c) * w, s, size_t(w) * 4);
    }
    // The first band of rows is complete; the other bands are byte copies of it.
    const size_t band = size_t(h) * size_t(bpl);
    for (int r = 1; r < rows; ++r)
        std::memcpy(bits + band * size_t(r), bits, band);
    return out;
}

std::optional<TileGrid> tileGridForIndex(int tileIndex)
{
    switch (tileIndex) {
    case 0:
        return TileGrid{4, 2}; // "2 x 4"
    case 1:
        return TileGrid{3, 2}; // "2 x 3"
    case 2:
        return TileGrid{2, 2}; // "2 x 2"
    case 3:
        return TileGrid{4, 1}; // "1 x 4"
    case 4:
        return TileGrid{3, 1}; // "1 x 3"
    case 5:
        return TileGrid{2, 1}; // "1 x 2"
    case 6:
        return TileGrid{1, 1}; // "1 x 1"
    case 7:
        return TileGrid{3, 3}; // "3 x 3"
    default:
        return std::nullopt;
    }
}

bool tileBorderApplies(int tileIndex, int gap) { return tileIndex != 6 && gap > 0; }

std::optional<int> printDpi(int widthPx, int maskWidth)
{
    if (maskWidth <= 0)
        return std::nullopt;
    const double dpi = ::roundHalfEven(double(widthPx) / (double(maskWidth) / 100.0) * 2.54);
    if (!std::isfinite(dpi) || dpi > double(INT_MAX))
        return std::nullopt;
    // A cut narrower than a dot per inch would give 0 dpi, which no printer
    // or file format can use.
    return std::max(1, int(dpi));
}

} // namespace SheetOps
