// The template overlay in the photo view and its stored rectangles.
#include "template/templatelayer.h"

#include "platform/layerstack.h"

void clampLayerAfterMove(LayerStack &view, int layer)
{
    if (layer < 0 || layer >= view.LayersCount())
        return;
    const QSize photo = view.layer(0).bitmap.size();
    Layer &l = view.layer(layer);
    if (l.PosX() < 0)
        l.geometry.moveLeft(0);
    if (l.PosY() < 0)
        l.geometry.moveTop(0);
    if (l.PosX() + l.Width() > photo.width())
        l.geometry.moveLeft(photo.width() - l.Width());
    if (l.PosY() + l.Height() > photo.height())
        l.geometry.moveTop(photo.height() - l.Height());
    view.Update();
}

bool ShowTemplateLayer(LayerStack &view, bool value)
{
    if (view.LayersCount() < 2)
        return false;
    Layer &l = view.layer(1);
    l.Visible = value;
    l.VisibleBox = value;
    view.setLayersCurrent(value ? 1 : 0);
    view.Update();
    return true;
}
