// TData's crop and sheet operations on the photo view.

#include "app/tdata.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetimageops.h"
#include "template/templatelayer.h"

namespace {

QString outOfMemoryText(qint64 width, qint64 height)
{
    return QStringLiteral("Für ein Bild mit %1 x %2 Pixeln reicht der Arbeitsspeicher nicht "
                          "aus. Die Passbilder konnten nicht erstellt werden.")
        .arg(width)
        .arg(height);
}

// Only a null result means failure; the size is for the message.
QImage checked(QImage image, qint64 width, qint64 height)
{
    if (image.isNull())
        throw PortrikaError(outOfMemoryText(width, height));
    return image;
}

// Repainting stays suspended until the scope ends, also on errors.
class UpdateLock
{
public:
    explicit UpdateLock(LayerStack &view) : m_view(view) { m_view.LockUpdate(); }
    ~UpdateLock() { m_view.UnlockUpdate(); }
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;

private:
    LayerStack &m_view;
};

// Records the undo step, then replaces the photo.
void applyImageOperation(LayerStack &view, QImage result)
{
    view.beginImageOperation();
    view.setPhotoImage(std::move(result));
}

} // namespace

bool TData::CropImage(LayerStack &view, int tileIndex)
{
    // Without an overlay there is no section to cut; cutting the whole photo
    // would store a rectangle under a template that was never placed.
    if (view.LayersCount() < 2) {
        dialogs().message(noTemplateMessage());
        return false;
    }
    if (CurrentMaskWidth <= 0)
        throw PortrikaError(invalidMaskWidthMessage(MaskName));

    view.setLayersCurrent(1);
    const Layer &overlay = view.layer(1);
    const TLayerPos p{overlay.PosX(), overlay.PosY(), overlay.Width(), overlay.Height()};
    view.setLayersCurrent(0);

    const QImage photo = view.photo();
    // The stored rectangle is keyed by the size before the cut.
    SaveLayerPosToIni(layerPosSection(MaskName, photo.size()), p);

    applyImageOperation(view,
                        checked(SheetOps::cropInclusive(photo, p.PosX, p.PosY, p.Width, p.Height),
                                qint64(p.Width) + 1, qint64(p.Height) + 1));
    if (view.LayersCount() > 1)
        view.LayersRemove(1);
    view.setLayersCurrent(0);

    TileImage(view, tileIndex);
    view.Update();
    return true;
}

void TData::TileImage(LayerStack &view, int tileIndex)
{
    view.setLayersCurrent(0);
    const int cutWidth = view.photo().width();
    const std::optional<int> dpi = SheetOps::printDpi(cutWidth, CurrentMaskWidth);
    if (!dpi) {
        if (CurrentMaskWidth <= 0)
            throw PortrikaError(invalidMaskWidthMessage(MaskName));
        throw PortrikaError(QStringLiteral("Für ein %1 Pixel breites Bild und die Schablone "
                                           "\"%2\" lässt sich keine Druckauflösung berechnen.")
                                .arg(cutWidth)
                                .arg(MaskName));
    }
    view.params().DpiX = *dpi;
    view.params().DpiY = *dpi;

    const int gap = Framesize;
    if (SheetOps::tileBorderApplies(tileIndex, gap)) {
        const QImage cut = view.photo();
        applyImageOperation(view, checked(SheetOps::addGapBorder(cut, gap),
                                          qint64(cut.width()) + gap, qint64(cut.height()) + gap));
        view.Update();
    }

    if (settings.ImageAutoSave && ArchiveTileImage)
        ArchiveTileImage(view);

    if (settings.RotateBeforeTileImg) {
        const QImage single = view.photo();
        applyImageOperation(
            view, checked(SheetOps::rotateQuarterLeft(single), single.height(), single.width()));
    }

    const std::optional<SheetOps::TileGrid> grid = SheetOps::tileGridForIndex(tileIndex);
    // One cell is the image itself; copying it would only cost memory.
    if (!grid || (grid->columns == 1 && grid->rows == 1))
        return;
    UpdateLock lock(view);
    const QImage cell = view.photo();
    applyImageOperation(view, checked(SheetOps::MakeTile(cell, grid->columns, grid->rows),
                                      qint64(cell.width()) * grid->columns,
                                      qint64(cell.height()) * grid->rows));
}
