#include "corrections/colortools.h"

#include <algorithm>
#include <cmath>

namespace ColorTools {

namespace {

// The hue ranges that never count as white, in hundredths of a turn.
constexpr int kExcludedHue[3][2] = {{1, 4}, {35, 50}, {57, 59}};

// The tables shifted into place, so a pixel is three loads and two ORs.
struct PackedTables
{
    std::array<quint32, 256> red, green, blue;
    explicit PackedTables(const ChannelTables &t)
    {
        for (int v = 0; v < 256; ++v) {
            red[v] = quint32(t.red[v]) << 16;
            green[v] = quint32(t.green[v]) << 8;
            blue[v] = t.blue[v];
        }
    }
};

inline void applyPacked(quint32 *line, int count, const PackedTables &t)
{
    for (int i = 0; i < count; ++i) {
        const quint32 p = line[i];
        line[i] = (p & 0xFF000000u) | t.red[(p >> 16) & 0xFF] | t.green[(p >> 8) & 0xFF] |
                  t.blue[p & 0xFF];
    }
}

} // namespace

bool ChannelTables::isIdentity() const
{
    for (int v = 0; v < 256; ++v)
        if (red[v] != v || green[v] != v || blue[v] != v)
            return false;
    return true;
}

ChannelTables ChannelTables::identity()
{
    ChannelTables t;
    for (int v = 0; v < 256; ++v)
        t.red[v] = t.green[v] = t.blue[v] = quint8(v);
    return t;
}

Hsl rgbToHsl(int r, int g, int b)
{
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    Hsl out;
    out.l = (mx + mn) / 2;
    if (mx == mn)
        return out;
    const double d = mx - mn;
    out.s = out.l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (R == mx)
        h = (G - B) / d;
    else if (G != mx)
        h = (R - G) / d + 4;
    else
        h = (B - R) / d + 2;
    h /= 6;
    if (h < 0)
        h += 1;
    out.h = h;
    return out;
}

bool isWhiteCandidate(int r, int g, int b)
{
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int sum = mx + mn;
    // L = sum / 510 > 0.7
    if (sum * 10 <= 3570)
        return false;
    const int d = mx - mn;
    if (d == 0)
        return true; // hue 0, saturation 0
    // L >= 0.5 here, so S = d / (510 - sum) < 0.3
    if (10 * d >= 3 * (510 - sum))
        return false;
    // Hue as num / (6 d) of a turn.
    int num;
    if (r == mx) {
        num = g - b;
        if (num < 0)
            num += 6 * d;
    } else if (g != mx) {
        num = r - g + 4 * d;
    } else {
        num = b - r + 2 * d;
    }
    for (const auto &range : kExcludedHue)
        if (100 * num >= range[0] * 6 * d && 100 * num <= range[1] * 6 * d)
            return false;
    return true;
}

ChannelTables tablesFromFactors(double red, double green, double blue)
{
    ChannelTables t;
    const auto fill = [](std::array<quint8, 256> &table, double factor) {
        for (int v = 0; v < 256; ++v) {
            const double out = std::trunc(v * factor);
            table[v] = quint8(std::clamp(out, 0.0, 255.0));
        }
    };
    fill(t.red, red);
    fill(t.green, green);
    fill(t.blue, blue);
    return t;
}

ChannelTables autoWhiteTables(const QImage &image)
{
    Q_ASSERT(image.depth() == 32);
    quint64 sumR = 0, sumG = 0, sumB = 0, count = 0;
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p = line[x];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Most pixels of a photo fail the lightness test; decide that
            // before anything else.
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            if (mx + mn <= 357)
                continue;
            if (isWhiteCandidate(r, g, b)) {
                sumR += quint64(r);
                sumG += quint64(g);
                sumB += quint64(b);
                ++count;
            }
        }
    }
    if (count == 0)
        return ChannelTables::identity();
    const double n = double(count);
    const double aR = double(sumR) / n, aG = double(sumG) / n, aB = double(sumB) / n;
    // Every candidate has L > 0.7, so each of its channels exceeds 100.
    return tablesFromFactors(255.0 / aR, 255.0 / aG, 255.0 / aB);
}

ChannelTables whiteAtTables(const QImage &image, int x, int y)
{
    Q_ASSERT(image.depth() == 32);
    Q_ASSERT(image.rect().contains(x, y));
    int mR = 0, mG = 0, mB = 0;
    const int w = image.width();
    for (int row = 0; row < image.height(); ++row) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(row));
        for (int i = 0; i < w; ++i) {
            const quint32 p = line[i];
            mR = std::max(mR, int((p >> 16) & 0xFF));
            mG = std::max(mG, int((p >> 8) & 0xFF));
            mB = std::max(mB, int(p & 0xFF));
        }
    }
    const quint32 p = reinterpret_cast<const quint32 *>(image.constScanLine(y))[x];
    const int pR = std::max(1, int((p >> 16) & 0xFF));
    const int pG = std::max(1, int((p >> 8) & 0xFF));
    const int pB = std::max(1, int(p & 0xFF));
    return tablesFromFactors(double(mR) / pR, double(mG) / pG, double(mB) / pB);
}

void applyTablesToLine(quint32 *line, int count, const ChannelTables &tables)
{
    applyPacked(line, count, PackedTables(tables));
}

void applyTables(QImage &image, const ChannelTables &tables)
{
    Q_ASSERT(image.depth() == 32);
    if (tables.isIdentity())
        return;
    const PackedTables packed(tables);
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y)
        applyPacked(reinterpret_cast<quint32 *>(image.scanLine(y)), w, packed);
}

void grayLine(quint32 *line, int count)
{
    for (int i = 0; i < count; ++i) {
        const quint32 p = line[i];
        const quint32 g =
            quint32(grayValue(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)));
        line[i] = (p & 0xFF000000u) | (g << 16) | (g << 8) | g;
    }
}

void ensureRgb32(QImage &image)
{
    if (image.isNull())
        return;
    const QImage::Format f = image.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
        return;
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

void WhiteBalance_AutoWhite(QImage &image)
{
    ensureRgb32(image);
    if (image.isNull())
        return;
    applyTables(image, autoWhiteTables(image));
}

bool WhiteBalance_WhiteAt(QImage &image, int x, int y)
{
    if (!image.rect().contains(x, y))
        return false;
    ensureRgb32(image);
    applyTables(image, whiteAtTables(image, x, y));
    return true;
}

void ConvertToGray(QImage &image)
{
    ensureRgb32(image);
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y)
        grayLine(reinterpret_cast<quint32 *>(image.scanLine(y)), w);
}

} // namespace ColorTools
