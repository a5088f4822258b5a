#pragma once

#include "template/tmask.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

// The overlay bitmap of a template, drawn the way the Windows graphics
// interface draws Rectangle and Ellipse: right and bottom edges of a box are
// excluded, the outline is a solid pen of BrushColor and PenWidth, the inside
// takes the brush (solid, none, or one of the 8 x 8 hatches, which paint only
// their lines). Template units are overlay pixels.
struct MaskOverlay
{
    QImage image; // Format_ARGB32; white pixels have alpha 0, all others 255
    bool hasFrame = false;
    QSize frameSize; // X1 - X2 by Y1 - Y2 of element 0 when hasFrame
};

// startSize is the bitmap the overlay starts with (the photo's size): element
// 0 is drawn on it before the bitmap becomes the frame's size, so only its
// top-left part survives. Areas no element paints stay white. Without
// elements the result is a transparent bitmap of startSize.
[[nodiscard]] MaskOverlay renderMaskOverlay(const std::vector<TMask> &mask, QSize startSize);

// The frame of a template's elements (X1 - X2 by Y1 - Y2 of element 0, in
// template units) when element 0 is a usable frame; 0 x 0 otherwise. The
// overlay renderMaskOverlay draws has this size.
[[nodiscard]] QSize maskFrameSize(const std::vector<TMask> &mask);

// Brush styles, the low byte of TMask::BrushStyle.
enum MaskBrushStyle {
    bsSolid = 0,
    bsClear = 1,
    bsHorizontal = 2,
    bsVertical = 3,
    bsFDiagonal = 4,
    bsBDiagonal = 5,
    bsCross = 6,
    bsDiagCross = 7
};

// 0xAARRGGBB of a template colour (red in the lowest byte, high byte ignored).
[[nodiscard]] constexpr quint32 maskColorToArgb(quint32 c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
