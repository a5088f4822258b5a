#include "windowplacement.h"

#include <algorithm>

namespace WindowPlacement {

QMargins frameMargins(const QRect &outer, const QRect &inner)
{
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

QSize innerSizeForOuter(QSize storedOuter, const QMargins &frame, const QRect &available)
{
    QSize outer = storedOuter;
    if (available.isValid())
        outer = outer.boundedTo(available.size());
    const int w = outer.width() - frame.left() - frame.right();
    const int h = outer.height() - frame.top() - frame.bottom();
    return QSize(std::max(1, w), std::max(1, h));
}

QRect centredOuter(QSize outer, const QRect &available)
{
    // Integer halves rounded down, as a centred form is placed.
    const int left =
        std::max(available.left(), available.left() + (available.width() - outer.width()) / 2);
    const int top =
        std::max(available.top(), available.top() + (available.height() - outer.height()) / 2);
    return QRect(QPoint(left, top), outer);
}

} // namespace WindowPlacement
