/*
 * Turns tone curves into byte tables, runs 32-bit pictures through those tables, counts
 * histograms, and reads, writes and edits the curves themselves. A curve set becomes one lookup
 * table per channel; pixelTables folds the composite table into the three colour tables, and
 * applyCurves sends the rows, in bands, through applyToLineFast. What ties the parts together is
 * the rule isValidCurve checks: the spline divides by the distances between inputs, the file
 * reader refuses whatever breaks the rule, and the editing functions keep a valid curve valid.
 * Apart from the remembered processor check, no state outlives a call.
 */
#include "corrections/curves.h"

#include "corrections/parallelrows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// This only says that the compiler can build the vector path. Whether the processor can run it is
// decided at run time by hasVbmi.
#define PORTRIKA_CURVES_VBMI 1
#endif

namespace Curves {

Curve neutralCurve() { return Curve{{0, 0}, {255, 255}}; }

CurveSet CurveSet::neutral()
{
    CurveSet set;
    for (Curve &c : set.channels)
        c = neutralCurve();
    return set;
}

bool CurveSet::isNeutral() const { return *this == neutral(); }

bool isValidCurve(const Curve &curve)
{
    if (curve.size() < size_t(kMinPoints) || curve.size() > size_t(kMaxPoints))
        return false;
    // Starting at -1 lets the first input be 0 while the same comparison still refuses negative
    // inputs.
    int previous = -1;
    for (const CurvePoint &p : curve) {
        if (p.input <= previous || p.input > 255 || p.output < 0 || p.output > 255)
            return false;
        previous = p.input;
    }
    return true;
}

LookupTable lookupTable(const Curve &curve)
{
    Q_ASSERT(isValidCurve(curve));
    LookupTable table{};
    // Q_ASSERT is gone in release builds. Without this return an empty curve would make k -1 and
    // the vector sizes below enormous.
    if (curve.size() < 2)
        return table;
    const int k = int(curve.size()) - 1;
    // Natural cubic spline: second derivatives p[0] = p[k] = 0, the inner
    // ones from the tridiagonal system, all in single precision.
    const auto n = static_cast<size_t>(k);
    // h holds the segment widths. Strictly increasing inputs make each at least 1, so the
    // divisions below are defined.
    std::vector<float> h(n), p(n + 1, 0.f), diag(n + 1, 0.f), rhs(n + 1, 0.f);
    for (int i = 0; i < k; ++i)
        h[i] = float(curve[i + 1].input - curve[i].input);
    const auto y = [&curve](int i) { return float(curve[size_t(i)].output); };
    // One equation per inner point. Two points have none, so p stays 0 and the curve is a straight
    // line. For (0,0), (100,200), (200,200): diag[1] = 400, rhs[1] = 6 * (0 - 2) = -12, hence p[1]
    // = -0.03.
    for (int i = 1; i < k; ++i) {
        diag[i] = 2.f * (h[i - 1] + h[i]);
        rhs[i] = 6.f * ((y(i + 1) - y(i)) / h[i] - (y(i) - y(i - 1)) / h[i - 1]);
    }
    // Forward elimination starts at 2 because the first inner equation has no unknown to its left:
    // p[0] is 0.
    for (int i = 2; i < k; ++i) {
        diag[i] -= h[i - 1] * h[i - 1] / diag[i - 1];
        rhs[i] -= h[i - 1] * rhs[i - 1] / diag[i - 1];
    }
    // Back substitution has to run downwards, as p[i] needs the finished p[i + 1]; it starts from
    // p[k] = 0.
    for (int i = k - 1; i >= 1; --i)
        p[i] = (rhs[i] - h[i] * p[i + 1]) / diag[i];

    for (int i = 0; i < k; ++i) {
        const int x0 = curve[i].input, x1 = curve[i + 1].input;
        const float hi = h[i];
        // Both ends are included, so an inner point is written by two segments. Both give its
        // exact output, because the cubic terms vanish at t = 0 and t = 1.
        for (int x = x0; x <= x1; ++x) {
            const float t = float(x - x0) / hi;
            const float e = 1.f - t;
            // In the example above x = 50 gives t = e = 0.5 and 18.75 + 100 = 118.75, stored as
            // 118. At x = 150 it gives 218: the spline can rise above its points, which is why the
            // limits below are needed.
            const float v = hi * hi * ((t * t * t - t) * p[i + 1] + (e * e * e - e) * p[i]) / 6.f +
                            t * y(i + 1) + e * y(i);
            const float cut = std::trunc(v);
            // The range is tested before the cast, since converting a float that does not fit into
            // quint8 is undefined.
            table[x] = cut > 0.f ? (cut < 255.f ? quint8(cut) : quint8(255)) : quint8(0);
        }
    }
    for (int x = 0; x < curve.front().input; ++x)
        table[x] = quint8(curve.front().output);
    for (int x = curve.back().input + 1; x < 256; ++x)
        table[x] = quint8(curve.back().output);
    return table;
}

PixelTables pixelTables(const std::array<LookupTable, kChannelCount> &t)
{
    PixelTables out;
    const LookupTable &composite = t[Composite];
    for (int v = 0; v < 256; ++v) {
        // The order matters: if red maps 100 to 120 and composite maps 120 to 90, red8[100] is 90
        // and red[100] is 90 << 16.
        out.red8[v] = composite[t[Red][v]];
        out.green8[v] = composite[t[Green][v]];
        out.blue8[v] = composite[t[Blue][v]];
        out.red[v] = quint32(out.red8[v]) << 16;
        out.green[v] = quint32(out.green8[v]) << 8;
        out.blue[v] = quint32(out.blue8[v]);
    }
    return out;
}

PixelTables pixelTables(const CurveSet &set)
{
    std::array<LookupTable, kChannelCount> t;
    for (int c = 0; c < kChannelCount; ++c)
        t[c] = lookupTable(set.channels[c]);
    return pixelTables(t);
}

void applyToLine(const quint32 *source, quint32 *target, int count, const PixelTables &tables)
{
    const quint32 *r = tables.red.data();
    const quint32 *g = tables.green.data();
    const quint32 *b = tables.blue.data();
    for (int i = 0; i < count; ++i) {
        const quint32 px = source[i];
        // The three table words occupy separate bytes, so OR joins them without any shifting here.
        // The pixel is read before its place is written, which is what allows source and target to
        // be the same line.
        target[i] = (px & 0xFF000000u) | r[(px >> 16) & 0xFF] | g[(px >> 8) & 0xFF] | b[px & 0xFF];
    }
}

#ifdef PORTRIKA_CURVES_VBMI
namespace {

// 16 pixels (64 bytes) per step. Every byte is looked up in all three
// 256-byte tables (two 128-byte permutes each, chosen by the byte's top
// bit), and each result is kept only at its channel's byte positions:
// in memory a pixel is blue, green, red, alpha.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
applyToLineVbmi(const quint32 *source, quint32 *target, int count, const PixelTables &t)
{
    // (No helper lambda: it would not share this function's target.)
    const __m512i r0 = _mm512_loadu_si512(t.red8.data()),
                  r1 = _mm512_loadu_si512(t.red8.data() + 64),
                  r2 = _mm512_loadu_si512(t.red8.data() + 128),
                  r3 = _mm512_loadu_si512(t.red8.data() + 192);
    const __m512i g0 = _mm512_loadu_si512(t.green8.data()),
                  g1 = _mm512_loadu_si512(t.green8.data() + 64),
                  g2 = _mm512_loadu_si512(t.green8.data() + 128),
                  g3 = _mm512_loadu_si512(t.green8.data() + 192);
    const __m512i b0 = _mm512_loadu_si512(t.blue8.data()),
                  b1 = _mm512_loadu_si512(t.blue8.data() + 64),
                  b2 = _mm512_loadu_si512(t.blue8.data() + 128),
                  b3 = _mm512_loadu_si512(t.blue8.data() + 192);
    // One mask bit per byte, every fourth one set, starting at the lowest byte of each pixel.
    // Shifting by one and two selects green and red; the alpha positions are in none of the masks,
    // so those bytes pass through.
    constexpr __mmask64 blueBytes = 0x1111111111111111ull;
    constexpr __mmask64 greenBytes = blueBytes << 1, redBytes = blueBytes << 2;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i v = _mm512_loadu_si512(source + i);
        // The permutes use only the low seven bits of a byte, so its top bit is collected here to
        // choose between the table halves. Byte 200 looks up entry 72 in both halves and takes the
        // upper one, which is table entry 200.
        const __mmask64 high = _mm512_movepi8_mask(v);
        const __m512i b = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(b0, v, b1),
                                                 _mm512_permutex2var_epi8(b2, v, b3));
        const __m512i g = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(g0, v, g1),
                                                 _mm512_permutex2var_epi8(g2, v, g3));
        const __m512i r = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(r0, v, r1),
                                                 _mm512_permutex2var_epi8(r2, v, r3));
        v = _mm512_mask_blend_epi8(blueBytes, v, b);
        v = _mm512_mask_blend_epi8(greenBytes, v, g);
        v = _mm512_mask_blend_epi8(redBytes, v, r);
        _mm512_storeu_si512(target + i, v);
    }
    // The remaining 0 to 15 pixels go one at a time; with 35 pixels the loop handles 32 and this
    // call 3.
    applyToLine(source + i, target + i, count - i, t);
}

bool hasVbmi()
{
    // A local static is initialised once even when several row bands arrive here at the same time.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    }();
    return has;
}

} // namespace
#endif

void applyToLineFast(const quint32 *source, quint32 *target, int count, const PixelTables &tables)
{
#ifdef PORTRIKA_CURVES_VBMI
    if (hasVbmi()) {
        applyToLineVbmi(source, target, count, tables);
        return;
    }
#endif
    applyToLine(source, target, count, tables);
}

namespace {

bool is32Bit(const QImage &image)
{
    // Both formats hold plain 0xAARRGGBB words. Premultiplied pictures are not accepted, as their
    // colours are already scaled by alpha and a curve would act on the wrong values.
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

} // namespace

void applyCurves(const QImage &source, QImage &target, const PixelTables &tables)
{
    Q_ASSERT(is32Bit(source));
    // An unusable source empties the target, so the caller never keeps an older result by mistake.
    if (source.isNull() || !is32Bit(source)) {
        target = QImage();
        return;
    }
    // Writing into pixels shared with another image would copy them first,
    // only to overwrite the copy: a fresh buffer is cheaper.
    if (target.size() != source.size() || target.format() != source.format() ||
        !target.isDetached()) {
        target = QImage(source.size(), source.format());
        if (target.isNull())
            return; // no memory for the picture
        target.setDotsPerMeterX(source.dotsPerMeterX());
        target.setDotsPerMeterY(source.dotsPerMeterY());
    }
    const int w = source.width();
    const uchar *from = source.constBits();
    // bits() may detach the image, so the pointer is fetched once here, before the bands start,
    // and not inside them.
    uchar *to = target.bits();
    const qsizetype fromStride = source.bytesPerLine(), toStride = target.bytesPerLine();
    ParallelRows::run(
        source.height(), ParallelRows::bandCount(qint64(w) * source.height(), source.height()),
        [&](int y0, int y1, int) {
            // Each band writes only the rows it was given, so no locking is needed as long as
            // bands do not overlap.
            for (int y = y0; y < y1; ++y)
                applyToLineFast(reinterpret_cast<const quint32 *>(from + y * fromStride),
                                reinterpret_cast<quint32 *>(to + y * toStride), w, tables);
        });
}

std::array<Histogram, kChannelCount> histograms(const QImage &image)
{
    std::array<Histogram, kChannelCount> result{};
    if (image.isNull() || !is32Bit(image))
        return result;
    const int w = image.width(), rows = image.height();
    const int bands = ParallelRows::bandCount(qint64(w) * rows, rows);
    // Per band three channel counts, added up afterwards.
    std::vector<std::array<Histogram, 3>> partial(static_cast<size_t>(bands));
    // Every band counts into its own element of partial, so the threads share no counters.
    ParallelRows::run(rows, bands, [&](int y0, int y1, int band) {
        auto &[r, g, b] = partial[size_t(band)];
        r.fill(0);
        g.fill(0);
        b.fill(0);
        for (int y = y0; y < y1; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 px = line[x];
                ++r[(px >> 16) & 0xFF];
                ++g[(px >> 8) & 0xFF];
                ++b[px & 0xFF];
            }
        }
    });
    for (const auto &bandCounts : partial)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 3; ++c) {
                // Red + c relies on Red, Green and Blue being consecutive and in the order r, g, b
                // used above. For a 100 x 50 picture each colour histogram adds up to 5000 and the
                // composite one to 15000.
                result[Red + c][v] += bandCounts[size_t(c)][v];
                result[Composite][v] += bandCounts[size_t(c)][v];
            }
    return result;
}

// --- the curve file

namespace {

constexpr int kAcvVersion = 4;
constexpr int kAcvCurveCount = 5;

void putWord(QByteArray &bytes, int value)
{
    // High byte first: 300 is written as the bytes 1 and 44.
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

void putCurve(QByteArray &bytes, const Curve &curve)
{
    putWord(bytes, int(curve.size()));
    for (const CurvePoint &p : curve) {
        // Output goes before input, the reverse of the member order in CurvePoint; fromAcv reads
        // them in the same order.
        putWord(bytes, p.output);
        putWord(bytes, p.input);
    }
}

} // namespace

QByteArray toAcv(const CurveSet &set)
{
    QByteArray bytes;
    putWord(bytes, kAcvVersion);
    putWord(bytes, kAcvCurveCount);
    for (const Curve &c : set.channels) {
        Q_ASSERT(isValidCurve(c));
        putCurve(bytes, c);
    }
    // This makes the curve count written above true. A neutral curve takes 10 bytes, so a neutral
    // set gives 4 + 5 * 10 = 54 bytes.
    putCurve(bytes, neutralCurve());
    return bytes;
}

std::optional<CurveSet> fromAcv(const QByteArray &bytes)
{
    qsizetype pos = 0;
    // The next word, -1 past the end.
    const auto word = [&bytes, &pos]() -> int {
        // A single leftover byte counts as missing too. pos stays put on failure, so every later
        // call also returns -1.
        if (pos + 2 > bytes.size())
            return -1;
        const int v = (quint8(bytes[pos]) << 8) | quint8(bytes[pos + 1]);
        pos += 2;
        return v;
    };
    if (word() != kAcvVersion)
        return std::nullopt;
    if (word() < 0) // the number of curves: present, but not read
        return std::nullopt;
    CurveSet set;
    for (Curve &curve : set.channels) {
        const int n = word();
        // Checked before the resize, so a file cannot ask for more than 32 points; a missing count
        // (-1) fails here as well.
        if (n < kMinPoints || n > kMaxPoints)
            return std::nullopt;
        curve.resize(size_t(n));
        for (CurvePoint &p : curve) {
            p.output = word();
            p.input = word();
        }
        // A missing word (-1) or a value above 255 fails here as well.
        if (!isValidCurve(curve))
            return std::nullopt;
    }
    return set;
}

// --- editing

int pointAt(const Curve &curve, int input, int output)
{
    // Where points lie close together the lowest index wins: with inputs 10 and 13 at equal
    // outputs, a press at 12 finds the point at 10.
    for (size_t i = 0; i < curve.size(); ++i)
        if (std::abs(curve[i].input - input) <= kHitDistance &&
            std::abs(curve[i].output - output) <= kHitDistance)
            return int(i);
    return -1;
}

int pressAt(Curve &curve, int input, int output)
{
    input = std::clamp(input, 0, 255);
    output = std::clamp(output, 0, 255);
    if (const int hit = pointAt(curve, input, output); hit >= 0)
        return hit;
    const auto at =
        std::lower_bound(curve.begin(), curve.end(), input,
                         [](const CurvePoint &p, int value) { return p.input < value; });
    // A second point at this input would break the strict order, so the existing one moves: with a
    // point at (100, 100), a press at (100, 150) sets its output to 150.
    if (at != curve.end() && at->input == input) {
        at->output = output;
        return int(at - curve.begin());
    }
    // Tested only now, so that points of a full curve can still be selected or moved.
    if (curve.size() >= size_t(kMaxPoints))
        return -1;
    // Taken before the insert, which may invalidate the iterator.
    const auto index = at - curve.begin();
    curve.insert(at, CurvePoint{input, output});
    return int(index);
}

void dragPoint(Curve &curve, int index, int input, int output)
{
    // Also covers the -1 that pressAt returns when it refuses a point.
    if (index < 0 || size_t(index) >= curve.size())
        return;
    CurvePoint &p = curve[size_t(index)];
    p.output = std::clamp(output, 0, 255);
    const int lower = index > 0 ? curve[size_t(index) - 1].input : -1;
    const int upper = size_t(index) + 1 < curve.size() ? curve[size_t(index) + 1].input : 256;
    if (input > lower && input < upper)
        p.input = input;
}

RemoveResult removeAt(Curve &curve, int input, int output)
{
    const int hit = pointAt(curve, input, output);
    if (hit < 0)
        return RemoveResult::NoPoint;
    // Keeping both ends also keeps the curve at two points or more.
    if (hit == 0 || size_t(hit) + 1 == curve.size())
        return RemoveResult::Refused;
    curve.erase(curve.begin() + hit);
    return RemoveResult::Removed;
}

} // namespace Curves
