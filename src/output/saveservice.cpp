// Saving the view's image and the IPTC operations.
#include "output/saveservice.h"

#include "digitalphoto.h"
#include "filereplace.h"
#include "imagewriter.h"
#include "iptcrecords.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/readablefile.h"
#include "platform/safesave.h"
#include "resample.h"
#include "savecommands.h"
#include "savetarget.h"
#include "settings/settingsmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Archived JPEGs are a few megabytes; anything this large is not one of ours.
constexpr qint64 kMaxRewriteBytes = qint64(512) << 20;

} // namespace

ImageWriteOptions SaveService::writeOptions(const ImageParams &params) const
{
    const SettingsValues &settings = m_settings.values();
    ImageWriteOptions o;
    o.dpiX = params.DpiX > 0 ? params.DpiX : 96;
    o.dpiY = params.DpiY > 0 ? params.DpiY : 96;
    o.jpegQuality = settings.JpegQuality;
    o.software = settings.ProducerText;
    o.exif = params.exif;
    o.iptc = params.iptc;
    return o;
}

SaveService::SaveService(QString saveDir, const SettingsModel &settings, DialogService &dialogs)
    : m_saveDir(std::move(saveDir)), m_settings(settings), m_dialogs(dialogs)
{
}

QString SaveService::fileName(const QString &base, int naming, int type, const QDateTime &now) const
{
    const QDate today = now.date();
    QString variable;
    switch (naming) {
    case 1:
        variable = QString::asprintf("%d_%.2d_%.2d", today.year(), today.month(), today.day());
        break;
    case 2:
        variable = ClientRoutines::GetGUIDStr();
        break;
    case 3:
        variable = ClientRoutines::GetRandomStr(8).toLower();
        break;
    case 4:
        variable = ClientRoutines::GetRandomStr(6).toLower();
        break;
    case 5:
        variable = ClientRoutines::GetRandomStr(4).toLower();
        break;
    default: // 0 "LEER" and no selection
        break;
    }
    QString ext;
    if (type == 0)
        ext = QStringLiteral(".jpg");
    else if (type == 1)
        ext = QStringLiteral(".jp2");
    return base + variable + ext;
}

void SaveService::saveImage(LayerStack &view, const QString &saveDir, const QString &file,
                            bool scale, const PdfWriter &pdf)
{
    if (view.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString folder = ClientRoutines::ExcludeBackslash(saveDir);

    if (!file.isEmpty()) {
        saveAs(view, folder, file, scale, ExistingFile::Replace);
        m_dialogs.message(QStringLiteral("Das Bild wurde unter ") +
                          QDir::toNativeSeparators(folder + u'/' + file) +
                          QStringLiteral(" gespeichert"));
        view.ClearAllUndo();
        return;
    }

    const QString proposal =
        ClientRoutines::ChangeNameSuffix(m_originalFileName, QStringLiteral("_ktv"));
    const ImageWriteOptions options = writeOptions(view.params());
    const SaveFileChoice choice =
        m_dialogs.saveFile(SaveCommands::kSaveCaption, folder, proposal, SaveCommands::kSaveFilter,
                           SaveCommands::kSaveDefaultExt);
    if (choice.fileName.isEmpty())
        return;
    const SaveTarget target =
        resolveSaveTarget(choice.fileName, choice.typePattern, SaveCommands::kSaveDefaultExt);
    if (!target.format) {
        throw PortrikaError(
            QStringLiteral("Das Bild konnte nicht unter \"%1\" gespeichert werden.\nDieses "
                           "Dateiformat wird nicht unterstützt; bitte wählen Sie JPEG, Bitmap, "
                           "PDF, TIFF oder PNG.")
                .arg(QDir::toNativeSeparators(choice.fileName)));
    }
    // The dialog asked about the name it returned; a suffix added here makes
    // another file, which must not be replaced without asking.
    if (target.fileName != choice.fileName && QFileInfo::exists(target.fileName) &&
        !m_dialogs.confirm(QStringLiteral("Die Datei \"%1\" ist bereits vorhanden.\nMöchten Sie "
                                          "sie ersetzen?")
                               .arg(QDir::toNativeSeparators(target.fileName))))
        return;
    m_lastSaveDir = QFileInfo(target.fileName).absolutePath();
    removeStaleTemporaryFilesOnce(m_lastSaveDir); // left by a save killed there earlier
    if (*target.format == ImageFileFormat::Pdf && pdf) {
        if (QString why; !pdf(target.fileName, &why))
            throw PortrikaError(
                QStringLiteral("Das Bild konnte nicht unter \"%1\" gespeichert werden.\n%2")
                    .arg(QDir::toNativeSeparators(target.fileName), why));
        return;
    }
    writeImageFile(target.fileName, view.photo(), *target.format, options);
}

QString SaveService::checkedTarget(const QString &folder, const QString &file) const
{
    // The name comes from the settings profile or the command line, which
    // may have been edited or brought from elsewhere: it must not lead out
    // of the save folder (with no type selected it has no extension either).
    if (file.contains(u'/') || file.contains(u'\\') || file.contains(u':') ||
        file.trimmed() == QLatin1String(".") || file.trimmed() == QLatin1String(".."))
        throw PortrikaError(
            QStringLiteral("Das Bild wurde nicht gespeichert: Der Dateiname \"%1\" darf kein "
                           "Verzeichnis enthalten.\nBitte ändern Sie den Dateinamen in den "
                           "Einstellungen.")
                .arg(file));
    return ClientRoutines::ExcludeBackslash(folder) + u'/' + file;
}

namespace {

ImageFileFormat formatFor(const QString &fileName, const ImageParams &params)
{
    return formatForSuffix(QFileInfo(fileName).suffix())
        .value_or(formatForReader(params.fileFormat).value_or(ImageFileFormat::Jpeg));
}

} // namespace

void SaveService::saveAs(const LayerStack &view, const QString &folder, const QString &file,
                         bool scale, ExistingFile existing) const
{
    if (view.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString path = checkedTarget(folder, file);
    // A save killed in this folder earlier left its temporary file here.
    removeStaleTemporaryFilesOnce(QFileInfo(path).absolutePath());
    const ImageFileFormat format = formatFor(file, view.params());
    const ImageWriteOptions options = writeOptions(view.params());
    // The scaled copy is written; the view keeps its sheet, so a failed
    // write cannot leave the small picture behind in the view.
    if (scale) {
        const QImage scaled =
            resampleBicubic(view.photo(), SaveCommands::kScaledWidth, SaveCommands::kScaledHeight);
        writeImageFile(path, scaled, format, options, existing);
    } else {
        writeImageFile(path, view.photo(), format, options, existing);
    }
}

void SaveService::saveRowsAs(const ImageParams &params, const ImageRows &rows,
                             const QString &folder, const QString &file, bool scale,
                             ExistingFile existing) const
{
    if (rows.width <= 0 || rows.height <= 0)
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString path = checkedTarget(folder, file);
    // A save killed in this folder earlier left its temporary file here.
    removeStaleTemporaryFilesOnce(QFileInfo(path).absolutePath());
    const ImageFileFormat format = formatFor(file, params);
    const ImageWriteOptions options = writeOptions(params);
    if (!scale) {
        writeImageRows(path, rows, format, options, existing);
        return;
    }
    // The 413 x 531 photo is resampled from the whole single photo, which
    // is small.
    QImage whole(rows.width, rows.height, QImage::Format_RGB32);
    if (whole.isNull())
        throw PortrikaError(
            QStringLiteral("Der Arbeitsspeicher reicht für dieses Bild nicht aus."));
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(whole.scanLine(y), rows.row(y), size_t(rows.width) * 4);
    writeImageFile(path,
                   resampleBicubic(whole, SaveCommands::kScaledWidth, SaveCommands::kScaledHeight),
                   format, options, existing);
}

QString SaveService::saveFolder() const
{
    return SaveCommands::saveFolder(m_settings.values(), m_lastSaveDir, m_saveDir);
}

void SaveService::saveWithDialog(LayerStack &view, const PdfWriter &pdf)
{
    saveImage(view, SaveCommands::dialogFolder(m_settings.values(), m_lastSaveDir), QString(),
              false, pdf);
}

void SaveService::quickSave(LayerStack &view)
{
    const SettingsValues &s = m_settings.values();
    saveImage(view, saveFolder(), fileName(s.FileNameEd, s.FileVarCombo, s.FileTypCombo),
              s.ScaleImageCk);
}

DigitalPhoto SaveService::writeDigital(const QImage &cut, QSize frame, const ImageParams &params,
                                       const DigitalForm &form, const QString &path,
                                       ExistingFile existing) const
{
    QString why;
    const std::optional<DigitalPhoto> photo =
        makeDigitalPhoto(cut, frame, form, writeOptions(params), &why);
    if (!photo)
        throw PortrikaError(QStringLiteral("Das digitale Passbild wurde nicht gespeichert.\n") +
                            why);
    writeImageFile(path, photo->image, photo->format, photo->options, existing);
    // What the office will see is the file, not the estimate.
    const qint64 written = QFileInfo(path).size();
    if (photo->limitBytes > 0 && written > photo->limitBytes) {
        QFile::remove(path);
        throw PortrikaError(QStringLiteral("Das digitale Passbild \"%1\" wurde mit %2 Bytes "
                                           "größer als die erlaubten %3 Bytes und wurde wieder "
                                           "entfernt.")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(written)
                                .arg(photo->limitBytes));
    }
    return *photo;
}

DigitalPhoto SaveService::saveDigitalAs(const QImage &cut, QSize frame, const ImageParams &params,
                                        const DigitalForm &form, const QString &folder,
                                        const QString &file, ExistingFile existing) const
{
    const QString path = checkedTarget(folder, file);
    // A save killed in this folder earlier left its temporary file here.
    removeStaleTemporaryFilesOnce(QFileInfo(path).absolutePath());
    return writeDigital(cut, frame, params, form, path, existing);
}

bool SaveService::saveDigitalWithDialog(const QImage &cut, QSize frame, const ImageParams &params,
                                        const DigitalForm &form)
{
    const std::optional<ImageFileFormat> format = digitalFileFormat(form.format);
    const bool png = format == ImageFileFormat::Png;
    const QString suffix = png ? QStringLiteral("png") : QStringLiteral("jpg");
    const QString filter = png ? QStringLiteral("PNG-Grafikdatei (*.png)|*.png")
                               : QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|"
                                                "JPEG-Grafikdatei (*.jpeg)|*.jpeg");
    // Before the dialog: a photo that cannot meet the form is not asked a
    // name for.
    QString why;
    if (!format || !planDigitalPhoto(cut.size(), frame, form, &why)) {
        if (!format)
            why = QStringLiteral("Das Dateiformat \"%1\", das die Stelle verlangt, kann "
                                 "Portrika nicht schreiben.")
                      .arg(form.format);
        throw PortrikaError(QStringLiteral("Das digitale Passbild kann nicht gespeichert "
                                           "werden.\n") +
                            why);
    }
    const QString proposal =
        ClientRoutines::ChangeNameSuffix(m_originalFileName, QStringLiteral("_digital"));
    const SaveFileChoice choice = m_dialogs.saveFile(
        QStringLiteral("Digitales Passbild speichern"),
        SaveCommands::dialogFolder(m_settings.values(), m_lastSaveDir), proposal, filter, suffix);
    if (choice.fileName.isEmpty())
        return false;
    const SaveTarget target = resolveSaveTarget(choice.fileName, choice.typePattern, suffix);
    if (target.format != format)
        throw PortrikaError(QStringLiteral("Das digitale Passbild wurde nicht unter \"%1\" "
                                           "gespeichert: Die Stelle verlangt eine %2-Datei "
                                           "(Endung .%3).")
                                .arg(QDir::toNativeSeparators(choice.fileName),
                                     png ? QStringLiteral("PNG") : QStringLiteral("JPEG"), suffix));
    // The dialog asked about the name it returned; a suffix added here makes
    // another file, which must not be replaced without asking.
    if (target.fileName != choice.fileName && QFileInfo::exists(target.fileName) &&
        !m_dialogs.confirm(QStringLiteral("Die Datei \"%1\" ist bereits vorhanden.\nMöchten Sie "
                                          "sie ersetzen?")
                               .arg(QDir::toNativeSeparators(target.fileName))))
        return false;
    m_lastSaveDir = QFileInfo(target.fileName).absolutePath();
    removeStaleTemporaryFilesOnce(m_lastSaveDir);
    const DigitalPhoto written =
        writeDigital(cut, frame, params, form, target.fileName, ExistingFile::Replace);
    m_dialogs.message(
        QStringLiteral("Das digitale Passbild wurde unter %1 gespeichert (%2).")
            .arg(QDir::toNativeSeparators(target.fileName), digitalPhotoSummary(written)));
    return true;
}

void SaveService::writeIptc(LayerStack &view, const QString &title, const QString &keywords)
{
    ImageParams &params = view.params();
    params.iptc = Iptc::withTitleAndKeywords(params.iptc, title, keywords);
}

bool SaveService::rewriteIptc(const QString &path, const QString &title, const QString &keywords)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    auto failed = [&](const QString &why) {
        m_dialogs.error(QStringLiteral("Die Stichwörter konnten nicht in \"%1\" geschrieben "
                                       "werden.\n%2")
                            .arg(QDir::toNativeSeparators(path), why));
        return false;
    };
    if (info.size() > kMaxRewriteBytes)
        return failed(QStringLiteral("Die Datei ist zu groß."));
    QFile file(path);
    if (const ReadableFile::Status opened = ReadableFile::open(file);
        opened != ReadableFile::Status::Ok)
        return failed(opened == ReadableFile::Status::NotRegular
                          ? QStringLiteral("Sie ist keine gewöhnliche Datei.")
                          : QStringLiteral("Die Datei kann nicht gelesen werden."));
    const QByteArray jpeg = ReadableFile::readAtMost(file, kMaxRewriteBytes);
    file.close();
    if (jpeg.size() > kMaxRewriteBytes)
        return failed(QStringLiteral("Die Datei ist zu groß."));

    // A fresh set holding only the title and the keywords.
    const QByteArray records = Iptc::buildRecords(
        Iptc::parseRecords(Iptc::withTitleAndKeywords({}, title, keywords)), true);
    QString why;
    const std::optional<QByteArray> rewritten = Iptc::replaceJpegIptc(jpeg, records, &why);
    if (!rewritten)
        return failed(why);
    if (!replaceFile(path, *rewritten, &why))
        return failed(why);
    return true;
}
