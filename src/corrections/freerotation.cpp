#include "corrections/freerotation.h"

#include "corrections/rotation.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Source positions are fixed point with kPhaseBits fractional bits; each of
// the kPhases sub-pixel phases has its four kernel weights, scaled to
// kWeightOne and summing to it exactly.
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kFracBits = 32; // position precision while stepping along a row
constexpr int kWeightBits = 11;
constexpr int kWeightOne = 1 << kWeightBits;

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
    static const WeightTable table;
    return table;
}

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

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

// One bicubic sample at the fixed-point source position (fx, fy); all 16
// taps lie inside the source.
inline quint32 sampleInside(const Job &j, qint64 fx, qint64 fy, const WeightTable &wt)
{
    const int ix = int(fx >> kFracBits), iy = int(fy >> kFracBits);
    const auto &wx = wt.w[(fx >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    const auto &wy = wt.w[(fy >> (kFracBits - kPhaseBits)) & (kPhases - 1)];
    int a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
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
    constexpr int shift = 2 * kWeightBits;
    constexpr int half = 1 << (shift - 1);
    const quint32 alpha = j.keepAlpha ? quint32(clampByte((a + half) >> shift)) : 0xFFu;
    return (alpha << 24) | quint32(clampByte((r + half) >> shift)) << 16 |
           quint32(clampByte((g + half) >> shift)) << 8 | quint32(clampByte((b + half) >> shift));
}

// The same near the source's border: taps outside repeat the edge pixel.
inline quint32 sampleEdge(const Job &j, qint64 fx, qint64 fy, const WeightTable &wt)
{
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
    constexpr int shift = 2 * kWeightBits;
    constexpr int half = 1 << (shift - 1);
    const quint32 alpha = j.keepAlpha ? quint32(clampByte((a + half) >> shift)) : 0xFFu;
    return (alpha << 24) | quint32(clampByte((r + half) >> shift)) << 16 |
           quint32(clampByte((g + half) >> shift)) << 8 | quint32(clampByte((b + half) >> shift));
}

void turnRows(const Job &j, int y0, int y1)
{
    const WeightTable &wt = weights();
    constexpr double one = double(qint64(1) << kFracBits);
    // Source pixel area, in fixed point: [-0.5, W - 0.5) x [-0.5, H - 0.5).
    const qint64 minX = -(qint64(1) << (kFracBits - 1));
    const qint64 maxX = (qint64(j.sw) << kFracBits) + minX;
    const qint64 minY = minX;
    const qint64 maxY = (qint64(j.sh) << kFracBits) + minY;
    // Where all 16 taps are inside: 1 <= ix and ix + 2 <= W - 1.
    const qint64 safeX0 = qint64(1) << kFracBits, safeX1 = qint64(j.sw - 2) << kFracBits;
    const qint64 safeY0 = qint64(1) << kFracBits, safeY1 = qint64(j.sh - 2) << kFracBits;
    const qint64 stepX = std::llround(j.cosA * one);
    const qint64 stepY = std::llround(j.sinA * one);
    for (int y = y0; y < y1; ++y) {
        auto *out = reinterpret_cast<quint32 *>(j.dst + y * j.dbpl);
        // Inverse turn of (0, y) about the centres.
        const double dx = -j.dcx, dy = y - j.dcy;
        const double sx = j.cx + dx * j.cosA - dy * j.sinA;
        const double sy = j.cy + dx * j.sinA + dy * j.cosA;
        qint64 fx = std::llround(sx * one), fy = std::llround(sy * one);
        for (int x = 0; x < j.dw; ++x, fx += stepX, fy += stepY) {
            if (fx < minX || fx >= maxX || fy < minY || fy >= maxY) {
                out[x] = j.background;
                continue;
            }
            if (fx >= safeX0 && fx < safeX1 && fy >= safeY0 && fy < safeY1)
                out[x] = sampleInside(j, fx, fy, wt);
            else
                out[x] = sampleEdge(j, fx, fy, wt);
        }
    }
}

} // namespace

QSize rotatePreviewSize(QSize photo)
{
    const qint64 w = photo.width(), h = photo.height();
    if (w <= 0 || h <= 0)
        return QSize();
    if (w > h)
        return QSize(300, int(std::max<qint64>(1, h * 300 / w)));
    return QSize(int(std::max<qint64>(1, w * 300 / h)), 300);
}

QSize rotatedCanvasSize(QSize source, double angle)
{
    const double a = angle * M_PI / 180.0;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    const double w = source.width() - 1, h = source.height() - 1;
    return QSize(int(std::lround(w * c + h * s + 1)), int(std::lround(w * s + h * c + 1)));
}

QImage rotateBicubic(const QImage &source, double angle, QRgb background)
{
    if (source.isNull() || !std::isfinite(angle))
        return QImage();
    const double turns = angle / 90.0;
    if (turns == std::round(turns) && std::fabs(turns) < 1e6) {
        QImage exact = rotateQuarterTurns(source, int(std::lround(turns)) * 90);
        if (exact.depth() != 32 && !exact.isNull())
            exact.convertTo(exact.hasAlphaChannel() ? QImage::Format_ARGB32
                                                    : QImage::Format_RGB32);
        return exact;
    }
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
    j.background = alpha ? quint32(background) : (quint32(background) | 0xFF000000u);
    j.keepAlpha = alpha;

    // Rows are independent; large pictures are split over the cores.
    const int rows = dst.height();
    const int threads =
        qint64(rows) * dst.width() < 1000000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    if (threads == 1) {
        turnRows(j, 0, rows);
        return dst;
    }
    std::vector<std::thread> workers;
    const int band = (rows + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int y0 = std::min(rows, t * band), y1 = std::min(rows, (t + 1) * band);
        workers.emplace_back([&j, y0, y1] { turnRows(j, y0, y1); });
    }
    turnRows(j, 0, std::min(rows, band));
    for (auto &w : workers)
        w.join();
    return dst;
}
