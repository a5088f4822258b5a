#pragma once

#include "platform/safesave.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class DialogService;
struct DigitalForm;
struct DigitalPhoto;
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
    [[nodiscard]] QString fileName(const QString &base, int naming, int type,
                                   const QDateTime &now = QDateTime::currentDateTime()) const;
    // Saves the photo of the view. Empty file: the save dialog; otherwise
    // saveDir/file directly (413 x 531 px first when scale). Throws
    // PortrikaError when the file cannot be written; the target stays as it was.
    void saveImage(LayerStack &view, const QString &saveDir, const QString &file, bool scale,
                   const PdfWriter &pdf = {});
    // The write of saveImage under a given name, without telling anyone:
    // folder/file (no folder in the name), the format from its
    // suffix (else the photo's own, else JPEG), 413 x 531 px when
    // scale. With ExistingFile::Keep an existing file is refused.
    // Throws PortrikaError; the target stays as it was then.
    void saveAs(const LayerStack &view, const QString &folder, const QString &file, bool scale,
                ExistingFile existing) const;
    // saveAs() for a sheet given as rows (params: of the photo the sheet was
    // made from, with the sheet's resolution): a JPEG is encoded from the
    // rows straight into the file, without the whole sheet in memory.
    void saveRowsAs(const ImageParams &params, const ImageRows &rows, const QString &folder,
                    const QString &file, bool scale, ExistingFile existing) const;
    // Target folder of both saves: "ImageSaveDir" when it names an existing
    // folder, else the last dialog folder, else the data folder.
    [[nodiscard]] QString saveFolder() const;
    // "Speichern": the save dialog, started in SaveCommands::dialogFolder.
    // A PDF chosen there is written by pdf when one is given.
    void saveWithDialog(LayerStack &view, const PdfWriter &pdf = {});
    // The quick save under the generated name of the settings.
    void quickSave(LayerStack &view);

    // The single cut photo in the office's digital form (makeDigitalPhoto():
    // pixel size, format, sRGB, JPEG quality searched under the largest
    // file) written to folder/file (no folder in the name), the
    // quality at most the settings' JPEG quality. frame: the template's
    // size in tenths of a millimetre; params: of the photo (its IPTC goes
    // along). Returns what was written. Throws PortrikaError with the German
    // reason when the form cannot be met (a cut with too few pixels is
    // never enlarged) or the file cannot be written; no file then.
    DigitalPhoto saveDigitalAs(const QImage &cut, QSize frame, const ImageParams &params,
                               const DigitalForm &form, const QString &folder, const QString &file,
                               ExistingFile existing) const;
    // "Digitales Passbild speichern": the save dialog for the form's file
    // format (started where the save dialog starts), then the photo as
    // saveDigitalAs() makes it, and a message with where it went and its
    // size. False when the dialog was cancelled. Throws as saveDigitalAs().
    bool saveDigitalWithDialog(const QImage &cut, QSize frame, const ImageParams &params,
                               const DigitalForm &form);

    // Sets IPTC 2:5 (title) and 2:25 (keywords) in the photo's metadata.
    void writeIptc(LayerStack &view, const QString &title, const QString &keywords);
    // Replaces the IPTC block of an existing JPEG by exactly 2:5 and 2:25.
    // False when the file is missing (nothing happens) or the rewrite failed
    // (message shown, file unchanged).
    bool rewriteIptc(const QString &path, const QString &title, const QString &keywords);

private:
    DigitalPhoto writeDigital(const QImage &cut, QSize frame, const ImageParams &params,
                              const DigitalForm &form, const QString &path,
                              ExistingFile existing) const;
    [[nodiscard]] QString checkedTarget(const QString &folder, const QString &file) const;

    QString m_saveDir;
    const SettingsModel &m_settings;
    DialogService &m_dialogs;
    QString m_originalFileName;
    QString m_lastSaveDir;
};
