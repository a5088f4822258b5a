#pragma once

#include "sheet/sheetimageops.h"

#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

class DialogService;
class LayerPositions;
class LayerStack;
class SettingsModel;
class TemplateStore;

// A view whose photo layer holds only part of the photo (the batch decodes
// just what the cut needs): where that part lies and how large the whole
// photo is. The overlay stays in the photo's coordinates.
struct PhotoSection
{
    QPoint origin;
    QSize photoSize;
};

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
    bool CropImage(LayerStack &view, int tileIndex);
    // The same for a view that holds only the section of the photo.
    bool CropImage(LayerStack &view, int tileIndex, const PhotoSection &section);
    // Whether CropImage stores the rectangle (on by default). The batch
    // switches it off for a photo whose overlay it put on the face, so that
    // every photo of a series is placed on its own face.
    void setStorePosition(bool on) { m_storePosition = on; }
    // For a caller that empties the undo history once the sheet is made
    // (the main window's command): a sheet of several photos is then made
    // from the bordered cut after the photo and the undo history are let
    // go, so that the photo and the sheet never need memory at once. Same
    // pixels; no undo step for the cut. Off by default.
    void setPhotoGoesFirst(bool on) { m_photoGoesFirst = on; }
    [[nodiscard]] bool photoGoesFirst() const { return m_photoGoesFirst; }
    // Turns the cut photo (layer 0) into the sheet. Throws PortrikaError.
    void TileImage(LayerStack &view, int tileIndex);

    // For a caller that only writes the sheet (the batch): CropImage and
    // TileImage leave the photo in the view (with the sheet's resolution)
    // and describe the sheet as rows instead, taken by takeSheetRows(), so
    // that it never exists whole in memory. Not while the archive step is
    // on, which needs the single photo in the view.
    void setSheetAsRows(bool on) { m_sheetAsRows = on; }
    [[nodiscard]] std::optional<SheetOps::SheetRows> takeSheetRows();

    // Archive step of TileImage, run with the bordered single photo when
    // "ImageAutoSave" is on; unset until the archive is wired. A
    // PortrikaError it throws is shown to the user and the sheet is made
    // all the same.
    std::function<void(LayerStack &view)> ArchiveTileImage;

private:
    bool cropTo(LayerStack &view, int tileIndex, const PhotoSection *section);

    const TemplateStore &m_templates;
    LayerPositions &m_positions;
    const SettingsModel &m_settings;
    DialogService &m_dialogs;
    bool m_sheetAsRows = false;
    std::optional<SheetOps::SheetRows> m_sheetRows;
    bool m_storePosition = true;
    bool m_photoGoesFirst = false;
};
