#pragma once

#include "platform/layerpos.h"
#include "sheet/croprequest.h"
#include "sheet/sheetimageops.h"

#include <QSize>
#include <QString>

#include <optional>

class DialogService;
class LayerPositions;
class LayerStack;
class SettingsModel;
class TemplateStore;

// Why a crop or a tiling cannot be made, in the order they are checked.
enum class SheetRefusal {
    None,
    NoOverlay,   // nothing placed to cut to
    NoMaskWidth, // the template's frame has no usable width
    TooLarge,    // the sheet would be larger than can be built
    NoPrintDpi,  // no print resolution for this cut and template
    BesidePhoto, // the cut holds (almost) none of the photo
};

// What tiling a cut makes, as the settings and the template say.
struct SheetPlan
{
    SheetRefusal refusal = SheetRefusal::None;
    QString message; // the refusal, in German

    int dpi = 0;             // print resolution of the cut and the sheet, both axes
    int gap = 0;             // white px added around the cut
    bool turn = false;       // the bordered cut is turned a quarter left for print
    SheetOps::TileGrid grid; // 1 x 1 when the index has no grid
    qint64 width = 0;        // the sheet, px
    qint64 height = 0;
};

// The part of the view's photo that becomes the single passport photo:
// starts at (x, y), width x height px, white outside the photo.
struct CutSection
{
    int x = 0;
    int y = 0;
    qint64 width = 0;
    qint64 height = 0;
};

// A crop, checked before anything is stored or cut.
struct CropPlan
{
    SheetRefusal refusal = SheetRefusal::None;
    QString message; // the refusal, in German

    TLayerPos overlay; // the overlay's rectangle, photo px (stored as it is)
    QSize photoSize;   // the whole photo's, before the cut (keys the stored rectangle)
    CutSection cut;    // in the view's photo, which may be a section of it
    SheetPlan sheet;
};

// What a crop made.
struct CropOutput
{
    bool made = false; // false: refused, the user was told, nothing changed
    // The sheet, when the request asked for rows and they could be given
    // (CropRequest::sheetAsRows); otherwise the sheet is in the view.
    std::optional<SheetOps::SheetRows> rows;
};

// Cuts the photo to the overlay and turns the cut into the sheet: print
// resolution from the template's frame, gap border, archive step, print
// turn and grid, as the settings say. Everything that differs from call to
// call comes with the call (CropRequest); the builder itself keeps nothing
// between calls.
class SheetBuilder
{
public:
    SheetBuilder(const TemplateStore &templates, LayerPositions &positions,
                 const SettingsModel &settings, DialogService &dialogs);

    [[nodiscard]] const TemplateStore &templates() const { return m_templates; }
    [[nodiscard]] const SettingsModel &settings() const { return m_settings; }
    [[nodiscard]] DialogService &dialogs() const { return m_dialogs; }

    // Every check of a crop as the request asks, in one place; changes
    // nothing.
    [[nodiscard]] CropPlan planCrop(const LayerStack &view, const CropRequest &request) const;
    // The same for tiling a cut of cutWidth x cutHeight px at tileIndex.
    [[nodiscard]] SheetPlan planSheet(qint64 cutWidth, qint64 cutHeight, int tileIndex) const;
    // Tells the user why: a message for what the user can change on the
    // photo (no overlay, too large, beside the photo); PortrikaError for a
    // template no sheet can be made with.
    void refuse(SheetRefusal refusal, const QString &message) const;

    // Stores the overlay's rectangle (unless the request says not to), cuts
    // the photo to it, removes the overlay and builds the sheet as the
    // request says (section, photo first, rows, archive step); the
    // request's command hooks are not run here. A refusal of planCrop is
    // passed to refuse() before anything changed. Throws PortrikaError when
    // cutting or tiling fails.
    [[nodiscard]] CropOutput crop(LayerStack &view, const CropRequest &request) const;
    // Turns the cut photo (layer 0) into the sheet. Throws PortrikaError,
    // also for every refusal of planSheet.
    void tile(LayerStack &view, int tileIndex) const;

private:
    const TemplateStore &m_templates;
    LayerPositions &m_positions;
    const SettingsModel &m_settings;
    DialogService &m_dialogs;
};
