#include "corrections/correctionservice.h"

#include "corrections/colortools.h"
#include "corrections/freerotation.h"
#include "corrections/rotation.h"
#include "platform/layerstack.h"

#include <utility>

void CorrectionService::rotateQuarter(LayerStack &view, int angle, bool isCrop) const
{
    if (angle % 90 != 0)
        return;
    view.SaveUndo();
    view.setLayersCurrent(0);
    if (!view.isEmpty()) {
        QImage turned = rotateQuarterTurns(view.photo(), angle);
        if (!turned.isNull())
            view.setPhotoImage(std::move(turned));
    }
    if (!isCrop && view.LayersCount() > 1)
        view.setLayersCurrent(1);
}

bool CorrectionService::rotatePhoto(LayerStack &view, double angle) const
{
    if (view.isEmpty())
        return false;
    QImage turned = rotateBicubic(view.photo(), angle);
    if (turned.isNull())
        return false;
    view.setPhotoImage(std::move(turned));
    return true;
}

void CorrectionService::autoWhiteBalance(LayerStack &view) const
{
    if (view.isEmpty())
        return;
    view.SaveUndo();
    QImage img = view.photo();
    ColorTools::WhiteBalance_AutoWhite(img);
    view.setPhotoImage(std::move(img));
}

bool CorrectionService::whitePointAt(LayerStack &view, QPoint pos) const
{
    if (view.isEmpty() || !view.photo().rect().contains(pos))
        return false;
    view.SaveUndo();
    view.setLayersCurrent(0);
    QImage img = view.photo();
    ColorTools::WhiteBalance_WhiteAt(img, pos.x(), pos.y());
    view.setPhotoImage(std::move(img));
    return true;
}

void CorrectionService::blackWhite(LayerStack &view) const
{
    view.setLayersCurrent(0);
    if (view.isEmpty())
        return;
    view.SaveUndo();
    view.beginImageOperation();
    QImage img = view.photo();
    ColorTools::ConvertToGray(img);
    view.setPhotoImage(std::move(img));
}

void CorrectionService::colorAdjust(LayerStack &view, const ColorAdjustParams &params,
                                    const ColorTools::ChannelTables &equalize) const
{
    if (view.isEmpty() || params.isNeutral())
        return;
    view.SaveUndo();
    QImage img = view.photo();
    ColorAdjust::apply(img, params, equalize);
    view.setPhotoImage(std::move(img));
}
