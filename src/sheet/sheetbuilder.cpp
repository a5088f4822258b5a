// The crop and the sheet on the photo view.
#include "sheet/sheetbuilder.h"

#include "platform/dialogservice.h"
#include "platform/imagebuffer.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/quarterturn.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetimageops.h"
#include "sheet/sheetmessages.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"

#include <utility>

namespace {

// Only a null result means failure; the size is for the message.
QImage checked(QImage image, qint64 width, qint64 height)
{
    if (image.isNull())
        throw PortrikaError(sheetOutOfMemoryMessage(width, height));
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

[[nodiscard]] bool isOneCell(const SheetPlan &plan)
{
    return plan.grid.columns == 1 && plan.grid.rows == 1;
}

// The cut with its gap border, as one image.
[[nodiscard]] QImage borderedCut(const QImage &photo, const CutSection &cut, const SheetPlan &plan)
{
    return checked(SheetOps::buildSheet(photo, cut.x, cut.y, cut.width, cut.height, plan.gap, 1, 1),
                   cut.width + plan.gap, cut.height + plan.gap);
}

// The three ways from the cut to the sheet. All give the same pixels; they
// differ in what is held in memory and in the undo steps left behind.
enum class SheetRoad {
    // Described as rows for a caller that only writes the sheet: it never
    // exists whole, and the view keeps the photo.
    Rows,
    // Built from the photo in one pass and one undo step: no single photo
    // is needed on the way (no archive step, no print turn).
    OnePass,
    // Cut and border, archive step, print turn and grid, each a step of its
    // own: the archive needs the bordered single photo in the view.
    Steps,
};

[[nodiscard]] SheetRoad roadFor(const CropRequest &request, const SheetPlan &plan, bool archive)
{
    if (archive)
        return SheetRoad::Steps; // the archive step needs the single photo in the view
    if (request.sheetAsRows)
        return SheetRoad::Rows;
    return plan.turn ? SheetRoad::Steps : SheetRoad::OnePass;
}

SheetOps::SheetRows sheetAsRows(const QImage &photo, const CutSection &cut, const SheetPlan &plan)
{
    std::optional<SheetOps::SheetRows> rows;
    if (!plan.turn) {
        rows.emplace(photo, cut.x, cut.y, cut.width, cut.height, plan.gap, plan.grid.columns,
                     plan.grid.rows);
    } else {
        // The same steps as sheetInSteps: bordered single photo, turned, tiled.
        const QImage single = borderedCut(photo, cut, plan);
        const QImage turned =
            checked(rotateQuarterTurns(single, 90), single.height(), single.width());
        rows.emplace(turned, 0, 0, turned.width(), turned.height(), 0, plan.grid.columns,
                     plan.grid.rows);
    }
    if (!rows->isValid())
        throw PortrikaError(sheetOutOfMemoryMessage(plan.width, plan.height));
    return *std::move(rows);
}

// photoGoesFirst: see CropRequest. photo is this function's own shallow
// copy, so that it can let the photo go before the sheet is made.
void sheetInOnePass(LayerStack &view, QImage photo, const CutSection &cut, const SheetPlan &plan,
                    bool photoGoesFirst)
{
    const bool wholePhoto =
        cut.x == 0 && cut.y == 0 && cut.width == photo.width() && cut.height == photo.height();
    if (wholePhoto && plan.gap == 0 && isOneCell(plan))
        return; // the sheet is the photo itself
    UpdateLock lock(view);
    if (photoGoesFirst && !isOneCell(plan)) {
        // The bordered cut is small; once the view holds it, neither the
        // view nor the undo history holds the photo. Its pages would
        // otherwise stay as the spare for the next photo, beside the sheet.
        const QImage cell = borderedCut(photo, cut, plan);
        photo = QImage();
        view.ClearAllUndo();
        view.setPhotoImage(cell);
        ImageBuffer::releaseSpare(ImageBuffer::Pool::Photo);
        view.setPhotoImage(checked(SheetOps::MakeTile(cell, plan.grid.columns, plan.grid.rows),
                                   plan.width, plan.height));
        return;
    }
    applyImageOperation(view,
                        checked(SheetOps::buildSheet(photo, cut.x, cut.y, cut.width, cut.height,
                                                     plan.gap, plan.grid.columns, plan.grid.rows),
                                plan.width, plan.height));
}

// archiveStep: run with the bordered single photo in the view; none when
// empty. Its PortrikaError is told the user through dialogs, and the sheet
// is made all the same.
void sheetInSteps(LayerStack &view, const QImage &photo, const CutSection &cut,
                  const SheetPlan &plan, const std::function<void(LayerStack &)> &archiveStep,
                  DialogService &dialogs)
{
    const bool wholePhoto =
        cut.x == 0 && cut.y == 0 && cut.width == photo.width() && cut.height == photo.height();
    if (!wholePhoto || plan.gap > 0) {
        applyImageOperation(view, borderedCut(photo, cut, plan));
        view.Update();
    }

    if (archiveStep) {
        // Archiving is a step beside the sheet, not a condition for it: when
        // it fails the user hears why, and the sheet, its print and its save
        // go on as with the archive switched off.
        try {
            archiveStep(view);
        } catch (const PortrikaError &e) {
            dialogs.errorWithDetails(archiveFailedMessage(e.message()), e.details());
        }
    }

    if (plan.turn) {
        const QImage single = view.photo();
        applyImageOperation(
            view, checked(rotateQuarterTurns(single, 90), single.height(), single.width()));
    }

    // One cell is the image itself; copying it would only cost memory.
    if (isOneCell(plan))
        return;
    UpdateLock lock(view);
    const QImage cell = view.photo();
    applyImageOperation(view, checked(SheetOps::MakeTile(cell, plan.grid.columns, plan.grid.rows),
                                      plan.width, plan.height));
}

// Turns the cut section of photo into the sheet, in the view or as rows
// (returned) as the request and the plan say; sets the view's resolution.
std::optional<SheetOps::SheetRows> makeSheet(LayerStack &view, QImage photo, const CutSection &cut,
                                             const SheetPlan &plan, const CropRequest &request,
                                             const SettingsModel &settings, DialogService &dialogs)
{
    view.params().DpiX = plan.dpi;
    view.params().DpiY = plan.dpi;
    const bool archive = settings.values().ImageAutoSave && request.archiveStep;
    switch (roadFor(request, plan, archive)) {
    case SheetRoad::Rows:
        return sheetAsRows(photo, cut, plan);
    case SheetRoad::OnePass:
        sheetInOnePass(view, std::move(photo), cut, plan, request.photoGoesFirst);
        return std::nullopt;
    case SheetRoad::Steps:
        sheetInSteps(view, photo, cut, plan,
                     archive ? request.archiveStep : std::function<void(LayerStack &)>(), dialogs);
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

template <typename Plan> Plan refused(Plan plan, SheetRefusal refusal, QString message)
{
    plan.refusal = refusal;
    plan.message = std::move(message);
    return plan;
}

} // namespace

SheetBuilder::SheetBuilder(const TemplateStore &templates, LayerPositions &positions,
                           const SettingsModel &settings, DialogService &dialogs)
    : m_templates(templates), m_positions(positions), m_settings(settings), m_dialogs(dialogs)
{
}

SheetPlan SheetBuilder::planSheet(qint64 cutWidth, qint64 cutHeight, int tileIndex) const
{
    SheetPlan plan;
    const int maskWidth = m_templates.frameSize().width();
    if (maskWidth <= 0)
        return refused(plan, SheetRefusal::NoMaskWidth,
                       invalidMaskWidthMessage(m_templates.maskName()));

    plan.gap =
        SheetOps::tileBorderApplies(tileIndex, m_settings.framesize()) ? m_settings.framesize() : 0;
    plan.turn = m_settings.values().RotateBeforeTileImg;
    if (const auto grid = SheetOps::tileGridForIndex(tileIndex))
        plan.grid = *grid;
    qint64 cellW = cutWidth + plan.gap;
    qint64 cellH = cutHeight + plan.gap;
    if (plan.turn)
        std::swap(cellW, cellH);
    plan.width = cellW * plan.grid.columns;
    plan.height = cellH * plan.grid.rows;
    // Also keeps the cut width within int for the resolution below.
    if (!SheetOps::sheetSizeAllowed(plan.width, plan.height))
        return refused(plan, SheetRefusal::TooLarge, sheetTooLargeMessage(plan.width, plan.height));

    const std::optional<int> dpi = SheetOps::printDpi(int(cutWidth), maskWidth);
    if (!dpi)
        return refused(plan, SheetRefusal::NoPrintDpi,
                       noPrintDpiMessage(cutWidth, m_templates.maskName()));
    plan.dpi = *dpi;
    return plan;
}

CropPlan SheetBuilder::planCrop(const LayerStack &view, const CropRequest &request) const
{
    CropPlan plan;
    // Without an overlay there is no section to cut; cutting the whole photo
    // would store a rectangle under a template that was never placed.
    if (view.LayersCount() < 2)
        return refused(plan, SheetRefusal::NoOverlay, noTemplateMessage());

    const Layer &overlay = view.layer(1);
    plan.overlay = TLayerPos{overlay.PosX(), overlay.PosY(), overlay.Width(), overlay.Height()};
    // Both corners are part of the cut.
    const qint64 cutWidth = qint64(plan.overlay.Width) + 1;
    const qint64 cutHeight = qint64(plan.overlay.Height) + 1;
    plan.sheet = planSheet(cutWidth, cutHeight, request.tileIndex);
    if (plan.sheet.refusal != SheetRefusal::None)
        return refused(plan, plan.sheet.refusal, plan.sheet.message);

    const std::optional<PhotoSection> &section = request.section;
    plan.photoSize = section ? section->photoSize : view.photo().size();
    // A cut beside the photo, or one that only grazes it, would be a white
    // sheet.
    if (!SheetOps::cutHoldsPhoto(plan.overlay.PosX, plan.overlay.PosY, cutWidth, cutHeight,
                                 plan.photoSize))
        return refused(plan, SheetRefusal::BesidePhoto, overlayBesidePhotoMessage());

    const QPoint origin = section ? section->origin : QPoint();
    plan.cut = CutSection{plan.overlay.PosX - origin.x(), plan.overlay.PosY - origin.y(), cutWidth,
                          cutHeight};
    return plan;
}

void SheetBuilder::refuse(SheetRefusal refusal, const QString &message) const
{
    switch (refusal) {
    case SheetRefusal::None:
        Q_ASSERT_X(false, "SheetBuilder::refuse", "nothing was refused");
        return;
    case SheetRefusal::NoOverlay:
    case SheetRefusal::TooLarge:
    case SheetRefusal::BesidePhoto:
        // The overlay can be placed, made smaller or moved and the command
        // run again.
        m_dialogs.message(message);
        return;
    case SheetRefusal::NoMaskWidth:
    case SheetRefusal::NoPrintDpi:
        throw PortrikaError(message);
    }
}

CropOutput SheetBuilder::crop(LayerStack &view, const CropRequest &request) const
{
    const CropPlan plan = planCrop(view, request);
    if (plan.refusal != SheetRefusal::None) {
        refuse(plan.refusal, plan.message);
        return {};
    }

    view.setLayersCurrent(0);
    QImage photo = view.photo();
    // The stored rectangle is keyed by the size before the cut.
    if (request.storePosition)
        m_positions.save(layerPosSection(m_templates.maskName(), plan.photoSize), plan.overlay);

    if (view.LayersCount() > 1)
        view.LayersRemove(1);
    view.setLayersCurrent(0);

    CropOutput output;
    output.rows =
        makeSheet(view, std::move(photo), plan.cut, plan.sheet, request, m_settings, m_dialogs);
    output.made = true;
    view.Update();
    return output;
}

void SheetBuilder::tile(LayerStack &view, int tileIndex) const
{
    view.setLayersCurrent(0);
    const QImage cut = view.photo();
    if (cut.isNull())
        return; // no photo, no sheet
    const SheetPlan plan = planSheet(cut.width(), cut.height(), tileIndex);
    if (plan.refusal != SheetRefusal::None)
        throw PortrikaError(plan.message);
    makeSheet(view, cut, CutSection{0, 0, cut.width(), cut.height()}, plan,
              CropRequest{.tileIndex = tileIndex}, m_settings, m_dialogs);
}
