#pragma once

#include <QString>

class LayerStack;
struct SettingsValues;

// The main window's save commands; the window keeps no logic of its own.
namespace SaveCommands {

// Save dialog of the manual save.
inline const QString kSaveCaption = QStringLiteral("Passbild speichern");
inline const QString kSaveFilter = QStringLiteral(
    "JPEG-Grafikdatei (*.jpg)|*.jpg|JPEG-Grafikdatei (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
    "PDF|*.pdf|TIFF|*.tif");
inline const QString kSaveDefaultExt = QStringLiteral("jpg");
inline const QString kQuickSaveTip =
    QStringLiteral("Die Bildanzahl muss 1 x 1 betragen.\r\nGeben Sie den Dateinamen und das Ziel "
                   "in den Einstellungen vor.");
// The digital output size of the federal printing office, in pixels.
inline constexpr int kScaledWidth = 413;
inline constexpr int kScaledHeight = 531;
// Image-count index of "1 x 1".
inline constexpr int kOneByOne = 6;

// Target folder of both save commands: ImageSaveDir when it names an existing
// folder, else lastSaveDir when set, else saveDir.
[[nodiscard]] QString saveFolder(const SettingsValues &settings, const QString &lastSaveDir,
                                 const QString &saveDir);

// "Speichern" (Ctrl+S): the save dialog. Uses Data.
void acSaveExecute(LayerStack &view);
// Quick save under the generated name. Uses Data.
void acSaveImageFastExecute(LayerStack &view);
// After "Passbilder erstellen" (and after printing, when that is set): the
// quick save when "Automatisch speichern" is on; otherwise nothing.
void autoSaveAfterCrop(LayerStack &view);

struct ActionState
{
    bool enabled = false;
    bool visible = true;
};
// acSaveImageFastUpdate: enabled with a finished sheet at image count "1 x 1"
// (the toolbar combo's index), hidden while printing follows every crop.
[[nodiscard]] ActionState acSaveImageFastUpdate(bool isCrop, int comboIndex, bool printAfterCrop);

} // namespace SaveCommands
