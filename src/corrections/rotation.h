#pragma once

#include <QImage>

class LayerStack;

// Turns by a multiple of 90 degrees without interpolation; a positive angle
// turns to the left (counter-clockwise). With W x H the source size:
//   +90: result (x, y) = source (W - 1 - y, x), size H x W
//   -90: result (x, y) = source (y, H - 1 - x), size H x W
// Angles that are no multiple of 90 return a null image.
[[nodiscard]] QImage rotateQuarterTurns(const QImage &source, int angle);

// The template picker's turn: turns the view's current layer by `angle`
// (a multiple of 90). Turning the photo records an undo step first (when
// the view records them). The caller fits the view afterwards.
void SchabloneFmRotateImage(LayerStack &view, int angle);
