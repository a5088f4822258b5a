#pragma once

#include <QImage>

// Pictures whose pixels name themselves, so a test can tell where a pixel
// of a result came from.
namespace ImageFixtures {

inline constexpr QRgb kWhite = 0xFFFFFFFF;

// Every pixel names its own position: x in bits 12..23, y in bits 0..11.
inline QRgb code(int x, int y) { return 0xFF000000u | (quint32(x) << 12) | quint32(y); }

inline QImage coordImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *p = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            p[x] = code(x, y);
    }
    return img;
}

} // namespace ImageFixtures
