#pragma once

#include "sheet/croprequest.h"

#include <QString>

class DialogService;
class LayerStack;
class SheetBuilder;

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

// "Passbilder erstellen": warns about a too bright photo (the whole
// photo's, also for a section), cuts to the overlay and builds the sheet as
// the request says, empties the undo history and runs the request's
// enterSheetState, then its printImage and saveImageFast as the settings ask.
//
// Throws PortrikaError when the template's frame has no usable width
// (before anything changed) and when cutting or tiling fails (after the
// undo history was emptied and enterSheetState ran; nothing is printed or
// saved then). An out-of-memory condition arrives as PortrikaError too.
CropResult runCrop(SheetBuilder &builder, DialogService &dialogs, LayerStack &view,
                   const CropRequest &request);
