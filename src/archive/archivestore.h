#pragma once

#include "archive/archiverecord.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

// The archive table "ImgDB" of the database "PKXImageBase": one record per
// archived photo, a descending index on the creation time ("ImgErstellt_idx",
// the order every listing uses: newest first) and a full-text index over
// the texts a card shows, kept in step by triggers.
//
// The SQL is standard where SQLite allows it, every value is bound, and what
// belongs to SQLite alone (the auto-increment key, the full-text table and
// its triggers, the search) is kept in a few named places, so that a server
// database can follow as a second back end behind the same interface.
//
// Errors of the database arrive as PortrikaError with the engine's text.
class ArchiveStore
{
public:
    // The schema this program writes; a database of a higher version was
    // written by a newer program and is refused.
    static constexpr int kSchemaVersion = 1;

    ArchiveStore();
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    // Opens (or creates) the database in folder. True when connected.
    bool open(const QString &folder);
    void close();
    [[nodiscard]] bool isOpen() const;
    // Brings the schema up to kSchemaVersion in ordered steps; harmless on
    // an up-to-date database (run at every start). Refuses (and closes) a
    // database written by a newer program.
    void createSchema();
    // Open and the table exists: records can be read and written.
    [[nodiscard]] bool isReady() const;
    [[nodiscard]] int schemaVersion() const;
    [[nodiscard]] QString fileName() const;
    // The database's file inside folder.
    [[nodiscard]] static QString databaseFile(const QString &folder);

    // Adds a record in one transaction: inserts `fields` (without name and
    // thumbnail) to obtain the "ID", lets `complete` write the photo's file
    // and fill in name and thumbnail, stores them and commits. If `complete`
    // or a later step throws, the record is rolled back and the error passes
    // on, so no record names a file that was not written. Returns the "ID".
    qint64 appendRecord(const ArchiveRecord &fields,
                        const std::function<void(ArchiveRecord &record)> &complete);
    void setTags(qint64 id, const QString &tags);
    void remove(qint64 id);

    [[nodiscard]] qint64 count() const;
    // All "ID"s, newest first.
    [[nodiscard]] QList<qint64> allIds() const;
    // The "ID"s matching the search box text (see archivesearch.h), newest
    // first; all of them for a text without a usable term.
    [[nodiscard]] QList<qint64> search(const QString &searchText) const;
    // The records of ids without thumbnails, in no particular order.
    [[nodiscard]] QList<ArchiveRecord> records(const QList<qint64> &ids) const;
    [[nodiscard]] std::optional<ArchiveRecord> record(qint64 id) const;
    [[nodiscard]] QByteArray thumbnail(qint64 id) const;

    // The connection, for checks from outside (integrity, raw rows in tests).
    [[nodiscard]] QSqlDatabase database() const;

private:
    void exec(const QString &sql) const;
    QList<qint64> ids(const QString &sql, const QStringList &values) const;

    QString m_connection;
};
