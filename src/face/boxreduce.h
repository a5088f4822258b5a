#pragma once

#include <QImage>

// The photo reduced by a whole factor, every pixel the mean of a
// factor x factor block (a box filter: sensor noise averages out). Pixel i of
// the result covers photo pixels [i * factor, (i + 1) * factor); a remainder
// at the right and bottom edges is left out. Format_RGB32; factor 1 gives the
// photo itself as RGB32. Null for a null photo or a factor below 1.
[[nodiscard]] QImage boxReduce(const QImage &photo, int factor);

// The reduced copy's luma (ITU-R BT.601 weights), Format_Grayscale8.
[[nodiscard]] QImage lumaOf(const QImage &rgb32);
