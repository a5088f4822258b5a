#include "resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double keys(double x)
{
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// Weights of one output position: first source index and fixed-point weights
// (sum 1 << 14) for the taps that follow.
struct Taps
{
    int first = 0;
    std::vector<int> weights;
};

constexpr int kShift = 14;

std::vector<Taps> makeTaps(int srcSize, int dstSize)
{
    std::vector<Taps> out(static_cast<size_t>(dstSize));
    const double scale = double(srcSize) / dstSize;
    const double stretch = std::max(1.0, scale); // widen the kernel when shrinking
    const double support = 2 * stretch;
    for (int i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = std::max(0, int(std::floor(centre - support)) + 1);
        const int hi = std::min(srcSize - 1, int(std::ceil(centre + support)) - 1);
        std::vector<double> w;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double v = keys((s - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        Taps &t = out[size_t(i)];
        t.first = lo;
        if (w.empty() || sum == 0) {
            t.first = std::clamp(int(std::lround(centre)), 0, srcSize - 1);
            t.weights = {1 << kShift};
            continue;
        }
        int total = 0;
        for (double v : w) {
            t.weights.push_back(int(std::lround(v / sum * (1 << kShift))));
            total += t.weights.back();
        }
        // Put the rounding remainder on the largest tap so flat areas stay flat.
        const auto biggest = std::max_element(t.weights.begin(), t.weights.end());
        *biggest += (1 << kShift) - total;
    }
    return out;
}

inline quint8 clamp8(int v) { return quint8(std::clamp(v, 0, 255)); }

} // namespace

QImage resampleBicubic(const QImage &source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return QImage();
    const QImage src =
        (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32)
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const int sw = src.width();
    const int sh = src.height();
    const std::vector<Taps> xt = makeTaps(sw, width);
    const std::vector<Taps> yt = makeTaps(sh, height);

    // Horizontal pass into a row cache of 16-bit-per-channel fixed point,
    // one cached row per source row, filled on demand.
    QImage out(width, height, QImage::Format_RGB32);
    out.setDotsPerMeterX(source.dotsPerMeterX());
    out.setDotsPerMeterY(source.dotsPerMeterY());
    std::vector<std::vector<int>> rows(static_cast<size_t>(sh));
    auto row = [&](int y) -> const std::vector<int> & {
        std::vector<int> &r = rows[size_t(y)];
        if (!r.empty())
            return r;
        r.resize(size_t(width) * 3);
        const uchar *line = src.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const Taps &t = xt[size_t(x)];
            int b = 0, g = 0, rr = 0;
            const uchar *p = line + size_t(t.first) * 4;
            for (int w : t.weights) {
                const QRgb c = *reinterpret_cast<const QRgb *>(p);
                b += qBlue(c) * w;
                g += qGreen(c) * w;
                rr += qRed(c) * w;
                p += 4;
            }
            // Keep 6 fraction bits for the vertical pass.
            r[size_t(x) * 3 + 0] = rr >> (kShift - 6);
            r[size_t(x) * 3 + 1] = g >> (kShift - 6);
            r[size_t(x) * 3 + 2] = b >> (kShift - 6);
        }
        return r;
    };

    int released = 0; // rows below this are no longer needed
    std::vector<long long> acc(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const Taps &t = yt[size_t(y)];
        std::fill(acc.begin(), acc.end(), 0);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const std::vector<int> &r = row(t.first + int(k));
            const long long w = t.weights[k];
            for (size_t i = 0; i < acc.size(); ++i)
                acc[i] += r[i] * w;
        }
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        constexpr int shift = kShift + 6;
        constexpr long long half = 1LL << (shift - 1);
        for (int x = 0; x < width; ++x) {
            const int r = int((acc[size_t(x) * 3 + 0] + half) >> shift);
            const int g = int((acc[size_t(x) * 3 + 1] + half) >> shift);
            const int b = int((acc[size_t(x) * 3 + 2] + half) >> shift);
            dst[x] = qRgb(clamp8(r), clamp8(g), clamp8(b));
        }
        // Free cached rows the next output rows cannot reach any more.
        const int nextFirst = y + 1 < height ? yt[size_t(y) + 1].first : sh;
        for (; released < nextFirst; ++released)
            std::vector<int>().swap(rows[size_t(released)]);
    }
    return out;
}
