#pragma once

#include <QImage>

// Bicubic resampling (Keys kernel, a = -0.5) to an exact pixel size, aspect
// ratio not kept. When shrinking, the kernel is widened by the scale factor
// so every source pixel contributes. Result: Format_RGB32; the resolution
// (dots per metre) of the source is kept.
[[nodiscard]] QImage resampleBicubic(const QImage &source, int width, int height);
