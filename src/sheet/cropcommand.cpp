#include "cropcommand.h"

#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetbuilder.h"
#include "sheet/sheetimageops.h"
#include "template/templatestore.h"

#include <exception>
#include <new>

QString brightnessWarningMessage()
{
    return QStringLiteral(
        "Hinweis! Das Bild ist durchschnittlich zu hell und wird womöglich nicht akzeptiert!");
}

QString noTemplateMessage()
{
    return QStringLiteral("Es ist keine Schablone platziert, daher können keine Passbilder "
                          "erstellt werden.\nBitte öffnen Sie das Bild erneut und wählen Sie "
                          "eine Schablone aus.");
}

QString invalidMaskWidthMessage(const QString &maskName)
{
    return QStringLiteral("Die Schablone \"%1\" hat keine gültige Breite. Die Passbilder "
                          "können damit nicht erstellt werden.")
        .arg(maskName);
}

CropResult runCrop(SheetBuilder &builder, DialogService &dialogs, LayerStack &view,
                   const CropRequest &request)
{
    // Refusals come before the brightness warning: there is nothing to warn
    // about when no sheet can be made.
    if (view.LayersCount() < 2) {
        dialogs.message(noTemplateMessage());
        return CropResult::NoTemplate;
    }
    if (builder.templates().frameSize().width() <= 0)
        throw PortrikaError(invalidMaskWidthMessage(builder.templates().maskName()));

    view.setLayersCurrent(0);
    const int brightness =
        request.section ? request.photoBrightness : SheetOps::GetAverageBrightness(view.photo());
    if (brightness > kBrightnessWarningLimit)
        dialogs.message(brightnessWarningMessage());

    std::exception_ptr failure;
    bool cut = false;
    try {
        cut = builder.crop(view, request);
    } catch (const std::bad_alloc &) {
        failure = std::make_exception_ptr(PortrikaError(QStringLiteral(
            "Der Arbeitsspeicher reicht nicht aus. Die Passbilder konnten nicht erstellt "
            "werden.")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!cut && !failure)
        return CropResult::Refused; // CropImage told the user why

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
