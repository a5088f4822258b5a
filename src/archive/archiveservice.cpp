#include "archive/archiveservice.h"

#include "output/imagewriter.h"
#include "output/resample.h"
#include "output/saveservice.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/imagereader.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/quarterturn.h"
#include "platform/safesave.h"
#include "sheet/sheetimageops.h"
#include "sheet/sheetmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

ArchiveService::ArchiveService(SaveService &saving, DialogService &dialogs)
    : m_saving(saving), m_dialogs(dialogs)
{
}

bool ArchiveService::connectEmbedded(const QString &folder) { return m_store.open(folder); }

bool ArchiveService::connectServer(const ArchiveConnection &server)
{
    return m_store.openServer(server);
}

bool ArchiveService::ensureReady() { return m_store.reconnect(); }

bool ArchiveService::createSchema()
{
    m_store.createSchema();
    return true;
}

QSize archiveThumbnailSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QSize();
    const qint64 w = qint64(180) * width / height;
    return QSize(int(std::clamp<qint64>(w, 1, 65535)), 180);
}

QString archiveFilePath(const QString &archiveFolder, const ArchiveRecord &record)
{
    static const QRegularExpression folder(QStringLiteral("^(\\d{4})[\\\\/](\\d{2})$"));
    static const QRegularExpression name(QStringLiteral("^\\d{4}_\\d{2}_\\d{5,19}\\.jpg$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = folder.match(record.folder);
    if (!m.hasMatch() || !name.match(record.name).hasMatch())
        return QString();
    return ClientRoutines::ExcludeBackslash(archiveFolder) + u'/' + m.captured(1) + u'/' +
           m.captured(2) + u'/' + record.name;
}

QString keywordText(const QString &editorText)
{
    if (editorText.isEmpty())
        return QString();
    QString text = editorText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    QString out;
    for (const QString &line : std::as_const(lines))
        out += line + QStringLiteral("\r\n");
    return out;
}

QString keywordTitle(const QString &editorText)
{
    QString text = editorText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.section(u'\n', 0, 0);
}

QString archiveTimeText(const QDateTime &created)
{
    return created.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

namespace {

// The photo is written under this name beside its final one and renamed
// only once its record is committed: a program killed in between leaves a
// file that no record names and no number is blocked by. The name carries
// the marker of our temporary files (see safesave.h).
QString stagingName(const QString &file)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix +=
            QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return file + QLatin1String(kTemporaryFileMarker) + suffix;
}

// Whether the number of `name` is in use in `folder`: its file is there, or
// a photo is (or was, before a crash) being written under it.
bool fileNumberTaken(const QString &folder, const QString &name)
{
    if (QFileInfo(folder + u'/' + name).exists() || QFileInfo(folder + u'/' + name).isSymLink())
        return true;
    return !QDir(folder)
                .entryList({name + QLatin1String(kTemporaryFileMarker) + u'*'},
                           QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
}

} // namespace

int ArchiveService::tidyMonthFolder(const QString &folder, const QString &storedFolder)
{
    // Files of a run killed while archiving, old enough that no running
    // program still writes them. A photo whose record was committed just
    // before the end is put in its place; anything else goes (removed below
    // with the other temporary files).
    static const QRegularExpression staged(
        QStringLiteral("^(\\d{4}_\\d{2}_\\d{5,19}\\.jpg)%1[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(QLatin1String(kTemporaryFileMarker))));
    int adopted = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList found = QDir(folder).entryInfoList(
        {u'*' + QLatin1String(kTemporaryFileMarker) + QStringLiteral("??????")},
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : found) {
        const QRegularExpressionMatch m = staged.match(info.fileName());
        if (!m.hasMatch() || info.isSymLink() ||
            info.lastModified().toUTC().secsTo(now) < kStaleSeconds)
            continue;
        const QString target = folder + u'/' + m.captured(1);
        if (!QFileInfo::exists(target) && m_store.hasRecord(storedFolder, m.captured(1)) &&
            QFile::rename(info.absoluteFilePath(), target))
            ++adopted;
    }
    removeStaleTemporaryFiles(folder, kStaleSeconds);
    return adopted;
}

void ArchiveService::archiveImage(LayerStack &view, const QString &archiveDir,
                                  const QString &keywords, const QString &title,
                                  const QString &maskName, const QDateTime &now)
{
    // A photo the user believes archived must be archived, or the user
    // must hear that it was not. A lost connection, or a database that was
    // locked at start, is tried again here.
    if (!m_store.reconnect())
        throw PortrikaError(QStringLiteral(
            "Das Bild wurde nicht im Bildarchiv gespeichert: Die Bildarchiv-Datenbank ist nicht "
            "geöffnet."));
    const QString archive = ClientRoutines::ExcludeBackslash(archiveDir);
    if (archive.isEmpty())
        throw PortrikaError(QStringLiteral("Das Bild wurde nicht im Bildarchiv gespeichert: Sie "
                                           "haben kein Bilddatenbankverzeichnis in den "
                                           "Einstellungen angegeben."));
    if (!QFileInfo(archive).isDir())
        throw PortrikaError(QStringLiteral("Das Bild wurde nicht im Bildarchiv gespeichert: Das "
                                           "Bilddatenbankverzeichnis \"%1\" ist nicht vorhanden.")
                                .arg(QDir::toNativeSeparators(archive)));
    const QDate today = now.date();
    const QString subDir = ClientRoutines::GetArchivSubDir(today); // "YYYY/MM"
    const QString folder = archive + u'/' + subDir;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw PortrikaError(
            QStringLiteral("Das Bild wurde nicht im Bildarchiv gespeichert: Der Ordner \"%1\" "
                           "konnte nicht angelegt werden.")
                .arg(QDir::toNativeSeparators(folder)));
    if (view.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Archivieren vorhanden."));

    ArchiveRecord fields;
    fields.created = now;
    fields.templateName = maskName;
    fields.folder = QString(subDir).replace(u'/', u'\\'); // stored as YYYY\MM on every system
    fields.tags = keywords;
    tidyMonthFolder(folder, fields.folder);

    // The view keeps title and keywords: later saves of this photo carry them.
    m_saving.writeIptc(view, title, keywords);
    const QImage photo = view.photo(); // shared, not copied
    const ImageParams params = view.params();
    const ImageWriteOptions options = m_saving.writeOptions(params);

    // Written under a staging name while its record is stored; renamed once
    // the record is committed. A failure before removes it again, so record
    // and file come together or not at all.
    QString staged;
    QString file;
    const auto nameOf = [&](qint64 id) {
        return ClientRoutines::GetArchivFileName(int(id), today) + QStringLiteral(".jpg");
    };
    qint64 id = 0;
    try {
        id = m_store.appendRecord(
            fields,
            [&](ArchiveRecord &record) {
                record.name = nameOf(record.id);
                file = folder + u'/' + record.name;
                const QString target = stagingName(file);
                writeImageFile(target, photo, ImageFileFormat::Jpeg, options, ExistingFile::Keep);
                staged = target;
                const QSize thumbSize = archiveThumbnailSize(photo.width(), photo.height());
                const QImage thumb = resampleBicubic(photo, thumbSize.width(), thumbSize.height());
                QString why;
                const std::optional<QByteArray> jpeg =
                    encodeJpeg(thumb, options.jpegQuality, options.dpiX, options.dpiY, &why);
                if (!jpeg)
                    throw PortrikaError(
                        QStringLiteral("Das Vorschaubild für das Bildarchiv konnte nicht erstellt "
                                       "werden.\n%1")
                            .arg(why));
                record.thumbnail = *jpeg;
            },
            [&](qint64 number) { return fileNumberTaken(folder, nameOf(number)); });
    } catch (...) {
        if (!staged.isEmpty())
            QFile::remove(staged);
        throw;
    }
    // Never over another file: the rename refuses one that appeared since.
    if (!QFile::rename(staged, file)) {
        QFile::remove(staged);
        try {
            m_store.remove(id);
        } catch (const PortrikaError &) {
            // The record stays without its file; the message below says the
            // photo was not archived, and reopening it says the file is missing.
        }
        throw PortrikaError(
            QStringLiteral("Das Bild wurde nicht im Bildarchiv gespeichert: Die Datei \"%1\" "
                           "konnte nicht angelegt werden.")
                .arg(QDir::toNativeSeparators(file)));
    }
    // The browser opens on the photo just archived.
    m_currentId = id;
}

QString ArchiveService::fileNameFromRecord(const QString &archiveDir) const
{
    std::optional<ArchiveRecord> record;
    if (m_currentId > 0 && m_store.isReady())
        record = m_store.record(m_currentId);
    const QString shown = record ? ClientRoutines::ExcludeBackslash(archiveDir) + u'/' +
                                       QString(record->folder).replace(u'\\', u'/') + u'/' +
                                       record->name
                                 : ClientRoutines::ExcludeBackslash(archiveDir) + u'/';
    const QString path = record ? archiveFilePath(archiveDir, *record) : QString();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    m_dialogs.message(QStringLiteral("Datei ") + QDir::toNativeSeparators(shown) +
                      QStringLiteral(" konnte nicht gefunden werden!"));
    return QString();
}

bool ArchiveService::editTags(const QString &archiveDir, const QString &keywords,
                              const QString &title)
{
    if (m_currentId <= 0 || !m_store.record(m_currentId))
        return false;
    m_store.setTags(m_currentId, keywords);
    if (archiveDir.isEmpty())
        return true;
    const QString file = fileNameFromRecord(archiveDir);
    if (!file.isEmpty())
        m_saving.rewriteIptc(file, title, keywords);
    return true;
}

void ArchiveService::loadArchiveSheet(LayerStack &view, const QString &fileName, int tileIndex,
                                      bool turn)
{
    LoadResult loaded = loadImageFile(fileName);
    if (!loaded.ok())
        throw PortrikaError(loaded.error);
    QImage cell = std::move(loaded.image);
    if (turn)
        cell = rotateQuarterTurns(cell, 90);
    const SheetOps::TileGrid grid =
        SheetOps::tileGridForIndex(tileIndex).value_or(SheetOps::TileGrid{});
    const qint64 width = qint64(cell.width()) * grid.columns;
    const qint64 height = qint64(cell.height()) * grid.rows;
    if (!SheetOps::sheetSizeAllowed(width, height))
        throw PortrikaError(reprintTooLargeMessage(width, height));
    QImage sheet = (grid.columns == 1 && grid.rows == 1)
                       ? cell
                       : SheetOps::MakeTile(cell, grid.columns, grid.rows);
    if (sheet.isNull())
        throw PortrikaError(reprintOutOfMemoryMessage(width, height));
    view.clear();
    view.ClearAllUndo();
    view.setPhoto(std::move(sheet), loaded.params);
    view.setLayersCurrent(0);
}
