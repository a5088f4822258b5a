#include "corrections/rotation.h"

#include "platform/layerstack.h"

#include <algorithm>
#include <utility>

void SchabloneFmRotateImage(LayerStack &view, int angle)
{
    if (angle % 90 != 0)
        return;
    const int index = view.LayersCurrent();
    Layer &l = view.layer(index);
    if (l.bitmap.isNull())
        return;
    QImage turned = rotateQuarterTurns(l.bitmap, angle);
    if (turned.isNull())
        return;
    if (index == 0) {
        view.beginImageOperation();
        view.setPhotoImage(std::move(turned));
        return;
    }
    // Another layer turns in place about its box; its displayed size swaps
    // on a quarter turn.
    const bool swap = (angle / 90) % 2 != 0;
    l.bitmap = std::move(turned);
    if (swap)
        l.geometry.setSize(l.geometry.size().transposed());
    view.Update();
}
