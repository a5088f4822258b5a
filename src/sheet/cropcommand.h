#pragma once

#include "sheet/croprequest.h"
#include "sheet/sheetimageops.h"
#include "sheet/sheetmessages.h"

#include <optional>

class DialogService;
class LayerStack;
class SheetBuilder;

enum class CropResult {
    SheetMade,  // the view holds the sheet; follow-up print and save have run
    NoTemplate, // nothing placed to cut to: user told, nothing changed
    Refused,    // the sheet would be too large or white: user told, nothing changed
};

// Mean brightness (0..255) above which the photo is likely refused.
inline constexpr int kBrightnessWarningLimit = 190;

// "Passbilder erstellen": checks the crop (SheetBuilder::planCrop), warns
// about a too bright photo (the whole photo's, also for a section), cuts to
// the overlay and builds the sheet as the request says, empties the undo
// history and runs the request's enterSheetState, then its printImage and
// saveImageFast as the settings ask. A refusal comes before the warning:
// there is nothing to warn about when no sheet can be made.
//
// rows: receives the sheet when the request asks for rows (otherwise it is
// reset); may be null when the request does not.
//
// Throws PortrikaError when the template allows no sheet (no usable frame
// width, no print resolution; before anything changed) and when cutting or
// tiling fails (after the undo history was emptied and enterSheetState ran;
// nothing is printed or saved then). An out-of-memory condition arrives as
// PortrikaError too.
CropResult runCrop(const SheetBuilder &builder, DialogService &dialogs, LayerStack &view,
                   const CropRequest &request, std::optional<SheetOps::SheetRows> *rows = nullptr);
