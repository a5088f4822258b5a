#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// Geometry of the photo view. Positions and sizes are in photo (layer 0)
// pixels unless a name says screen; the scale is screen pixels per photo
// pixel. The view maps to the screen only to paint and to hit-test.
namespace ViewGeometry {

// Screen pixels kept free on each side of a fitted image so its shadow shows.
inline constexpr int FitMargin = 8;

// Part of a layer under the mouse: one of the eight resize grips, the body,
// or nothing.
enum class Grip {
    None,
    Body,
    TopLeft,
    Top,
    TopRight,
    Right,
    BottomRight,
    Bottom,
    BottomLeft,
    Left
};

// Scale at which `image` fits into `area` (both in screen pixels at scale 1).
// A larger image is reduced only with `shrink`, a smaller one enlarged only
// with `stretch`; otherwise the scale is 1. An empty image or area gives 1.
[[nodiscard]] double fitScale(QSizeF image, QSizeF area, bool shrink, bool stretch);

// Size in screen pixels of the image shown at `scale`, rounded to nearest, at least 1.
[[nodiscard]] QSize scaledSize(QSize image, double scale);

// The photo pixel at the view's top-left corner. On an axis where the scaled
// image is narrower than the view it is centred (on a whole screen pixel);
// otherwise `origin` is clamped so that the image covers the view.
[[nodiscard]] QPointF clampOrigin(QSizeF image, double scale, QSizeF view, QPointF origin);

[[nodiscard]] QPointF bitmapToScreen(QPointF bitmap, QPointF origin, double scale);
[[nodiscard]] QPointF screenToBitmap(QPointF screen, QPointF origin, double scale);
[[nodiscard]] QRectF bitmapToScreen(const QRectF &bitmap, QPointF origin, double scale);

// What of `rect` lies under `p`. A grip is hit within `tolerance` of a corner
// or an edge's midpoint (corners first); the body is the rest of the rectangle.
[[nodiscard]] Grip hitTest(const QRectF &rect, QPointF p, double tolerance);

// `start` after dragging `grip` by `delta`. The edges opposite the grip stay;
// neither side gets smaller than `minSize`, and the rectangle never flips.
// With `keepRatio` the width-to-height ratio of `start` is kept: a corner
// follows the axis that moved more, an edge grip changes the other side
// symmetrically about its centre. Grip::Body moves the rectangle.
[[nodiscard]] QRectF resizeRect(const QRectF &start, Grip grip, QPointF delta, bool keepRatio,
                                double minSize);

} // namespace ViewGeometry
