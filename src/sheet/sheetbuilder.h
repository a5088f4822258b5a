#pragma once

#include "sheet/croprequest.h"
#include "sheet/sheetimageops.h"

#include <optional>

class DialogService;
class LayerPositions;
class LayerStack;
class SettingsModel;
class TemplateStore;

// Cuts the photo to the overlay and turns the cut into the sheet: print
// resolution from the template's frame, gap border, archive step, print
// turn and grid, as the settings say.
class SheetBuilder
{
public:
    SheetBuilder(const TemplateStore &templates, LayerPositions &positions,
                 const SettingsModel &settings, DialogService &dialogs);

    [[nodiscard]] const TemplateStore &templates() const { return m_templates; }
    [[nodiscard]] const SettingsModel &settings() const { return m_settings; }
    [[nodiscard]] DialogService &dialogs() const { return m_dialogs; }

    // Stores the overlay's rectangle, cuts the photo to it, removes the
    // overlay and builds the sheet for the image-count index tileIndex.
    // False (after telling the user) when no template is placed or the
    // sheet would be too large; nothing is cut then. Throws PortrikaError.
    bool crop(LayerStack &view, int tileIndex);
    // The same as the request says (section, stored position, photo first,
    // rows, archive step); its command hooks are not run here.
    bool crop(LayerStack &view, const CropRequest &request);
    // Turns the cut photo (layer 0) into the sheet. Throws PortrikaError.
    void tile(LayerStack &view, int tileIndex);

    // The sheet of the last crop or tile asked for as rows
    // (CropRequest::sheetAsRows); unset when it was made in the view.
    [[nodiscard]] std::optional<SheetOps::SheetRows> takeSheetRows();

private:
    const TemplateStore &m_templates;
    LayerPositions &m_positions;
    const SettingsModel &m_settings;
    DialogService &m_dialogs;
    std::optional<SheetOps::SheetRows> m_sheetRows;
};
