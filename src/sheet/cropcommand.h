#pragma once

#include <QString>

#include <functional>

class DialogService;
class LayerStack;
class SheetBuilder;
struct PhotoSection;

// What the main window lends the crop command: the steps that need its
// widgets and actions. Each may be left empty.
struct CropCommandHooks
{
    // The sheet-made state: IsCrop := true, layer interactions move and
    // resize, the whole image fitted into the view once. Runs after every
    // started crop, also one that failed.
    std::function<void()> enterSheetState;
    // acPrintImage; runs when settings.PrintAfterCrop is on.
    std::function<void()> printImage;
    // acSaveImageFast; runs after printing when settings.ImageAutoSave2 is on.
    std::function<void()> saveImageFast;
    // The photo goes as soon as it is cut, before the sheet is allocated
    // (SheetBuilder::setPhotoGoesFirst), so that a large photo and its sheet
    // never need memory at once. The main window asks for it; the command
    // empties the undo history afterwards anyway.
    bool photoGoesFirst = false;
};

enum class CropResult {
    SheetMade,  // the view holds the sheet; follow-up print and save have run
    NoTemplate, // nothing placed to cut to: user told, nothing changed
    Refused,    // the sheet would be too large: user told, nothing changed
};

// Mean brightness (0..255) above which the photo is likely refused.
inline constexpr int kBrightnessWarningLimit = 190;

[[nodiscard]] QString brightnessWarningMessage();
[[nodiscard]] QString noTemplateMessage();
[[nodiscard]] QString invalidMaskWidthMessage(const QString &maskName);

// "Passbilder erstellen": warns about a too bright photo, cuts to the
// overlay and builds the sheet for the image-count index tileIndex, empties
// the undo history and enters the sheet-made state, then prints and saves as
// the settings ask.
//
// Throws PortrikaError when the template's frame has no usable width
// (before anything changed) and when cutting or tiling fails (after the
// undo history was emptied and enterSheetState ran; nothing is printed or
// saved then). An out-of-memory condition arrives as PortrikaError too.
CropResult runCrop(SheetBuilder &builder, DialogService &dialogs, LayerStack &view, int tileIndex,
                   const CropCommandHooks &hooks = {});
// The same for a view that holds only a section of the photo (the batch);
// the whole photo's brightness (GetAverageBrightness) comes with it.
CropResult runCrop(SheetBuilder &builder, DialogService &dialogs, LayerStack &view, int tileIndex,
                   const PhotoSection &section, int photoBrightness);
