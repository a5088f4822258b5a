#include "face/boxreduce.h"

#include <algorithm>
#include <vector>

QImage boxReduce(const QImage &photo, int factor)
{
    if (photo.isNull() || factor < 1)
        return {};
    const bool is32 =
        photo.format() == QImage::Format_RGB32 || photo.format() == QImage::Format_ARGB32;
    const QImage src = is32 ? photo : photo.convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return {};
    if (factor == 1)
        return src;
    const int ow = src.width() / factor;
    const int oh = src.height() / factor;
    if (ow < 1 || oh < 1)
        return {};
    QImage out(ow, oh, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const quint32 n = quint32(factor * factor);
    std::vector<quint32> acc(size_t(ow) * 3);
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const auto *p = reinterpret_cast<const quint32 *>(src.constScanLine(oy * factor + k));
            quint32 *a = acc.data();
            for (int ox = 0; ox < ow; ++ox, a += 3) {
                quint32 r = 0, g = 0, b = 0;
                for (int j = 0; j < factor; ++j, ++p) {
                    const quint32 v = *p;
                    r += (v >> 16) & 0xFF;
                    g += (v >> 8) & 0xFF;
                    b += v & 0xFF;
                }
                a[0] += r;
                a[1] += g;
                a[2] += b;
            }
        }
        auto *d = reinterpret_cast<quint32 *>(out.scanLine(oy));
        const quint32 *a = acc.data();
        for (int ox = 0; ox < ow; ++ox, a += 3)
            d[ox] = 0xFF000000u | (((a[0] + n / 2) / n) << 16) | (((a[1] + n / 2) / n) << 8) |
                    ((a[2] + n / 2) / n);
    }
    return out;
}

QImage lumaOf(const QImage &rgb32)
{
    if (rgb32.isNull())
        return {};
    const QImage src =
        rgb32.format() == QImage::Format_RGB32 || rgb32.format() == QImage::Format_ARGB32
            ? rgb32
            : rgb32.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    for (int y = 0; y < src.height(); ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(src.constScanLine(y));
        uchar *o = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            const quint32 v = p[x];
            o[x] =
                uchar((77 * ((v >> 16) & 0xFF) + 150 * ((v >> 8) & 0xFF) + 29 * (v & 0xFF)) >> 8);
        }
    }
    return out;
}
