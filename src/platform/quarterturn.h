#pragma once

#include <QImage>

// Turns by a multiple of 90 degrees without interpolation; a positive angle
// turns to the left (counter-clockwise). With W x H the source size:
//   +90: result (x, y) = source (W - 1 - y, x), size H x W
//   -90: result (x, y) = source (y, H - 1 - x), size H x W
// Angles that are no multiple of 90 return a null image.
[[nodiscard]] QImage rotateQuarterTurns(const QImage &source, int angle);
