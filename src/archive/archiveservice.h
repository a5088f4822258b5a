#pragma once

#include "archive/archivestore.h"

#include <QDateTime>
#include <QSize>
#include <QString>

class DialogService;
class LayerStack;
class SaveService;
struct ImageParams;
class QImage;

// The image archive: every archived photo is a JPEG file in a year/month
// folder below the archive folder plus one record of the store. Holds the
// browser's current record, which the reprint and the keyword edit act on.
class ArchiveService
{
public:
    ArchiveService(SaveService &saving, DialogService &dialogs);

    [[nodiscard]] ArchiveStore &store() { return m_store; }
    [[nodiscard]] const ArchiveStore &store() const { return m_store; }

    // Opens the embedded database in folder. Throws PortrikaError.
    bool connectEmbedded(const QString &folder);
    // The server archive instead (see ArchiveConnection). Throws PortrikaError.
    bool connectServer(const ArchiveConnection &server);
    // Makes or upgrades the table and its indexes. Throws PortrikaError.
    bool createSchema();
    // Before a use of the archive: a server connection that was lost is made
    // again. True when the archive is ready; throws PortrikaError (German)
    // when the server still cannot be reached.
    bool ensureReady();

    // Archives the view's photo below the archive folder archiveDir with the
    // keyword text keywords (title title) and the template maskName:
    // IPTC title and keywords go into the view's metadata, the photo into
    // archiveDir/YYYY/MM/YYYY_MM_NNNNN.jpg, the record with its thumbnail into
    // the store, all or nothing. Throws PortrikaError when the photo cannot
    // be archived (no archive folder, no database, file not written, server
    // gone); a file written before a later step failed is removed again.
    // An existing file is never replaced: its number is passed over. The
    // photo is written under a temporary name and renamed once its record
    // is committed; what a killed run left in the month folder is tidied
    // first (tidyMonthFolder). The new record becomes the current one.
    void archiveImage(LayerStack &view, const QString &archiveDir, const QString &keywords,
                      const QString &title, const QString &maskName,
                      const QDateTime &now = QDateTime::currentDateTime());

    // The browser's current record; 0 when there is none.
    [[nodiscard]] qint64 currentId() const { return m_currentId; }
    void setCurrentId(qint64 id) { m_currentId = id; }
    // Full path of the current record's file below archiveDir, or empty after
    // telling the user that it cannot be found.
    [[nodiscard]] QString fileNameFromRecord(const QString &archiveDir) const;

    // The keyword edit of the current record: stores keywords and, when
    // archiveDir is set and the file exists, rewrites its IPTC title and
    // keywords. False when there is no current record.
    bool editTags(const QString &archiveDir, const QString &keywords, const QString &title);

    // An archived photo as a finished sheet in the view: loaded, turned when
    // turn is set, tiled by the image-count index without adding a gap (the
    // file holds the border it was archived with). Throws PortrikaError when
    // the file cannot be read or the sheet would be too large; the view is
    // unchanged then.
    void loadArchiveSheet(LayerStack &view, const QString &fileName, int tileIndex, bool turn);

    // Files older than this (s) with our temporary marker in a month folder
    // were left by a killed run.
    static constexpr qint64 kStaleSeconds = 600;
    // Tidies the month folder (stored in records as storedFolder, "YYYY\MM")
    // before archiving into it: a stale staged photo whose record exists and
    // whose file does not is renamed into place; other stale temporary files
    // are removed. Returns how many photos were put in place.
    int tidyMonthFolder(const QString &folder, const QString &storedFolder);

private:
    ArchiveStore m_store;
    SaveService &m_saving;
    DialogService &m_dialogs;
    qint64 m_currentId = 0;
};

// Size of the thumbnail of a width x height photo: 180 px high, 180 * width
// / height wide (truncated), at least 1.
[[nodiscard]] QSize archiveThumbnailSize(int width, int height);
// The record's file below archiveFolder, or empty when the stored folder and
// name are not of the form the archive writes (YYYY\MM, YYYY_MM_N….jpg): a
// record must not lead anywhere else.
[[nodiscard]] QString archiveFilePath(const QString &archiveFolder, const ArchiveRecord &record);
// The tag editor's text as stored: each line followed by CR LF (a final
// line break adds no empty line); and its first line, the title.
[[nodiscard]] QString keywordText(const QString &editorText);
[[nodiscard]] QString keywordTitle(const QString &editorText);
// How a card shows the creation time.
[[nodiscard]] QString archiveTimeText(const QDateTime &created);
