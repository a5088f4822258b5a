#include "cropcommand.h"

#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetbuilder.h"

#include <exception>
#include <new>

CropResult runCrop(const SheetBuilder &builder, DialogService &dialogs, LayerStack &view,
                   const CropRequest &request, std::optional<SheetOps::SheetRows> *rows)
{
    Q_ASSERT_X(rows || !request.sheetAsRows, "runCrop", "rows asked for and not taken");
    if (rows)
        rows->reset();
    if (const CropPlan plan = builder.planCrop(view, request); plan.refusal != SheetRefusal::None) {
        builder.refuse(plan.refusal, plan.message);
        return plan.refusal == SheetRefusal::NoOverlay ? CropResult::NoTemplate
                                                       : CropResult::Refused;
    }

    view.setLayersCurrent(0);
    const int brightness =
        request.section ? request.photoBrightness : SheetOps::GetAverageBrightness(view.photo());
    if (brightness > kBrightnessWarningLimit)
        dialogs.message(brightnessWarningMessage());

    std::exception_ptr failure;
    bool made = false;
    try {
        CropOutput output = builder.crop(view, request);
        made = output.made;
        if (rows)
            *rows = std::move(output.rows);
    } catch (const std::bad_alloc &) {
        failure = std::make_exception_ptr(PortrikaError(cropOutOfMemoryMessage()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!made && !failure)
        return CropResult::Refused; // the crop told the user why

    // A failed crop still ends in the sheet-made state: the photo may
    // already be cut, and its undo steps must not bring back the overlay-less
    // photo as a croppable one.
    view.ClearAllUndo();
    if (request.enterSheetState)
        request.enterSheetState();
    if (failure)
        std::rethrow_exception(failure);

    const SettingsValues &settings = builder.settings().values();
    if (settings.PrintAfterCrop && request.printImage)
        request.printImage();
    if (settings.ImageAutoSave2 && request.saveImageFast)
        request.saveImageFast();
    return CropResult::SheetMade;
}
