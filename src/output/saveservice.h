#pragma once

#include "platform/safesave.h"

#include <QDateTime>
#include <QString>

#include <functional>

class DialogService;
class LayerStack;
class SettingsModel;
struct ImageParams;
struct ImageRows;
struct ImageWriteOptions;

// Saving the view's image (the save dialog and the quick save under a
// generated name) and the IPTC title and keywords of output files.
class SaveService
{
public:
    // Writes a PDF of its own to fileName instead of the view's image (a
    // photo paper of exact size); false with a German reason in *why.
    using PdfWriter = std::function<bool(const QString &fileName, QString *why)>;

    SaveService(QString saveDir, const SettingsModel &settings, DialogService &dialogs);

    // The photo as opened; the save dialog proposes its name + "_ktv".
    [[nodiscard]] QString originalFileName() const { return m_originalFileName; }
    void setOriginalFileName(const QString &fileName) { m_originalFileName = fileName; }
    // Folder of the last save through the dialog, for this run only.
    [[nodiscard]] QString lastSaveDir() const { return m_lastSaveDir; }
    void setLastSaveDir(const QString &dir) { m_lastSaveDir = dir; }

    // How a photo with these parameters is written under the current
    // settings: resolution (96 dpi when unknown), JPEG quality, producer,
    // EXIF and IPTC.
    [[nodiscard]] ImageWriteOptions writeOptions(const ImageParams &params) const;

    // Generated file name (no folder): base + naming variable + extension.
    // now is taken once; tests pass a fixed moment.
    [[nodiscard]] QString GetFileName(const QString &aName, int aVar, int aExt,
                                      const QDateTime &now = QDateTime::currentDateTime()) const;
    // Saves the photo of the view. Empty aFileName: the save dialog; otherwise
    // aSaveDir/aFileName directly (413 x 531 px first when aScaleImg). Throws
    // PortrikaError when the file cannot be written; the target stays as it was.
    void SaveImage(LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                   bool aScaleImg, const PdfWriter &pdf = {});
    // The write of SaveImage under a given name, without telling anyone:
    // aSaveDir/aFileName (no folder in the name), the format from its
    // suffix (else the photo's own, else JPEG), 413 x 531 px when
    // aScaleImg. With ExistingFile::Keep an existing file is refused.
    // Throws PortrikaError; the target stays as it was then.
    void saveAs(const LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                bool aScaleImg, ExistingFile existing) const;
    // saveAs() for a sheet given as rows (params: of the photo the sheet was
    // made from, with the sheet's resolution): a JPEG is encoded from the
    // rows straight into the file, without the whole sheet in memory.
    void saveRowsAs(const ImageParams &params, const ImageRows &rows, const QString &aSaveDir,
                    const QString &aFileName, bool aScaleImg, ExistingFile existing) const;
    // Target folder of both saves: "ImageSaveDir" when it names an existing
    // folder, else the last dialog folder, else the data folder.
    [[nodiscard]] QString saveFolder() const;
    // "Speichern": the save dialog, started in SaveCommands::dialogFolder.
    // A PDF chosen there is written by pdf when one is given.
    void saveWithDialog(LayerStack &view, const PdfWriter &pdf = {});
    // The quick save under the generated name of the settings.
    void quickSave(LayerStack &view);

    // Sets IPTC 2:5 (title) and 2:25 (keywords) in the photo's metadata.
    void SaveIptcToImage(LayerStack &view, const QString &aFirstLine, const QString &aKeyWords);
    // Replaces the IPTC block of an existing JPEG by exactly 2:5 and 2:25.
    // False when the file is missing (nothing happens) or the rewrite failed
    // (message shown, file unchanged).
    bool RewriteIptcToImage(const QString &aFileName, const QString &aFirstLine,
                            const QString &aKeyWords);

private:
    [[nodiscard]] QString checkedTarget(const QString &aSaveDir, const QString &aFileName) const;

    QString m_saveDir;
    const SettingsModel &m_settings;
    DialogService &m_dialogs;
    QString m_originalFileName;
    QString m_lastSaveDir;
};
