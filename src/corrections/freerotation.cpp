/*
 * Rotates a picture by any angle with bicubic sampling and works out the sizes of the preview and
 * of the rotated canvas. rotateBicubic hands whole quarter turns to rotateQuarterTurns; for other
 * angles it brings the source to 32 bits, fills a Job and lets turnRows work through bands of
 * rows, on several threads when the result is large. turnRows walks each target row backwards
 * through the source in fixed point and picks the background, the fast inner sampler or the edge
 * sampler for each pixel. The weight tables are built once and then only read, so the threads
 * share them freely.
 */
#include "corrections/freerotation.h"

#include "corrections/rotation.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Source positions are fixed point with kPhaseBits fractional bits; each of
// the kPhases sub-pixel phases has its four kernel weights, scaled to
// kWeightOne and summing to it exactly.
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kFracBits = 32; // position precision while stepping along a row
// With 11 bits a weight fits a 16-bit lane, and 8-bit channels weighted twice still fit a 32-bit
// int, including the kernel's overshoot.
constexpr int kWeightBits = 11;
constexpr int kWeightOne = 1 << kWeightBits;

// Cubic convolution kernel: 1 at distance 0, 0 at distances 1 and 2 and beyond, slightly negative
// between 1 and 2. Those negative parts keep edges crisp but can push a sum outside 0..255, so the
// samplers must clamp.
double keys(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x <= 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

struct WeightTable
{
    std::array<std::array<int, 4>, kPhases> w{};
    WeightTable()
    {
        for (int p = 0; p < kPhases; ++p) {
            const double t = double(p) / kPhases;
            int sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Tap 1 is the pixel at the whole-number position, tap 0 the one before it. Phase
                // 0 gives 0, 2048, 0, 0, a plain copy; phase 128 gives -128, 1152, 1152, -128.
                w[p][k] = int(std::lround(keys(t + 1 - k) * kWeightOne));
                sum += w[p][k];
            }
            // Put the rounding remainder on the nearest tap, so a flat area stays flat.
            w[p][t < 0.5 ? 1 : 2] += kWeightOne - sum;
        }
    }
};

const WeightTable &weights()
{
    // Built on first use; the language guarantees a single initialisation even when several
    // workers ask at once.
    static const WeightTable table;
    return table;
}

inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// What all the workers read, unchanged while they run. src and dst point into images owned by
// rotateBicubic; (cx, cy) is the centre of the source and (dcx, dcy) that of the target, in
// pixel-centre coordinates.
struct Job
{
    const uchar *src;
    qsizetype sbpl;
    int sw, sh;
    uchar *dst;
    qsizetype dbpl;
    int dw;
    double cosA, sinA;
    double cx, cy, dcx, dcy;
    quint32 background;
    bool keepAlpha;
};

// Channel sums weighted twice by kWeightBits-bit weights, rounded back to
// 8 bits; without alpha the pixel is opaque.
inline quint32 packWeighted(int r, int g, int b, int a, bool keepAlpha)
{
    // Each pass scales by 2^11, so the sums carry 22 extra bits; adding half before the shift
    // rounds to nearest. A flat 200 arrives as 200 * 2^22 and leaves as 200.
    constexpr int shift = 2 * kWeightBits;
    constexpr int half = 1 << (shift - 1);
    const quint32 alpha = keepAlpha ? quint32(clampByte((a + half) >> shift)) : 0xFFu;
    return (alpha << 24) | quint32(clampByte((r + half) >> shift)) << 16 |
           quint32(clampByte((g + half) >> shift)) << 8 | quint32(clampByte((b + half) >> shift));
}

// One bicubic sample at the fixed-point source position (fx, fy); all 16
// taps lie inside the source.
[[maybe_unused]] inline quint32 sampleInside(const Job &j, qint64 fx, qint64 fy,
                                             const WeightTable &wt)
{
    const int ix = int(fx >> kFracBits), iy = int(fy >> kFracBits);
    // The top 8 fractional bits choose the phase: position 10.5 gives ix = 10 and phase 128.
    const auto &wx = wt.w[(fx >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    const auto &wy = wt.w[(fy >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    int a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
        // Points at column ix - 1, so row[0] to row[3] are the columns ix - 1 to ix + 2.
        const auto *row = reinterpret_cast<const quint32 *>(j.src + (iy - 1 + k) * j.sbpl) + ix - 1;
        int ra = 0, rr = 0, rg = 0, rb = 0;
        for (int m = 0; m < 4; ++m) {
            const quint32 p = row[m];
            rr += wx[m] * int((p >> 16) & 0xFF);
            rg += wx[m] * int((p >> 8) & 0xFF);
            rb += wx[m] * int(p & 0xFF);
            if (j.keepAlpha)
                ra += wx[m] * int(p >> 24);
        }
        r += wy[k] * rr;
        g += wy[k] * rg;
        b += wy[k] * rb;
        if (j.keepAlpha)
            a += wy[k] * ra;
    }
    return packWeighted(r, g, b, a, j.keepAlpha);
}

#ifdef __SSE2__
// sampleInside with SSE2: the four channels of a row of four pixels are
// summed in one register (pairs of pixels multiplied and added in 16-bit
// lanes), then the four row sums, brought down to 16 bits, the same way.
// The result differs from the scalar form by at most one level.
constexpr int kRowShift = 5; // row sums scaled 2^11 -> 2^6, within 16 bits
// The repeated pairs match the order in which rowSum interleaves the pixels, so one multiply-add
// handles all four channels.
struct SseWeights
{
    // Per phase: (w0, w2) and (w1, w3) pairs repeated over the four channels.
    __m128i even[kPhases], odd[kPhases];
    explicit SseWeights(const WeightTable &wt)
    {
        for (int p = 0; p < kPhases; ++p) {
            const auto &w = wt.w[p];
            even[p] = _mm_setr_epi16(short(w[0]), short(w[2]), short(w[0]), short(w[2]),
                                     short(w[0]), short(w[2]), short(w[0]), short(w[2]));
            odd[p] = _mm_setr_epi16(short(w[1]), short(w[3]), short(w[1]), short(w[3]), short(w[1]),
                                    short(w[3]), short(w[1]), short(w[3]));
        }
    }
};

const SseWeights &sseWeights()
{
    static const SseWeights table(weights());
    return table;
}

inline __m128i rowSum(const quint32 *row, __m128i even, __m128i odd)
{
    const __m128i zero = _mm_setzero_si128();
    // Reads four whole pixels at once, so it may only be used where all four columns lie inside
    // the row.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
    const __m128i lo = _mm_unpacklo_epi8(v, zero);  // p0, p1
    const __m128i hi = _mm_unpackhi_epi8(v, zero);  // p2, p3
    const __m128i p02 = _mm_unpacklo_epi16(lo, hi); // b0 b2 g0 g2 r0 r2 a0 a2
    const __m128i p13 = _mm_unpackhi_epi16(lo, hi); // b1 b3 g1 g3 r1 r3 a1 a3
    return _mm_add_epi32(_mm_madd_epi16(p02, even), _mm_madd_epi16(p13, odd));
}

inline __m128i pairRows(__m128i s0, __m128i s1)
{
    // The positive weights of a row add up to at most 2304, so a row sum reaches 255 * 2304 =
    // 587520, or 18360 after the shift. That fits 16 bits, and the saturating pack loses nothing.
    const __m128i packed =
        _mm_packs_epi32(_mm_srai_epi32(s0, kRowShift), _mm_srai_epi32(s1, kRowShift));
    return _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)); // s0b s1b s0g s1g ...
}

inline quint32 sampleInsideSse(const Job &j, qint64 fx, qint64 fy, const SseWeights &sw,
                               const WeightTable &wt)
{
    const int ix = int(fx >> kFracBits), iy = int(fy >> kFracBits);
    const int px = int((fx >> (kFracBits - kPhaseBits)) & (kPhases - 1));
    const auto &wy = wt.w[(fy >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    const auto *base = reinterpret_cast<const uchar *>(j.src) + (iy - 1) * j.sbpl + (ix - 1) * 4;
    const __m128i even = sw.even[px], odd = sw.odd[px];
    const __m128i s0 = rowSum(reinterpret_cast<const quint32 *>(base), even, odd);
    const __m128i s1 = rowSum(reinterpret_cast<const quint32 *>(base + j.sbpl), even, odd);
    const __m128i s2 = rowSum(reinterpret_cast<const quint32 *>(base + 2 * j.sbpl), even, odd);
    const __m128i s3 = rowSum(reinterpret_cast<const quint32 *>(base + 3 * j.sbpl), even, odd);
    // The quint16 casts strip the sign extension. Without them a negative wy[0], such as -128,
    // would fill the upper half with ones and destroy wy[1].
    const __m128i w01 =
        _mm_set1_epi32(int(quint32(quint16(wy[0])) | quint32(quint16(wy[1])) << 16));
    const __m128i w23 =
        _mm_set1_epi32(int(quint32(quint16(wy[2])) | quint32(quint16(wy[3])) << 16));
    __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(pairRows(s0, s1), w01), _mm_madd_epi16(pairRows(s2, s3), w23));
    // 22 scale bits less the 5 already removed in pairRows leave 17.
    constexpr int shift = 2 * kWeightBits - kRowShift;
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (shift - 1))), shift);
    // The saturating packs do the work of clampByte. The low four bytes come out as blue, green,
    // red, alpha, which is the pixel as a quint32.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
    const quint32 p = quint32(_mm_cvtsi128_si32(bytes));
    return j.keepAlpha ? p : (p | 0xFF000000u);
}
#endif

// The same near the source's border: taps outside repeat the edge pixel.
inline quint32 sampleEdge(const Job &j, qint64 fx, qint64 fy, const WeightTable &wt)
{
    // The shift rounds down for negative positions too: -0.25 gives ix = -1 and phase 192. The
    // columns -2, -1, 0, 1 are then clamped to 0, 0, 0, 1.
    const int ix = int(fx >> kFracBits), iy = int(fy >> kFracBits);
    const auto &wx = wt.w[(fx >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    const auto &wy = wt.w[(fy >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    int a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
        const int sy = std::clamp(iy - 1 + k, 0, j.sh - 1);
        const auto *row = reinterpret_cast<const quint32 *>(j.src + sy * j.sbpl);
        int ra = 0, rr = 0, rg = 0, rb = 0;
        for (int m = 0; m < 4; ++m) {
            const quint32 p = row[std::clamp(ix - 1 + m, 0, j.sw - 1)];
            rr += wx[m] * int((p >> 16) & 0xFF);
            rg += wx[m] * int((p >> 8) & 0xFF);
            rb += wx[m] * int(p & 0xFF);
            ra += wx[m] * int(p >> 24);
        }
        r += wy[k] * rr;
        g += wy[k] * rg;
        b += wy[k] * rb;
        a += wy[k] * ra;
    }
    return packWeighted(r, g, b, a, j.keepAlpha);
}

void turnRows(const Job &j, int y0, int y1)
{
    const WeightTable &wt = weights();
#ifdef __SSE2__
    const SseWeights &sw = sseWeights();
#endif
    constexpr double one = double(qint64(1) << kFracBits);
    // Source pixel area, in fixed point: [-0.5, W - 0.5) x [-0.5, H - 0.5).
    const qint64 minX = -(qint64(1) << (kFracBits - 1));
    // Pixel centres lie on whole numbers, so a source 100 wide covers -0.5 up to but not including
    // 99.5.
    const qint64 maxX = (qint64(j.sw) << kFracBits) + minX;
    const qint64 minY = minX;
    const qint64 maxY = (qint64(j.sh) << kFracBits) + minY;
    // Where all 16 taps are inside: 1 <= ix and ix + 2 <= W - 1.
    const qint64 safeX0 = qint64(1) << kFracBits, safeX1 = qint64(j.sw - 2) << kFracBits;
    // For a height of 100 this allows iy from 1 to 97, so the taps stay within 0 to 99. When a
    // side is shorter than 4 pixels the range is empty and sampleEdge does all the work.
    const qint64 safeY0 = qint64(1) << kFracBits, safeY1 = qint64(j.sh - 2) << kFracBits;
    // One pixel to the right in the target moves the source position by (cos, sin). The rounding
    // error is at most 2^-33 pixel a step, about a millionth of a pixel after 10000 steps.
    const qint64 stepX = std::llround(j.cosA * one);
    const qint64 stepY = std::llround(j.sinA * one);
    for (int y = y0; y < y1; ++y) {
        auto *out = reinterpret_cast<quint32 *>(j.dst + y * j.dbpl);
        // Inverse turn of (0, y) about the centres.
        const double dx = -j.dcx, dy = y - j.dcy;
        // Each row start is computed afresh in double, so stepping errors do not build up from row
        // to row and bands can start anywhere. With y pointing down, a positive angle turns the
        // picture counterclockwise.
        const double sx = j.cx + dx * j.cosA - dy * j.sinA;
        const double sy = j.cy + dx * j.sinA + dy * j.cosA;
        qint64 fx = std::llround(sx * one), fy = std::llround(sy * one);
        for (int x = 0; x < j.dw; ++x, fx += stepX, fy += stepY) {
            if (fx < minX || fx >= maxX || fy < minY || fy >= maxY) {
                out[x] = j.background;
                continue;
            }
            if (fx >= safeX0 && fx < safeX1 && fy >= safeY0 && fy < safeY1)
#ifdef __SSE2__
                out[x] = sampleInsideSse(j, fx, fy, sw, wt);
#else
                out[x] = sampleInside(j, fx, fy, wt);
#endif
            else
                out[x] = sampleEdge(j, fx, fy, wt);
        }
    }
}

} // namespace

QSize rotatePreviewSize(QSize photo)
{
    // 64-bit values keep the product with 300 from overflowing.
    const qint64 w = photo.width(), h = photo.height();
    if (w <= 0 || h <= 0)
        return QSize();
    // The longer side becomes 300, for small photos too: 4000 x 3000 gives 300 x 225. The lower
    // limit of 1 matters for extreme shapes; 10000 x 10 would otherwise get height 0.
    if (w > h)
        return QSize(300, int(std::max<qint64>(1, h * 300 / w)));
    return QSize(int(std::max<qint64>(1, w * 300 / h)), 300);
}

QSize rotatedCanvasSize(QSize source, double angle)
{
    const double a = angle * M_PI / 180.0;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    // Measured between the outer pixel centres, hence the - 1 here and the + 1 below; angle 0 then
    // returns the source size exactly. A 101 x 51 picture at 30 degrees gives 113 x 94.
    const double w = source.width() - 1, h = source.height() - 1;
    return QSize(int(std::lround(w * c + h * s + 1)), int(std::lround(w * s + h * c + 1)));
}

QImage rotateBicubic(const QImage &source, double angle, QRgb background)
{
    if (source.isNull() || !std::isfinite(angle))
        return QImage();
    const double turns = angle / 90.0;
    // Whole quarter turns need no resampling. The bound keeps the conversion to int and the
    // product with 90 within range.
    if (turns == std::round(turns) && std::fabs(turns) < 1e6) {
        QImage exact = rotateQuarterTurns(source, int(std::lround(turns)) * 90);
        // The bicubic path returns 32-bit pictures, so other depths are converted here to match; a
        // null result is passed on as it is.
        if (exact.depth() != 32 && !exact.isNull())
            exact.convertTo(exact.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        return exact;
    }
    // A shared copy: a conversion below changes only src and leaves the caller's picture alone.
    QImage src = source;
    const bool alpha = src.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (src.format() != format)
        src.convertTo(format);
    const QSize size = rotatedCanvasSize(src.size(), angle);
    QImage dst(size, format);
    if (dst.isNull())
        return dst;
    dst.setDotsPerMeterX(src.dotsPerMeterX());
    dst.setDotsPerMeterY(src.dotsPerMeterY());

    const double a = angle * M_PI / 180.0;
    Job j{};
    j.src = src.constBits();
    j.sbpl = src.bytesPerLine();
    j.sw = src.width();
    j.sh = src.height();
    j.dst = dst.bits();
    j.dbpl = dst.bytesPerLine();
    j.dw = dst.width();
    j.cosA = std::cos(a);
    j.sinA = std::sin(a);
    j.cx = (j.sw - 1) / 2.0;
    j.cy = (j.sh - 1) / 2.0;
    j.dcx = (dst.width() - 1) / 2.0;
    j.dcy = (dst.height() - 1) / 2.0;
    // Without an alpha channel the top byte is set to opaque, as packWeighted does for the sampled
    // pixels.
    j.background = alpha ? quint32(background) : (quint32(background) | 0xFF000000u);
    j.keepAlpha = alpha;

    // Rows are independent; large pictures are split over the cores.
    const int rows = dst.height();
    // Below a million target pixels a single thread does everything, sparing the cost of starting
    // workers; above that at most 8 are used.
    const int threads =
        qint64(rows) * dst.width() < 1000000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    if (threads == 1) {
        turnRows(j, 0, rows);
        return dst;
    }
    std::vector<std::thread> workers;
    // Rounded up so that the bands cover every row: 1001 rows on 8 threads give bands of 126, the
    // last one holding 119.
    const int band = (rows + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        // The limit to rows also yields empty bands when there are few rows: 10 rows on 8 threads
        // make bands of 2, and from t = 5 on nothing is left.
        const int y0 = std::min(rows, t * band), y1 = std::min(rows, (t + 1) * band);
        workers.emplace_back([&j, y0, y1] { turnRows(j, y0, y1); });
    }
    // The calling thread takes the first band itself, so one worker fewer is started.
    turnRows(j, 0, std::min(rows, band));
    // The workers use j and the pixel buffers of src and dst, all local to this function, so they
    // must finish before it returns. Destroying a std::thread that was not joined would also end
    // the program.
    for (auto &w : workers)
        w.join();
    return dst;
}
