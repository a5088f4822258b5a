// Saving the view's image and the IPTC operations.
#include "output/saveservice.h"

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

QString SaveService::GetFileName(const QString &aName, int aVar, int aExt,
                                 const QDateTime &now) const
{
    const QDate today = now.date();
    QString variable;
    switch (aVar) {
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
    if (aExt == 0)
        ext = QStringLiteral(".jpg");
    else if (aExt == 1)
        ext = QStringLiteral(".jp2");
    return aName + variable + ext;
}

void SaveService::SaveImage(LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                            bool aScaleImg, const PdfWriter &pdf)
{
    if (view.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString folder = ClientRoutines::ExcludeBackslash(aSaveDir);

    if (!aFileName.isEmpty()) {
        saveAs(view, folder, aFileName, aScaleImg, ExistingFile::Replace);
        m_dialogs.message(QStringLiteral("Das Bild wurde unter ") +
                          QDir::toNativeSeparators(folder + u'/' + aFileName) +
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

QString SaveService::checkedTarget(const QString &aSaveDir, const QString &aFileName) const
{
    // The name comes from the settings profile or the command line, which
    // may have been edited or brought from elsewhere: it must not lead out
    // of the save folder (with no type selected it has no extension either).
    if (aFileName.contains(u'/') || aFileName.contains(u'\\') || aFileName.contains(u':') ||
        aFileName.trimmed() == QLatin1String(".") || aFileName.trimmed() == QLatin1String(".."))
        throw PortrikaError(
            QStringLiteral("Das Bild wurde nicht gespeichert: Der Dateiname \"%1\" darf kein "
                           "Verzeichnis enthalten.\nBitte ändern Sie den Dateinamen in den "
                           "Einstellungen.")
                .arg(aFileName));
    return ClientRoutines::ExcludeBackslash(aSaveDir) + u'/' + aFileName;
}

namespace {

ImageFileFormat formatFor(const QString &fileName, const ImageParams &params)
{
    return formatForSuffix(QFileInfo(fileName).suffix())
        .value_or(formatForReader(params.fileFormat).value_or(ImageFileFormat::Jpeg));
}

} // namespace

void SaveService::saveAs(const LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                         bool aScaleImg, ExistingFile existing) const
{
    if (view.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString path = checkedTarget(aSaveDir, aFileName);
    // A save killed in this folder earlier left its temporary file here.
    removeStaleTemporaryFilesOnce(QFileInfo(path).absolutePath());
    const ImageFileFormat format = formatFor(aFileName, view.params());
    const ImageWriteOptions options = writeOptions(view.params());
    // The scaled copy is written; the view keeps its sheet, so a failed
    // write cannot leave the small picture behind in the view.
    if (aScaleImg) {
        const QImage scaled =
            resampleBicubic(view.photo(), SaveCommands::kScaledWidth, SaveCommands::kScaledHeight);
        writeImageFile(path, scaled, format, options, existing);
    } else {
        writeImageFile(path, view.photo(), format, options, existing);
    }
}

void SaveService::saveRowsAs(const ImageParams &params, const ImageRows &rows,
                             const QString &aSaveDir, const QString &aFileName, bool aScaleImg,
                             ExistingFile existing) const
{
    if (rows.width <= 0 || rows.height <= 0)
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Speichern vorhanden."));
    const QString path = checkedTarget(aSaveDir, aFileName);
    // A save killed in this folder earlier left its temporary file here.
    removeStaleTemporaryFilesOnce(QFileInfo(path).absolutePath());
    const ImageFileFormat format = formatFor(aFileName, params);
    const ImageWriteOptions options = writeOptions(params);
    if (!aScaleImg) {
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
    SaveImage(view, SaveCommands::dialogFolder(m_settings.values(), m_lastSaveDir), QString(),
              false, pdf);
}

void SaveService::quickSave(LayerStack &view)
{
    const SettingsValues &s = m_settings.values();
    SaveImage(view, saveFolder(), GetFileName(s.FileNameEd, s.FileVarCombo, s.FileTypCombo),
              s.ScaleImageCk);
}

void SaveService::SaveIptcToImage(LayerStack &view, const QString &aFirstLine,
                                  const QString &aKeyWords)
{
    ImageParams &params = view.params();
    params.iptc = Iptc::withTitleAndKeywords(params.iptc, aFirstLine, aKeyWords);
}

bool SaveService::RewriteIptcToImage(const QString &aFileName, const QString &aFirstLine,
                                     const QString &aKeyWords)
{
    const QFileInfo info(aFileName);
    if (!info.exists() || info.isDir())
        return false;
    auto failed = [&](const QString &why) {
        m_dialogs.error(QStringLiteral("Die Stichwörter konnten nicht in \"%1\" geschrieben "
                                       "werden.\n%2")
                            .arg(QDir::toNativeSeparators(aFileName), why));
        return false;
    };
    if (info.size() > kMaxRewriteBytes)
        return failed(QStringLiteral("Die Datei ist zu groß."));
    QFile file(aFileName);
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
        Iptc::parseRecords(Iptc::withTitleAndKeywords({}, aFirstLine, aKeyWords)), true);
    QString why;
    const std::optional<QByteArray> rewritten = Iptc::replaceJpegIptc(jpeg, records, &why);
    if (!rewritten)
        return failed(why);
    if (!replaceFile(aFileName, *rewritten, &why))
        return failed(why);
    return true;
}
