#include "corrections/coloradjust.h"

#include <algorithm>
#include <array>
#include <cmath>

bool ColorAdjustParams::isNeutral() const { return *this == ColorAdjustParams(); }

namespace ColorAdjust {

namespace {

double hueToRgb(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int toByte(double v) { return int(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

quint32 shiftHsl(quint32 p, const ColorAdjustParams &params)
{
    const ColorTools::Hsl in =
        ColorTools::rgbToHsl(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    double h = in.h + params.hue / 360.0;
    h -= std::floor(h);
    const double s = std::clamp(in.s * (1.0 + params.saturation / 100.0), 0.0, 1.0);
    double l = in.l;
    const double lum = params.luminosity / 100.0;
    l = lum >= 0 ? l + (1 - l) * lum : l + l * lum;
    int r, g, b;
    if (s == 0) {
        r = g = b = toByte(l);
    } else {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double pp = 2 * l - q;
        r = toByte(hueToRgb(pp, q, h + 1.0 / 3));
        g = toByte(hueToRgb(pp, q, h));
        b = toByte(hueToRgb(pp, q, h - 1.0 / 3));
    }
    return (p & 0xFF000000u) | quint32(r) << 16 | quint32(g) << 8 | quint32(b);
}

} // namespace

ColorTools::ChannelTables equalizeTables(const QImage &source)
{
    QImage image = source;
    ColorTools::ensureRgb32(image);
    std::array<quint64, 256> hist{};
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p = line[x];
            ++hist[(p >> 16) & 0xFF];
            ++hist[(p >> 8) & 0xFF];
            ++hist[p & 0xFF];
        }
    }
    ColorTools::ChannelTables t = ColorTools::ChannelTables::identity();
    // The classic mapping: the cumulative share below each value, with the
    // darkest occupied value kept at 0.
    quint64 total = 0;
    for (quint64 n : hist)
        total += n;
    int first = 0;
    while (first < 256 && hist[first] == 0)
        ++first;
    if (first == 256)
        return t;
    const quint64 below = hist[first];
    if (total == below)
        return t; // a single value: nothing to spread
    quint64 cum = 0;
    for (int v = 0; v < 256; ++v) {
        cum += hist[v];
        const double share = v < first ? 0.0 : double(cum - below) / double(total - below);
        const auto out = quint8(std::clamp(std::lround(share * 255.0), 0L, 255L));
        t.red[v] = t.green[v] = t.blue[v] = out;
    }
    return t;
}

ColorTools::ChannelTables channelTables(const ColorAdjustParams &params,
                                        const ColorTools::ChannelTables &equalize)
{
    const int contrast = std::clamp(params.contrast, -100, 99);
    const double factor = contrast <= 0 ? (100.0 + contrast) / 100.0 : 100.0 / (100.0 - contrast);
    const double shift = std::clamp(params.brightness, -100, 100) * 255.0 / 100.0;
    ColorTools::ChannelTables t;
    const auto fill = [&](std::array<quint8, 256> &table, const std::array<quint8, 256> &eq,
                          int offset) {
        for (int v = 0; v < 256; ++v) {
            const double in = params.equalize ? eq[v] : v;
            const double out =
                (in - 127.5) * factor + 127.5 + shift + std::clamp(offset, -255, 255);
            table[v] = quint8(std::clamp(std::lround(out), 0L, 255L));
        }
    };
    fill(t.red, equalize.red, params.red);
    fill(t.green, equalize.green, params.green);
    fill(t.blue, equalize.blue, params.blue);
    return t;
}

void applyToLine(quint32 *line, int count, const ColorAdjustParams &params,
                 const ColorTools::ChannelTables &tables)
{
    ColorTools::applyTablesToLine(line, count, tables);
    if (params.hslNeutral())
        return;
    for (int i = 0; i < count; ++i)
        line[i] = shiftHsl(line[i], params);
}

void apply(QImage &image, const ColorAdjustParams &params,
           const ColorTools::ChannelTables &equalize)
{
    if (params.isNeutral() || image.isNull())
        return;
    ColorTools::ensureRgb32(image);
    const ColorTools::ChannelTables tables = channelTables(params, equalize);
    const bool tablesNeeded = !tables.isIdentity();
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        if (tablesNeeded)
            ColorTools::applyTablesToLine(line, w, tables);
        if (!params.hslNeutral())
            for (int x = 0; x < w; ++x)
                line[x] = shiftHsl(line[x], params);
    }
}

} // namespace ColorAdjust
