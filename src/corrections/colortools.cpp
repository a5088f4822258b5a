#include "corrections/colortools.h"

#include "corrections/parallelrows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// SSE2 is part of every x86-64 processor; GCC and Clang say so with
// __SSE2__, MSVC only through the target architecture.
#if defined(__SSE2__) ||                                                                           \
    ((defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)) && !defined(_M_ARM64EC))
#define COLORTOOLS_SSE2 1
#include <emmintrin.h>
#endif

namespace ColorTools {

namespace {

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

// A table of the form min(255, (v * scale) >> 16) for every v, with the
// scale split into its whole and its fractional part (scale = whole * 65536
// + frac). Tables built from a factor nearly always have this form, and then
// the pixels are computed instead of looked up.
struct LinearChannel
{
    quint32 whole = 1;
    quint32 frac = 0;
};

inline quint32 linearValue(quint32 v, LinearChannel c)
{
    return std::min<quint32>(255, v * c.whole + ((v * c.frac) >> 16));
}

std::optional<LinearChannel> linearForm(const std::array<quint8, 256> &table)
{
    if (table[0] != 0)
        return std::nullopt;
    // The smallest scale that reaches every entry. A larger scale only
    // raises entries, so when this one overshoots somewhere, every one does.
    quint64 scale = 0;
    for (quint64 v = 1; v < 256; ++v)
        scale = std::max(scale, (quint64(table[v]) * 65536 + v - 1) / v);
    // table[1] <= 255 keeps the scale below 256 * 65536: whole fits 8 bits.
    const LinearChannel c{quint32(scale >> 16), quint32(scale & 0xFFFF)};
    for (quint32 v = 1; v < 256; ++v)
        if (linearValue(v, c) != table[v])
            return std::nullopt;
    return c;
}

// The hue ranges that never count as white, per sector of the hue circle,
// for d = mx - mn > 0 (see rgbToHsl for the sectors):
// - red largest (also on a tie), hue (g - b) / 6d in [-1/6, 1/6]:
//   [0.01, 0.04] is 6d <= 100 (g - b) <= 24d;
// - green largest, red not, hue (b - r + 2d) / 6d in [1/6, 1/2]:
//   [0.35, 0.50] is 10 (b - r) >= d (the upper bound always holds);
// - blue alone largest, hue (r - g + 4d) / 6d in (1/2, 5/6):
//   [0.57, 0.59] is 46d <= 100 (g - r) <= 58d.
// Negative red-sector hues wrap to (5/6, 1), which no range touches.
inline bool hueExcluded(int r, int g, int b, int mx, int mn)
{
    const int d = mx - mn;
    Q_ASSERT(d > 0);
    if (r == mx)
        return 6 * d <= 100 * (g - b) && 100 * (g - b) <= 24 * d;
    if (g == mx)
        return 10 * (b - r) >= d;
    return 46 * d <= 100 * (g - r) && 100 * (g - r) <= 58 * d;
}

#ifdef COLORTOOLS_SSE2

// Eight pixels of a 32-bit scanline, one 16-bit lane per pixel and channel.
struct Lanes
{
    __m128i r, g, b;
};

inline Lanes loadLanes(const quint32 *p)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4));
    const __m128i byte = _mm_set1_epi32(0xFF);
    return {_mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byte),
                            _mm_and_si128(_mm_srli_epi32(hi, 16), byte)),
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte),
                            _mm_and_si128(_mm_srli_epi32(hi, 8), byte)),
            _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte))};
}

// isWhiteCandidate on eight pixels at once: all ones in the lanes of the
// candidates. `bright` holds the lightness test (mx + mn > 357), which the
// scan makes first to skip dark runs cheaply. Every product below stays
// within 100 * 255 in magnitude, so the 16-bit arithmetic is exact for any
// pixel.
inline __m128i candidateLanes(const Lanes &c, __m128i mx, __m128i mn, __m128i bright)
{
    // The multipliers reach pmullw as they are: GCC would otherwise turn
    // each multiplication by a constant into a longer chain of shifts and
    // adds.
    const auto k = [](short v) {
        __m128i m = _mm_set1_epi16(v);
#if defined(__GNUC__)
        __asm__("" : "+x"(m));
#endif
        return m;
    };
    // S < 0.3 (see isWhiteCandidate); a grey pixel has S = 0, pure white too.
    const __m128i d = _mm_sub_epi16(mx, mn);
    const __m128i grey = _mm_or_si128(
        _mm_cmpgt_epi16(_mm_set1_epi16(1530),
                        _mm_sub_epi16(_mm_mullo_epi16(mx, k(13)), _mm_mullo_epi16(mn, k(7)))),
        _mm_cmpeq_epi16(d, _mm_setzero_si128()));
    const __m128i rMax = _mm_cmpeq_epi16(c.r, mx);
    const __m128i gMax = _mm_cmpeq_epi16(c.g, mx);

    // Red sector. Its lower bound is tested strictly: 100 (g - b) = 6d needs
    // d to be a multiple of 50, while the lightness and saturation tests
    // together keep d <= 45. That leaves d = 0 (grey, hue 0), which the
    // strict test rightly lets through.
    const __m128i d6 = _mm_mullo_epi16(d, k(6));
    const __m128i gb = _mm_mullo_epi16(_mm_sub_epi16(c.g, c.b), k(100));
    const __m128i redOut = _mm_andnot_si128(_mm_cmpgt_epi16(gb, _mm_slli_epi16(d6, 2)),
                                            _mm_and_si128(rMax, _mm_cmpgt_epi16(gb, d6)));
    // Green sector.
    const __m128i br = _mm_mullo_epi16(_mm_sub_epi16(c.b, c.r), k(10));
    const __m128i greenOut = _mm_andnot_si128(_mm_or_si128(rMax, _mm_cmpgt_epi16(d, br)), gMax);
    // Blue sector: allowed when another channel is largest or the hue is
    // outside the range.
    const __m128i gr = _mm_mullo_epi16(_mm_sub_epi16(c.g, c.r), k(100));
    const __m128i blueIn = _mm_or_si128(
        _mm_or_si128(rMax, gMax), _mm_or_si128(_mm_cmpgt_epi16(_mm_mullo_epi16(d, k(46)), gr),
                                               _mm_cmpgt_epi16(gr, _mm_mullo_epi16(d, k(58)))));
    const __m128i hueIn = _mm_andnot_si128(_mm_or_si128(redOut, greenOut), blueIn);
    return _mm_and_si128(_mm_and_si128(bright, grey), hueIn);
}

inline __m128i brightLanes(__m128i mx, __m128i mn)
{
    return _mm_cmpgt_epi16(_mm_add_epi16(mx, mn), _mm_set1_epi16(357));
}

inline __m128i maxLanes(const Lanes &c) { return _mm_max_epi16(_mm_max_epi16(c.r, c.g), c.b); }
inline __m128i minLanes(const Lanes &c) { return _mm_min_epi16(_mm_min_epi16(c.r, c.g), c.b); }

// Whether one of sixteen pixels has all three channels at 157 or more,
// which a candidate needs: the lightness and saturation tests together
// give mx + mn >= 358 and d <= 45 (see candidateLanes), so 2 mn + 45 >= 358.
// Works on the bytes as they are.
inline bool mayHoldCandidate(const quint32 *p)
{
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i below = _mm_set1_epi8(char(156)), zero = _mm_setzero_si128();
    __m128i any = zero;
    for (int i = 0; i < 16; i += 4) {
        const __m128i q =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), alpha);
        // bytes of at most 156, then pixels with none of them
        const __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(q, below), zero);
        any = _mm_or_si128(any, _mm_cmpeq_epi32(low, zero));
    }
    return _mm_movemask_epi8(any) != 0;
}

inline quint64 laneSum(__m128i v)
{
    alignas(16) quint32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), v);
    return quint64(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

#endif // COLORTOOLS_SSE2

inline void addScalar(quint32 p, WhiteSums &sums)
{
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (!isWhiteCandidate(r, g, b))
        return;
    sums.red += quint64(r);
    sums.green += quint64(g);
    sums.blue += quint64(b);
    ++sums.count;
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
    // L = (mx + mn) / 510 > 0.7
    if (mx + mn <= 357)
        return false;
    if (mx == mn)
        return true; // S = 0 and H = 0, also for pure white
    // L > 0.5 here, so S = d / (510 - mx - mn) < 0.3, that is
    // 10 d < 3 (510 - mx - mn), or 13 mx - 7 mn < 1530.
    if (13 * mx - 7 * mn >= 1530)
        return false;
    return !hueExcluded(r, g, b, mx, mn);
}

void markWhiteCandidates(const quint32 *line, int count, quint8 *out)
{
    int x = 0;
#ifdef COLORTOOLS_SSE2
    for (; x + 8 <= count; x += 8) {
        const Lanes c = loadLanes(line + x);
        const __m128i mx = maxLanes(c), mn = minLanes(c);
        const __m128i cand = candidateLanes(c, mx, mn, brightLanes(mx, mn));
        const __m128i bytes = _mm_and_si128(_mm_packs_epi16(cand, cand), _mm_set1_epi8(1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), bytes);
    }
#endif
    for (; x < count; ++x) {
        const quint32 p = line[x];
        out[x] = isWhiteCandidate(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    }
}

void addWhiteCandidates(const quint32 *line, int count, WhiteSums &sums)
{
    int x = 0;
#ifdef COLORTOOLS_SSE2
    // The 16-bit lane sums take at most 255 per step: emptied every 1024
    // pixels (128 steps), they stay below 32768.
    constexpr int kBlock = 1024;
    const __m128i one = _mm_set1_epi16(1);
    while (x + 8 <= count) {
        const int end = x + std::min(count - x, kBlock) / 8 * 8;
        __m128i r = _mm_setzero_si128(), g = r, b = r, n = r;
        const auto add8 = [&](const quint32 *p) {
            const Lanes c = loadLanes(p);
            const __m128i mx = maxLanes(c), mn = minLanes(c);
            const __m128i cand = candidateLanes(c, mx, mn, brightLanes(mx, mn));
            r = _mm_add_epi16(r, _mm_and_si128(c.r, cand));
            g = _mm_add_epi16(g, _mm_and_si128(c.g, cand));
            b = _mm_add_epi16(b, _mm_and_si128(c.b, cand));
            n = _mm_sub_epi16(n, cand); // cand lanes are -1
        };
        // Most of a photo is darker or more colourful than a white
        // candidate, in runs: sixteen pixels at a time are skipped on a
        // cheaper test first.
        for (; x + 16 <= end; x += 16)
            if (mayHoldCandidate(line + x)) {
                add8(line + x);
                add8(line + x + 8);
            }
        for (; x < end; x += 8)
            add8(line + x);
        sums.red += laneSum(_mm_madd_epi16(r, one));
        sums.green += laneSum(_mm_madd_epi16(g, one));
        sums.blue += laneSum(_mm_madd_epi16(b, one));
        sums.count += laneSum(_mm_madd_epi16(n, one));
    }
#endif
    for (; x < count; ++x)
        addScalar(line[x], sums);
}

WhiteSums whiteCandidateSums(const QImage &image)
{
    Q_ASSERT(image.depth() == 32);
    const int w = image.width(), h = image.height();
    const int bands = ParallelRows::bandCount(qint64(w) * h, h);
    std::vector<WhiteSums> parts(static_cast<size_t>(bands));
    ParallelRows::run(h, bands, [&](int y0, int y1, int band) {
        WhiteSums s;
        for (int y = y0; y < y1; ++y)
            addWhiteCandidates(reinterpret_cast<const quint32 *>(image.constScanLine(y)), w, s);
        parts[size_t(band)] = s;
    });
    WhiteSums total;
    for (const WhiteSums &s : parts) {
        total.red += s.red;
        total.green += s.green;
        total.blue += s.blue;
        total.count += s.count;
    }
    return total;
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
    const WhiteSums s = whiteCandidateSums(image);
    if (s.count == 0)
        return ChannelTables::identity();
    const double n = double(s.count);
    const double aR = double(s.red) / n, aG = double(s.green) / n, aB = double(s.blue) / n;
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

namespace {

#ifdef COLORTOOLS_SSE2
// min(255, v * whole + ((v * frac) >> 16)) on every channel byte, four
// pixels at a time; the alpha byte goes through whole 1, frac 0. With every
// whole below 128 the sum stays below 32768, and the signed saturation of
// the final pack is the limit to 255. A balance's factors lie mostly in
// [1, 2): whole 1 needs no multiplication.
enum class Whole { One, Small, Any };

template <Whole kWhole> void applyLinearLine(quint32 *line, int count, const LinearChannel (&c)[3])
{
    const __m128i whole = _mm_set_epi16(1, short(c[0].whole), short(c[1].whole), short(c[2].whole),
                                        1, short(c[0].whole), short(c[1].whole), short(c[2].whole));
    const __m128i frac = _mm_set_epi16(0, short(c[0].frac), short(c[1].frac), short(c[2].frac), 0,
                                       short(c[0].frac), short(c[1].frac), short(c[2].frac));
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    const auto scale = [&](__m128i v) {
        if constexpr (kWhole == Whole::One)
            return _mm_add_epi16(v, _mm_mulhi_epu16(v, frac));
        if constexpr (kWhole == Whole::Small)
            return _mm_add_epi16(_mm_mullo_epi16(v, whole), _mm_mulhi_epu16(v, frac));
        // whole <= 255, so v * whole fits 16 bits unsigned; the saturating
        // sum and the limit to 255 give the table's min().
        const __m128i x = _mm_adds_epu16(_mm_mullo_epi16(v, whole), _mm_mulhi_epu16(v, frac));
        return _mm_sub_epi16(x, _mm_subs_epu16(x, top));
    };
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        auto *at = reinterpret_cast<__m128i *>(line + x);
        const __m128i p = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_packus_epi16(scale(_mm_unpacklo_epi8(p, zero)),
                                              scale(_mm_unpackhi_epi8(p, zero))));
    }
    for (; x < count; ++x) {
        const quint32 p = line[x];
        line[x] = (p & 0xFF000000u) | linearValue((p >> 16) & 0xFF, c[0]) << 16 |
                  linearValue((p >> 8) & 0xFF, c[1]) << 8 | linearValue(p & 0xFF, c[2]);
    }
}
#endif

} // namespace

void applyTables(QImage &image, const ChannelTables &tables)
{
    Q_ASSERT(image.depth() == 32);
    if (tables.isIdentity())
        return;
    const int w = image.width(), h = image.height();
    uchar *bits = image.bits(); // detaches once, before the bands share the pixels
    const qsizetype bpl = image.bytesPerLine();
    const int bands = ParallelRows::bandCount(qint64(w) * h, h);
#ifdef COLORTOOLS_SSE2
    const auto red = linearForm(tables.red), green = linearForm(tables.green),
               blue = linearForm(tables.blue);
    if (red && green && blue) {
        const LinearChannel channels[3] = {*red, *green, *blue};
        const quint32 most = std::max({red->whole, green->whole, blue->whole});
        const quint32 least = std::min({red->whole, green->whole, blue->whole});
        const auto kernel = most == 1 && least == 1 ? applyLinearLine<Whole::One>
                            : most < 128            ? applyLinearLine<Whole::Small>
                                                    : applyLinearLine<Whole::Any>;
        ParallelRows::run(h, bands, [&](int y0, int y1, int) {
            for (int y = y0; y < y1; ++y)
                kernel(reinterpret_cast<quint32 *>(bits + y * bpl), w, channels);
        });
        return;
    }
#endif
    const PackedTables packed(tables);
    ParallelRows::run(h, bands, [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            applyPacked(reinterpret_cast<quint32 *>(bits + y * bpl), w, packed);
    });
}

bool hasScaleForm(const ChannelTables &tables)
{
    return linearForm(tables.red) && linearForm(tables.green) && linearForm(tables.blue);
}

void grayLine(quint32 *line, int count)
{
    int x = 0;
#ifdef COLORTOOLS_SSE2
    // As 16-bit lanes a pixel is (B, R) under the mask and (G, A) shifted
    // down: two multiply-adds give 8 B + 21 R + 71 G, at most 25500, in
    // its 32-bit lane. Eight sums then share one 16-bit division by 100
    // (as below, (v * 5243) >> 16 >> 3) and are spread over the channels.
    const __m128i wBR = _mm_set1_epi32(21 << 16 | 8), wG = _mm_set1_epi32(71);
    const __m128i maskBR = _mm_set1_epi32(0x00FF00FF);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const auto sums = [&](__m128i p) {
        return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(p, maskBR), wBR),
                             _mm_madd_epi16(_mm_srli_epi16(p, 8), wG));
    };
    for (; x + 8 <= count; x += 8) {
        auto *at = reinterpret_cast<__m128i *>(line + x);
        const __m128i p0 = _mm_loadu_si128(at), p1 = _mm_loadu_si128(at + 1);
        const __m128i g = _mm_srli_epi16(
            _mm_mulhi_epu16(_mm_packs_epi32(sums(p0), sums(p1)), _mm_set1_epi16(5243)), 3);
        const __m128i gg = _mm_or_si128(g, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(at, _mm_or_si128(_mm_unpacklo_epi16(gg, g), _mm_and_si128(p0, alpha)));
        _mm_storeu_si128(at + 1, _mm_or_si128(_mm_unpackhi_epi16(gg, g), _mm_and_si128(p1, alpha)));
    }
#endif
    for (; x < count; ++x) {
        const quint32 p = line[x];
        // x div 100 == (x * 5243) >> 19 for every x up to 21 * 255 + 71 * 255
        // + 8 * 255 = 25500 (the test compares all colours with grayValue).
        const quint32 v = 21 * ((p >> 16) & 0xFF) + 71 * ((p >> 8) & 0xFF) + 8 * (p & 0xFF);
        const quint32 g = (v * 5243u) >> 19;
        line[x] = (p & 0xFF000000u) | (g << 16) | (g << 8) | g;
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
