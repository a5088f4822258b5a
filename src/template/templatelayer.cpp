// The template overlay in the photo view and its stored rectangles.
#include "template/templatelayer.h"

#include "app/tdata.h"
#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "template/maskrender.h"
#include "template/tmask.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace {
const QString kPosX = QStringLiteral("PosX");
const QString kPosY = QStringLiteral("PosY");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
constexpr int kOverlayTransparency = 60; // of 255: the photo stays clearly visible
} // namespace

QString layerPosSection(const QString &maskName, QSize photoSize)
{
    return QStringLiteral("%1 %2x%3")
        .arg(maskName, QString::number(photoSize.width()), QString::number(photoSize.height()));
}

double roundHalfEven(double value)
{
    const double r = std::round(value); // halves away from zero
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return r;
}

void TData::DrawMask(LayerStack &view)
{
    if (view.LayersCount() > 1)
        view.LayersRemove(1);
    view.setLayersCurrent(0);
    const QSize startSize = view.layer(0).bitmap.size();

    MaskOverlay overlay = renderMaskOverlay(aMask, startSize);
    if (overlay.image.isNull()) {
        // No photo and no frame: still an overlay, but an invisible one.
        overlay.image = QImage(1, 1, QImage::Format_ARGB32);
        overlay.image.fill(Qt::transparent);
    }
    // A template without a frame has no physical size: the previous
    // template's frame must not give this overlay its print resolution.
    CurrentMaskWidth = overlay.hasFrame ? overlay.frameSize.width() : 0;
    CurrentMaskHeight = overlay.hasFrame ? overlay.frameSize.height() : 0;

    view.LockUpdate();
    const int index = view.LayersAdd(overlay.image);
    Layer &l = view.layer(index);
    l.Selectable = true;
    l.Visible = true;
    l.VisibleBox = true;
    l.Transparency = kOverlayTransparency;
    view.setLayersDrawBox(true);
    view.Update();
    view.UnlockUpdate();
}

void TData::LoadLayer(LayerStack &view)
{
    if (view.LayersCount() < 2)
        return;
    const TLayerPos p = ReadLayerPosFromIni(layerPosSection(MaskName, view.layer(0).bitmap.size()));
    Layer &l = view.layer(1);
    l.posX = p.PosX;
    l.posY = p.PosY;
    // The stored height only gates the size: the height always follows the
    // template's proportions. A template without a valid frame has no
    // proportions, so it keeps its own size.
    if (p.Width > 0 && p.Height > 0 && CurrentMaskWidth > 0 && CurrentMaskHeight > 0) {
        const double h =
            roundHalfEven(double(p.Width) / double(CurrentMaskWidth) * double(CurrentMaskHeight));
        if (h >= 1 && h <= double(std::numeric_limits<qint32>::max())) {
            l.width = p.Width;
            l.height = h;
        }
    }
    view.Update();
}

TLayerPos TData::ReadLayerPosFromIni(const QString &section) const
{
    const IniFile ini(pkxIniPath());
    TLayerPos p;
    p.PosX = ini.readInteger(section, kPosX, 0);
    p.PosY = ini.readInteger(section, kPosY, 0);
    p.Width = ini.readInteger(section, kWidth, 0);
    p.Height = ini.readInteger(section, kHeight, 0);
    return p;
}

void TData::SaveLayerPosToIni(const QString &section, const TLayerPos &p)
{
    IniFile ini(pkxIniPath());
    ini.setAutoSave(false); // one file replacement for all four keys
    ini.writeInteger(section, kPosX, p.PosX);
    ini.writeInteger(section, kPosY, p.PosY);
    ini.writeInteger(section, kWidth, p.Width);
    ini.writeInteger(section, kHeight, p.Height);
    if (!ini.save())
        dialogs().warning(
            QStringLiteral("Die Position konnte nicht in \"%1\" gespeichert werden.\n%2")
                .arg(QDir::toNativeSeparators(pkxIniPath()), ini.errorString()));
}

void clampLayerAfterMove(LayerStack &view, int layer)
{
    if (layer < 0 || layer >= view.LayersCount())
        return;
    const QSize photo = view.layer(0).bitmap.size();
    Layer &l = view.layer(layer);
    if (l.PosX() < 0)
        l.posX = 0;
    if (l.PosY() < 0)
        l.posY = 0;
    if (l.PosX() + l.Width() > photo.width())
        l.posX = photo.width() - l.Width();
    if (l.PosY() + l.Height() > photo.height())
        l.posY = photo.height() - l.Height();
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
