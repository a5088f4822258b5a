#pragma once

#include <QString>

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

// Target folder of both save commands: ImageSaveDir when it names an existing
// folder, else lastSaveDir when set, else saveDir.
[[nodiscard]] QString saveFolder(const SettingsValues &settings, const QString &lastSaveDir,
                                 const QString &saveDir);

// Start folder of the save dialog: ImageSaveDir when it names an existing
// folder, else lastSaveDir when set, else the user's pictures folder when it
// exists, else the home folder; never the program's data folder.
[[nodiscard]] QString dialogFolder(const SettingsValues &settings, const QString &lastSaveDir);

struct ActionState
{
    bool enabled = false;
    bool visible = true;
};
// acSaveImageFastUpdate: enabled with a finished sheet at image count "1 x 1"
// (the toolbar combo's index), hidden while printing follows every crop.
[[nodiscard]] ActionState acSaveImageFastUpdate(bool isCrop, int comboIndex, bool printAfterCrop);

} // namespace SaveCommands
