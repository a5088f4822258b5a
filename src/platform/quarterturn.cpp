#include "platform/quarterturn.h"

#include "platform/imagebuffer.h"

#include <algorithm>

namespace {

// Tiles keep both the read and the write side inside the cache.
constexpr int kTile = 64;

// One quarter turn of a 32-bit image; left = +90.
QImage quarterTurn(const QImage &src, bool left)
{
    const int w = src.width(), h = src.height();
    QImage dst = ImageBuffer::allocate(h, w, src.format());
    if (dst.isNull())
        return dst;
    dst.setDotsPerMeterX(src.dotsPerMeterY());
    dst.setDotsPerMeterY(src.dotsPerMeterX());
    const auto *sbits = src.constBits();
    auto *dbits = dst.bits();
    const qsizetype sbpl = src.bytesPerLine(), dbpl = dst.bytesPerLine();
    for (int ty = 0; ty < h; ty += kTile) {
        const int yEnd = std::min(h, ty + kTile);
        for (int tx = 0; tx < w; tx += kTile) {
            const int xEnd = std::min(w, tx + kTile);
            for (int sy = ty; sy < yEnd; ++sy) {
                const auto *s = reinterpret_cast<const quint32 *>(sbits + sy * sbpl);
                for (int sx = tx; sx < xEnd; ++sx) {
                    // left:  source (sx, sy) lands at (sy, W - 1 - sx)
                    // right: source (sx, sy) lands at (H - 1 - sy, sx)
                    const int dx = left ? sy : h - 1 - sy;
                    const int dy = left ? w - 1 - sx : sx;
                    reinterpret_cast<quint32 *>(dbits + dy * dbpl)[dx] = s[sx];
                }
            }
        }
    }
    return dst;
}

} // namespace

QImage rotateQuarterTurns(const QImage &source, int angle)
{
    if (angle % 90 != 0)
        return QImage();
    const int quarters = ((angle / 90) % 4 + 4) % 4; // left quarter turns
    if (source.isNull() || quarters == 0)
        return source;
    QImage src = source;
    if (src.depth() != 32)
        src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32
                                                        : QImage::Format_RGB32);
    if (quarters == 1)
        return quarterTurn(src, true);
    if (quarters == 3)
        return quarterTurn(src, false);
    // A half turn is both mirrors at once: one pass, no image in between.
    return src.mirrored(true, true);
}
