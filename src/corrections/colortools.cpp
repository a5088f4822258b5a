#include "corrections/colortools.h"

#include "corrections/parallelrows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Whether the hue lies in one of the excluded ranges, decided exactly: the
// hue is num / (6 d) of a turn.
bool hueExcluded(int r, int g, int b)
{
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int d = mx - mn;
    if (d == 0)
        return false; // hue 0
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
            return true;
    return false;
}

// The hue test depends only on the channels' distances above the smallest
// one, and a candidate's distances are below 46 (S < 0.3 with L > 0.7), so
// the whole test is one table: bit set = hue allowed.
constexpr int kMaxSpread = 48;
struct HueTable
{
    std::vector<quint8> ok = std::vector<quint8>(size_t(kMaxSpread) * kMaxSpread * kMaxSpread, 0);
    HueTable()
    {
        for (int r = 0; r < kMaxSpread; ++r)
            for (int g = 0; g < kMaxSpread; ++g)
                for (int b = 0; b < kMaxSpread; ++b)
                    if (std::min({r, g, b}) == 0)
                        ok[index(r, g, b)] = !hueExcluded(r, g, b);
    }
    static int index(int r, int g, int b) { return (r * kMaxSpread + g) * kMaxSpread + b; }
};

const HueTable &hueTable()
{
    static const HueTable table;
    return table;
}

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
    return !hueExcluded(r, g, b);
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
    struct Sums
    {
        quint64 r = 0, g = 0, b = 0, count = 0;
    };
    const int w = image.width(), h = image.height();
    const int bands = ParallelRows::bandCount(qint64(w) * h, h);
    std::vector<Sums> sums(static_cast<size_t>(bands));
    const HueTable &hue = hueTable();
    ParallelRows::run(h, bands, [&](int y0, int y1, int band) {
        Sums s;
        const auto visit = [&](quint32 p) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            // L > 0.7 and S < 0.3 (see isWhiteCandidate), then the hue.
            if (mx + mn <= 357 || 13 * mx - 7 * mn >= 1530)
                return;
            if (!hue.ok[size_t(HueTable::index(r - mn, g - mn, b - mn))])
                return;
            s.r += quint64(r);
            s.g += quint64(g);
            s.b += quint64(b);
            ++s.count;
        };
        for (int y = y0; y < y1; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            int x = 0;
#ifdef __SSE2__
            // Four pixels at a time through the lightness and saturation
            // tests; most pixels of a photo fail them, and only groups with a
            // pixel that passes go through the exact test one by one.
            const __m128i byte = _mm_set1_epi32(0xFF);
            const __m128i lMin = _mm_set1_epi32(357), sMax = _mm_set1_epi32(1530);
            const __m128i k13 = _mm_set1_epi32(13), k7 = _mm_set1_epi32(7);
            for (; x + 4 <= w; x += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x));
                const __m128i b = _mm_and_si128(p, byte);
                const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
                const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), byte);
                // The values sit in the low 16 bits of each lane, the high
                // 16 bits are 0: 16-bit max, min and multiply are exact.
                const __m128i mx = _mm_max_epi16(_mm_max_epi16(r, g), b);
                const __m128i mn = _mm_min_epi16(_mm_min_epi16(r, g), b);
                const __m128i bright = _mm_cmpgt_epi32(_mm_add_epi32(mx, mn), lMin);
                const __m128i s13 =
                    _mm_sub_epi32(_mm_mullo_epi16(mx, k13), _mm_mullo_epi16(mn, k7));
                const __m128i grey = _mm_cmpgt_epi32(sMax, s13);
                if (_mm_movemask_epi8(_mm_and_si128(bright, grey)) == 0)
                    continue;
                for (int i = 0; i < 4; ++i)
                    visit(line[x + i]);
            }
#endif
            for (; x < w; ++x)
                visit(line[x]);
        }
        sums[size_t(band)] = s;
    });
    quint64 sumR = 0, sumG = 0, sumB = 0, count = 0;
    for (const Sums &s : sums) {
        sumR += s.r;
        sumG += s.g;
        sumB += s.b;
        count += s.count;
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
    const int w = image.width(), h = image.height();
    uchar *bits = image.bits(); // detaches once, before the bands share the pixels
    const qsizetype bpl = image.bytesPerLine();
    ParallelRows::run(h, ParallelRows::bandCount(qint64(w) * h, h), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            applyPacked(reinterpret_cast<quint32 *>(bits + y * bpl), w, packed);
    });
}

void grayLine(quint32 *line, int count)
{
    for (int i = 0; i < count; ++i) {
        const quint32 p = line[i];
        // x div 100 == (x * 5243) >> 19 for every x up to 21 * 255 + 71 * 255
        // + 8 * 255 = 25500 (the test compares all colours with grayValue).
        const quint32 x = 21 * ((p >> 16) & 0xFF) + 71 * ((p >> 8) & 0xFF) + 8 * (p & 0xFF);
        const quint32 g = (x * 5243u) >> 19;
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
    if (image.isNull())
        return;
    const int w = image.width(), h = image.height();
    uchar *bits = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    ParallelRows::run(h, ParallelRows::bandCount(qint64(w) * h, h), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            grayLine(reinterpret_cast<quint32 *>(bits + y * bpl), w);
    });
}

} // namespace ColorTools
