// The crop and the sheet on the photo view.
#include "sheet/sheetbuilder.h"

#include "platform/dialogservice.h"
#include "platform/imagebuffer.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/quarterturn.h"
#include "settings/settingsmodel.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetimageops.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"

#include <utility>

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

QString sheetTooLargeText(qint64 width, qint64 height)
{
    return QStringLiteral("Der Bogen mit den Passbildern würde %1 x %2 Pixel groß und kann nicht "
                          "erstellt werden. Bitte verkleinern Sie die Schablone auf dem Bild oder "
                          "wählen Sie eine kleinere Anzahl.")
        .arg(width)
        .arg(height);
}

QString archiveFailedText(const QString &reason)
{
    return reason + QStringLiteral("\n\nDie Passbilder werden trotzdem erstellt.");
}

// What the tiling makes of a cut of cutWidth x cutHeight px.
struct SheetPlan
{
    int gap = 0; // white px added around the cut
    bool turn = false;
    SheetOps::TileGrid grid; // 1 x 1 when the index has no grid
    qint64 width = 0;
    qint64 height = 0;
};

SheetPlan planSheet(const SettingsModel &settings, qint64 cutWidth, qint64 cutHeight, int tileIndex)
{
    SheetPlan plan;
    plan.gap =
        SheetOps::tileBorderApplies(tileIndex, settings.framesize()) ? settings.framesize() : 0;
    plan.turn = settings.values().RotateBeforeTileImg;
    if (const auto grid = SheetOps::tileGridForIndex(tileIndex))
        plan.grid = *grid;
    qint64 cellW = cutWidth + plan.gap;
    qint64 cellH = cutHeight + plan.gap;
    if (plan.turn)
        std::swap(cellW, cellH);
    plan.width = cellW * plan.grid.columns;
    plan.height = cellH * plan.grid.rows;
    return plan;
}

// Tiles the section of `photo` that starts at (x, y) and is cutWidth x
// cutHeight px (white outside the photo) into the view's sheet. Without the
// archive step and the print turn no single photo is ever needed, so the
// sheet is built from the photo in one pass and one undo step; otherwise
// cut and border, archive, turn and grid are steps of their own.
//
// request: the grid, photo first, rows and the archive step. rowsOut: set
// when the sheet may be described there as rows; the view keeps the photo
// then, and only the turned single photo is made in memory.
void tileSection(const SheetBuilder &builder, LayerStack &view, QImage photo, int x, int y,
                 qint64 cutWidth, qint64 cutHeight, const CropRequest &request,
                 std::optional<SheetOps::SheetRows> *rowsOut)
{
    const SheetPlan plan = planSheet(builder.settings(), cutWidth, cutHeight, request.tileIndex);
    if (!SheetOps::sheetSizeAllowed(plan.width, plan.height))
        throw PortrikaError(sheetTooLargeText(plan.width, plan.height));

    const std::optional<int> dpi =
        SheetOps::printDpi(int(cutWidth), builder.templates().frameSize().width());
    if (!dpi) {
        if (builder.templates().frameSize().width() <= 0)
            throw PortrikaError(invalidMaskWidthMessage(builder.templates().maskName()));
        throw PortrikaError(QStringLiteral("Für ein %1 Pixel breites Bild und die Schablone "
                                           "\"%2\" lässt sich keine Druckauflösung berechnen.")
                                .arg(cutWidth)
                                .arg(builder.templates().maskName()));
    }
    view.params().DpiX = *dpi;
    view.params().DpiY = *dpi;

    const bool wholePhoto =
        x == 0 && y == 0 && cutWidth == photo.width() && cutHeight == photo.height();
    const bool oneCell = plan.grid.columns == 1 && plan.grid.rows == 1;
    const bool archive = builder.settings().values().ImageAutoSave && request.archiveStep;

    if (rowsOut && !archive) {
        if (!plan.turn) {
            rowsOut->emplace(photo, x, y, cutWidth, cutHeight, plan.gap, plan.grid.columns,
                             plan.grid.rows);
        } else {
            // The same steps as below: bordered single photo, turned, tiled.
            const QImage single =
                checked(SheetOps::buildSheet(photo, x, y, cutWidth, cutHeight, plan.gap, 1, 1),
                        cutWidth + plan.gap, cutHeight + plan.gap);
            const QImage turned =
                checked(rotateQuarterTurns(single, 90), single.height(), single.width());
            rowsOut->emplace(turned, 0, 0, turned.width(), turned.height(), 0, plan.grid.columns,
                             plan.grid.rows);
        }
        if (!(*rowsOut)->isValid())
            throw PortrikaError(outOfMemoryText(plan.width, plan.height));
        return;
    }

    if (!archive && !plan.turn) {
        if (wholePhoto && plan.gap == 0 && oneCell)
            return; // the sheet is the photo itself
        UpdateLock lock(view);
        if (request.photoGoesFirst && !oneCell) {
            // The bordered cut is small; once the view holds it, neither the
            // view nor the undo history holds the photo. Its pages would
            // otherwise stay as the spare for the next photo, beside the sheet.
            const QImage cell =
                checked(SheetOps::buildSheet(photo, x, y, cutWidth, cutHeight, plan.gap, 1, 1),
                        cutWidth + plan.gap, cutHeight + plan.gap);
            photo = QImage();
            view.ClearAllUndo();
            view.setPhotoImage(cell);
            ImageBuffer::releaseSpare(ImageBuffer::Pool::Photo);
            view.setPhotoImage(checked(SheetOps::MakeTile(cell, plan.grid.columns, plan.grid.rows),
                                       plan.width, plan.height));
            return;
        }
        applyImageOperation(view,
                            checked(SheetOps::buildSheet(photo, x, y, cutWidth, cutHeight, plan.gap,
                                                         plan.grid.columns, plan.grid.rows),
                                    plan.width, plan.height));
        return;
    }

    if (!wholePhoto || plan.gap > 0) {
        applyImageOperation(
            view, checked(SheetOps::buildSheet(photo, x, y, cutWidth, cutHeight, plan.gap, 1, 1),
                          cutWidth + plan.gap, cutHeight + plan.gap));
        view.Update();
    }

    if (archive) {
        // Archiving is a step beside the sheet, not a condition for it: when
        // it fails the user hears why, and the sheet, its print and its save
        // go on as with the archive switched off.
        try {
            request.archiveStep(view);
        } catch (const PortrikaError &e) {
            builder.dialogs().errorWithDetails(archiveFailedText(e.message()), e.details());
        }
    }

    if (plan.turn) {
        const QImage single = view.photo();
        applyImageOperation(
            view, checked(rotateQuarterTurns(single, 90), single.height(), single.width()));
    }

    // One cell is the image itself; copying it would only cost memory.
    if (oneCell)
        return;
    UpdateLock lock(view);
    const QImage cell = view.photo();
    applyImageOperation(view, checked(SheetOps::MakeTile(cell, plan.grid.columns, plan.grid.rows),
                                      plan.width, plan.height));
}

} // namespace

SheetBuilder::SheetBuilder(const TemplateStore &templates, LayerPositions &positions,
                           const SettingsModel &settings, DialogService &dialogs)
    : m_templates(templates), m_positions(positions), m_settings(settings), m_dialogs(dialogs)
{
}

bool SheetBuilder::crop(LayerStack &view, int tileIndex)
{
    CropRequest request;
    request.tileIndex = tileIndex;
    return crop(view, request);
}

bool SheetBuilder::crop(LayerStack &view, const CropRequest &request)
{
    const std::optional<PhotoSection> &section = request.section;
    // Without an overlay there is no section to cut; cutting the whole photo
    // would store a rectangle under a template that was never placed.
    if (view.LayersCount() < 2) {
        m_dialogs.message(noTemplateMessage());
        return false;
    }
    if (m_templates.frameSize().width() <= 0)
        throw PortrikaError(invalidMaskWidthMessage(m_templates.maskName()));

    view.setLayersCurrent(1);
    const Layer &overlay = view.layer(1);
    const TLayerPos p{overlay.PosX(), overlay.PosY(), overlay.Width(), overlay.Height()};
    view.setLayersCurrent(0);

    // Both corners are part of the cut.
    const qint64 cutWidth = qint64(p.Width) + 1;
    const qint64 cutHeight = qint64(p.Height) + 1;
    const SheetPlan plan = planSheet(m_settings, cutWidth, cutHeight, request.tileIndex);
    if (!SheetOps::sheetSizeAllowed(plan.width, plan.height)) {
        // Refused before anything is stored or cut: the overlay can be made
        // smaller and the command run again.
        m_dialogs.message(sheetTooLargeText(plan.width, plan.height));
        return false;
    }

    QImage photo = view.photo();
    const QSize photoSize = section ? section->photoSize : photo.size();
    const QPoint origin = section ? section->origin : QPoint();
    // A cut beside the photo, or one that only grazes it, would be a white
    // sheet.
    if (!SheetOps::cutHoldsPhoto(p.PosX, p.PosY, cutWidth, cutHeight, photoSize)) {
        m_dialogs.message(QStringLiteral("Die Schablone liegt (fast) ganz außerhalb des Bildes. "
                                         "Bitte schieben Sie sie auf das Bild "
                                         "und erstellen Sie die Passbilder dann erneut."));
        return false;
    }
    // The stored rectangle is keyed by the size before the cut.
    if (request.storePosition)
        m_positions.save(layerPosSection(m_templates.maskName(), photoSize), p);

    if (view.LayersCount() > 1)
        view.LayersRemove(1);
    view.setLayersCurrent(0);

    m_sheetRows.reset();
    tileSection(*this, view, std::move(photo), p.PosX - origin.x(), p.PosY - origin.y(), cutWidth,
                cutHeight, request, request.sheetAsRows ? &m_sheetRows : nullptr);
    view.Update();
    return true;
}

void SheetBuilder::tile(LayerStack &view, int tileIndex)
{
    view.setLayersCurrent(0);
    const QImage cut = view.photo();
    if (cut.isNull())
        return; // no photo, no sheet
    m_sheetRows.reset();
    CropRequest request;
    request.tileIndex = tileIndex;
    tileSection(*this, view, cut, 0, 0, cut.width(), cut.height(), request, nullptr);
}

std::optional<SheetOps::SheetRows> SheetBuilder::takeSheetRows()
{
    std::optional<SheetOps::SheetRows> rows = std::move(m_sheetRows);
    m_sheetRows.reset();
    return rows;
}
