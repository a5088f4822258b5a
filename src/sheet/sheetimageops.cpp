#include "sheetimageops.h"

#include "platform/imagebuffer.h"
#include "platform/imagecount.h"
#include "platform/rounding.h"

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

// An image whose pixels the caller writes in full; not initialised. Large
// sheets come from the large-picture memory: a 24-megapixel "3 x 3" sheet in
// fresh small pages costs some 65,000 page faults, several times the time of
// writing its pixels, and a series of photos makes sheets of about the same
// size.
QImage newImage(int w, int h, QImage::Format format)
{
    return ImageBuffer::allocate(w, h, format, ImageBuffer::Pool::Sheet);
}

inline const quint32 *line(const QImage &img, int y)
{
    return reinterpret_cast<const quint32 *>(img.constBits() + qsizetype(y) * img.bytesPerLine());
}

inline quint32 *line(uchar *bits, qsizetype bpl, int y)
{
    return reinterpret_cast<quint32 *>(bits + qsizetype(y) * bpl);
}

} // namespace

void RgbSums::addRows(const uchar *bits, qsizetype bytesPerLine, int width, int rows)
{
    if (width <= 0 || rows <= 0)
        return;
    for (int y = 0; y < rows; ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(bits + qsizetype(y) * bytesPerLine);
        // Sums in 32 bits let the compiler add four pixels at a time instead
        // of two; 2^24 pixels of 255 still fit, so a wider row goes in parts.
        constexpr int kPart = 1 << 24;
        for (int x0 = 0; x0 < width; x0 += kPart) {
            const int x1 = x0 + std::min(kPart, width - x0);
            quint32 r = 0, g = 0, b = 0;
            for (int x = x0; x < x1; ++x) {
                const quint32 v = p[x];
                r += (v >> 16) & 0xFF;
                g += (v >> 8) & 0xFF;
                b += v & 0xFF;
            }
            m_red += r;
            m_green += g;
            m_blue += b;
        }
    }
    m_count += quint64(width) * quint64(rows);
}

AverageRGB RgbSums::average() const
{
    AverageRGB avg;
    if (m_count == 0)
        return avg;
    avg.red = int(m_red / m_count);
    avg.green = int(m_green / m_count);
    avg.blue = int(m_blue / m_count);
    return avg;
}

int RgbSums::brightness() const
{
    const AverageRGB a = average();
    return (a.red + a.green + a.blue) / 3;
}

BrightnessRange brightnessRange(double red, double green, double blue, double bound)
{
    // Each mean is truncated before the three are added, as in
    // GetAverageBrightness; the truncation keeps the order of the values.
    auto truncated = [](double mean) { return int(std::floor(std::clamp(mean, 0.0, 255.0))); };
    BrightnessRange range;
    range.low = (truncated(red - bound) + truncated(green - bound) + truncated(blue - bound)) / 3;
    range.high = (truncated(red + bound) + truncated(green + bound) + truncated(blue + bound)) / 3;
    return range;
}

namespace {

RgbSums sumsOf(const QImage &image)
{
    RgbSums sums;
    if (!image.isNull()) {
        const QImage img = as32Bit(image);
        sums.addRows(img.constBits(), img.bytesPerLine(), img.width(), img.height());
    }
    return sums;
}

} // namespace

AverageRGB CalcAverageRGB(const QImage &image) { return sumsOf(image).average(); }

int GetAverageBrightness(const QImage &image) { return sumsOf(image).brightness(); }

QImage cropInclusive(const QImage &photo, int x, int y, int width, int height)
{
    return buildSheet(photo, x, y, qint64(width) + 1, qint64(height) + 1, 0, 1, 1);
}

QImage addGapBorder(const QImage &image, int gap)
{
    if (gap <= 0 || image.isNull())
        return image;
    return buildSheet(image, 0, 0, image.width(), image.height(), gap, 1, 1);
}

namespace {

// Where buildSheet() and SheetRows take their pixels from.
struct SheetLayout
{
    qint64 cellW = 0;
    qint64 cellH = 0;
    qint64 outW = 0;
    qint64 outH = 0;
};

std::optional<SheetLayout> sheetLayout(qint64 cutWidth, qint64 cutHeight, int gap, int columns,
                                       int rows)
{
    if (cutWidth < 1 || cutHeight < 1 || gap < 0 || columns < 1 || rows < 1)
        return std::nullopt;
    SheetLayout l;
    l.cellW = cutWidth + gap;
    l.cellH = cutHeight + gap;
    if (!sizeFits(l.cellW, l.cellH) || !sizeFits(l.cellW * columns, l.cellH * rows))
        return std::nullopt;
    l.outW = l.cellW * columns;
    l.outH = l.cellH * rows;
    return l;
}

// Sheet row oy into d; false (and d untouched) when the row is all white.
bool composeSheetRow(const QImage &src, int x, int y, qint64 cutWidth, qint64 cutHeight, int gap,
                     int columns, const SheetLayout &l, qint64 oy, quint32 *d)
{
    const qint64 sw = src.width();
    const qint64 sh = src.height();
    const qint64 before = gap / 2; // the odd pixel of the gap goes right and bottom
    const qint64 after = gap - before;
    // Columns of the cut that the photo covers: [inBegin, inEnd).
    const qint64 inBegin = std::clamp<qint64>(-qint64(x), 0, cutWidth);
    const qint64 inEnd = std::clamp<qint64>(sw - qint64(x), inBegin, cutWidth);
    const qint64 leftWhite = before + inBegin;
    const qint64 rightWhite = (cutWidth - inEnd) + after;
    const size_t spanBytes = size_t(inEnd - inBegin) * 4;
    const qint64 cy = oy % l.cellH - before; // row within the cut
    const qint64 sy = qint64(y) + cy;
    if (cy < 0 || cy >= cutHeight || sy < 0 || sy >= sh || spanBytes == 0)
        return false;
    const quint32 *s = line(src, int(sy)) + (qint64(x) + inBegin);
    for (int c = 0; c < columns; ++c) {
        std::fill_n(d, leftWhite, kWhite);
        d += leftWhite;
        std::memcpy(d, s, spanBytes);
        d += inEnd - inBegin;
        std::fill_n(d, rightWhite, kWhite);
        d += rightWhite;
    }
    return true;
}

} // namespace

QImage buildSheet(const QImage &photo, int x, int y, qint64 cutWidth, qint64 cutHeight, int gap,
                  int columns, int rows)
{
    const std::optional<SheetLayout> l = sheetLayout(cutWidth, cutHeight, gap, columns, rows);
    if (!l)
        return {};
    const QImage src = as32Bit(photo);
    QImage out =
        newImage(int(l->outW), int(l->outH), src.isNull() ? QImage::Format_RGB32 : src.format());
    if (out.isNull())
        return {};
    const qsizetype bpl = out.bytesPerLine();
    uchar *bits = out.bits();
    // Every sheet row is written exactly once, straight from its photo row:
    // no intermediate cut, bordered or single-band images.
    for (qint64 oy = 0; oy < l->outH; ++oy) {
        quint32 *d = line(bits, bpl, int(oy));
        if (!composeSheetRow(src, x, y, cutWidth, cutHeight, gap, columns, *l, oy, d))
            std::fill_n(d, l->outW, kWhite);
    }
    return out;
}

SheetRows::SheetRows(const QImage &photo, int x, int y, qint64 cutWidth, qint64 cutHeight, int gap,
                     int columns, int rows)
    : m_src(as32Bit(photo)), m_x(x), m_y(y), m_cutWidth(cutWidth), m_cutHeight(cutHeight),
      m_gap(gap), m_columns(columns)
{
    const std::optional<SheetLayout> l = sheetLayout(cutWidth, cutHeight, gap, columns, rows);
    if (!l)
        return;
    m_width = int(l->outW);
    m_height = int(l->outH);
    if (!m_src.isNull())
        m_format = m_src.format();
    m_row.resize(size_t(m_width));
    m_white.assign(size_t(m_width), kWhite);
}

const uchar *SheetRows::row(int y)
{
    const SheetLayout l{m_cutWidth + m_gap, m_cutHeight + m_gap, m_width, m_height};
    if (!composeSheetRow(m_src, m_x, m_y, m_cutWidth, m_cutHeight, m_gap, m_columns, l, y,
                         m_row.data()))
        return reinterpret_cast<const uchar *>(m_white.data());
    return reinterpret_cast<const uchar *>(m_row.data());
}

qint64 SheetRows::rowKey(int y) const
{
    // The photo row a sheet row is made of (see composeSheetRow), or one
    // number past the photo's rows for a white row.
    const qint64 white = m_src.height();
    const qint64 before = m_gap / 2;
    const qint64 cy = qint64(y) % (m_cutHeight + m_gap) - before;
    const qint64 sy = qint64(m_y) + cy;
    const qint64 inBegin = std::clamp<qint64>(-qint64(m_x), 0, m_cutWidth);
    const qint64 inEnd = std::clamp<qint64>(m_src.width() - qint64(m_x), inBegin, m_cutWidth);
    if (cy < 0 || cy >= m_cutHeight || sy < 0 || sy >= m_src.height() || inEnd == inBegin)
        return white;
    return sy;
}

QImage SheetRows::toImage()
{
    if (!isValid())
        return {};
    QImage out = newImage(m_width, m_height, m_format);
    if (out.isNull())
        return {};
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out.scanLine(y), row(y), size_t(m_width) * 4);
    return out;
}

QImage MakeTile(const QImage &image, int columns, int rows)
{
    if (image.isNull())
        return {};
    return buildSheet(image, 0, 0, image.width(), image.height(), 0, columns, rows);
}

std::optional<TileGrid> tileGridForIndex(int tileIndex)
{
    if (!isImageCountIndex(tileIndex))
        return std::nullopt;
    const ImageCountEntry &e = kImageCounts[size_t(tileIndex)];
    return TileGrid{e.columns, e.rows};
}

void dropKeptSheetMemory() { ImageBuffer::releaseSpare(ImageBuffer::Pool::Sheet); }

bool sheetSizeAllowed(qint64 w, qint64 h) { return sizeFits(w, h) && w * h * 4 <= kMaxSheetBytes; }

bool cutHoldsPhoto(qint64 x, qint64 y, qint64 cutWidth, qint64 cutHeight, QSize photoSize)
{
    if (cutWidth <= 0 || cutHeight <= 0)
        return false;
    const qint64 onPhotoW =
        std::min<qint64>(x + cutWidth, photoSize.width()) - std::max<qint64>(x, 0);
    const qint64 onPhotoH =
        std::min<qint64>(y + cutHeight, photoSize.height()) - std::max<qint64>(y, 0);
    // Compared as 4 * part >= whole, so that no rounding decides.
    return onPhotoW > 0 && onPhotoH > 0 && 4 * onPhotoW >= cutWidth && 4 * onPhotoH >= cutHeight;
}

bool tileBorderApplies(int tileIndex, int gap) { return !isOneByOne(tileIndex) && gap > 0; }

std::optional<int> printDpi(int widthPx, int maskWidth)
{
    if (maskWidth <= 0)
        return std::nullopt;
    const double dpi = roundHalfEven(double(widthPx) / (double(maskWidth) / 100.0) * 2.54);
    if (!std::isfinite(dpi) || dpi > double(INT_MAX))
        return std::nullopt;
    // A cut narrower than a dot per inch would give 0 dpi, which no printer
    // or file format can use.
    return std::max(1, int(dpi));
}

} // namespace SheetOps
