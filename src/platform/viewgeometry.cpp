#include "viewgeometry.h"

#include <algorithm>
#include <cmath>

namespace ViewGeometry {

double fitScale(QSizeF image, QSizeF area, bool shrink, bool stretch)
{
    if (image.width() <= 0 || image.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return 1.0;
    const double s = std::min(area.width() / image.width(), area.height() / image.height());
    if ((s < 1.0 && shrink) || (s > 1.0 && stretch))
        return s;
    return 1.0;
}

QSize scaledSize(QSize image, double scale)
{
    return QSize(std::max(1, int(std::lround(image.width() * scale))),
                 std::max(1, int(std::lround(image.height() * scale))));
}

static double clampAxis(double image, double scale, double view, double origin)
{
    const double shown = image * scale;
    if (shown <= view)
        return -std::floor((view - shown) / 2.0) / scale;
    return std::clamp(origin, 0.0, image - view / scale);
}

QPointF clampOrigin(QSizeF image, double scale, QSizeF view, QPointF origin)
{
    if (scale <= 0)
        return origin;
    return QPointF(clampAxis(image.width(), scale, view.width(), origin.x()),
                   clampAxis(image.height(), scale, view.height(), origin.y()));
}

QPointF bitmapToScreen(QPointF bitmap, QPointF origin, double scale)
{
    return (bitmap - origin) * scale;
}

QPointF screenToBitmap(QPointF screen, QPointF origin, double scale)
{
    return screen / scale + origin;
}

QRectF bitmapToScreen(const QRectF &bitmap, QPointF origin, double scale)
{
    return QRectF(bitmapToScreen(bitmap.topLeft(), origin, scale), bitmap.size() * scale);
}

Grip hitTest(const QRectF &rect, QPointF p, double tolerance)
{
    const auto atGrip = [&](double x, double y) {
        return std::abs(p.x() - x) <= tolerance && std::abs(p.y() - y) <= tolerance;
    };
    const double l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();
    const double cx = rect.center().x(), cy = rect.center().y();
    if (atGrip(l, t))
        return Grip::TopLeft;
    if (atGrip(r, t))
        return Grip::TopRight;
    if (atGrip(r, b))
        return Grip::BottomRight;
    if (atGrip(l, b))
        return Grip::BottomLeft;
    if (atGrip(cx, t))
        return Grip::Top;
    if (atGrip(r, cy))
        return Grip::Right;
    if (atGrip(cx, b))
        return Grip::Bottom;
    if (atGrip(l, cy))
        return Grip::Left;
    if (p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b)
        return Grip::Body;
    return Grip::None;
}

QRectF resizeRect(const QRectF &start, Grip grip, QPointF delta, bool keepRatio, double minSize)
{
    if (grip == Grip::None)
        return start;
    if (grip == Grip::Body)
        return start.translated(delta);

    const bool left = grip == Grip::TopLeft || grip == Grip::Left || grip == Grip::BottomLeft;
    const bool right = grip == Grip::TopRight || grip == Grip::Right || grip == Grip::BottomRight;
    const bool top = grip == Grip::TopLeft || grip == Grip::Top || grip == Grip::TopRight;
    const bool bottom =
        grip == Grip::BottomLeft || grip == Grip::Bottom || grip == Grip::BottomRight;

    const double x0 = start.left(), x1 = start.right(), y0 = start.top(), y1 = start.bottom();
    double w = start.width(), h = start.height();
    if (left)
        w = x1 - (x0 + delta.x());
    else if (right)
        w = (x1 + delta.x()) - x0;
    if (top)
        h = y1 - (y0 + delta.y());
    else if (bottom)
        h = (y1 + delta.y()) - y0;
    w = std::max(w, minSize);
    h = std::max(h, minSize);

    const bool horizontal = left || right;
    const bool vertical = top || bottom;
    if (keepRatio && start.width() > 0 && start.height() > 0) {
        const double ratio = start.width() / start.height();
        if (horizontal && vertical) {
            const double dw = std::abs(w / start.width() - 1.0);
            const double dh = std::abs(h / start.height() - 1.0);
            if (dw >= dh)
                h = w / ratio;
            else
                w = h * ratio;
        } else if (horizontal) {
            h = w / ratio;
        } else {
            w = h * ratio;
        }
        if (w < minSize) {
            w = minSize;
            h = w / ratio;
        }
        if (h < minSize) {
            h = minSize;
            w = h * ratio;
        }
    }

    double x = x0, y = y0;
    if (left)
        x = x1 - w;
    else if (!right)
        x = start.center().x() - w / 2.0; // only changed through the ratio
    if (top)
        y = y1 - h;
    else if (!bottom)
        y = start.center().y() - h / 2.0;
    return QRectF(x, y, w, h);
}

} // namespace ViewGeometry
