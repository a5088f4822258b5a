#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

// Turning by any angle, and the sizes the rotation window works with.
// Angles are degrees; a positive angle turns the picture to the left
// (counter-clockwise on screen).

// The preview of the rotation window: 300 px on the longer side, the other
// side scaled with integer division (4000 x 3000 -> 300 x 225, 1000 x 333 ->
// 300 x 99). A side that would come out as 0 is 1, so a very narrow photo
// still has a preview. Empty for an empty size.
[[nodiscard]] QSize rotatePreviewSize(QSize photo);

// The bounding box of a W x H picture turned by `angle`:
// round((W - 1)|cos a| + (H - 1)|sin a| + 1) x round((W - 1)|sin a| + (H - 1)|cos a| + 1).
[[nodiscard]] QSize rotatedCanvasSize(QSize source, double angle);

// Turns onto the bounding-box canvas. Multiples of 90 degrees move pixels
// exactly (see rotateQuarterTurns); any other angle samples each result
// pixel bicubically (Keys kernel, a = -0.5) at the source point the inverse
// turn about the two canvases' centres gives. Result pixels whose point
// lies outside the source's pixel area take `background`. Result:
// Format_RGB32 (Format_ARGB32 for a source with alpha), source resolution kept;
// null when it cannot be allocated.
[[nodiscard]] QImage rotateBicubic(const QImage &source, double angle,
                                   QRgb background = qRgb(255, 255, 255));
