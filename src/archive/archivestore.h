#pragma once

#include "archive/archiverecord.h"
#include "platform/archiveconnection.h"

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
// Two back ends behind this one interface: embedded (an SQLite file with an
// FTS5 index kept by triggers) and server (PostgreSQL, shared by several
// workstations: the numbers come from an identity column, the words from a
// generated tsvector column with a GIN index). The SQL is standard where both
// allow it, every value is bound, and what belongs to one engine alone (the
// key, the full-text index, the search, the time column's text) is kept in a
// few named places.
//
// Errors of the database arrive as PortrikaError: a German message saying
// what failed, why (locked, disk full, read-only, damaged, server not
// reachable) and what to do, with the engine's own text as its details. A
// server connection that breaks is closed with a German message; the next
// use (reconnect()) connects again. An embedded database that could not be
// opened (locked by another program at start) is opened again by the next
// reconnect().
//
// Writes on the embedded database take the write lock when they begin
// (BEGIN IMMEDIATE): two programs archiving at once wait for each other
// within the busy timeout instead of failing when a reader tries to become a
// writer. The timeout counts only while the other program makes no
// progress: one that archives photo after photo lets a waiting one in
// between its photos, and does not make it give up.
class ArchiveStore
{
public:
    // The schema this program writes; a database of a higher version was
    // written by a newer program and is refused.
    static constexpr int kSchemaVersion = 2;

    ArchiveStore();
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    enum class Backend { Embedded, Server };

    // How long a statement waits for another program's lock on the embedded
    // database before it fails (ms). Takes effect at the next open() and the
    // next write.
    void setBusyTimeout(int milliseconds) { m_busyTimeout = milliseconds; }

    // Opens (or creates) the embedded database in folder. True when connected.
    // The database file and the engine's side files ("-journal", "-wal",
    // "-shm") must be regular files when they exist; anything else (a FIFO
    // would block the open) is refused with a German message.
    bool open(const QString &folder);
    // Connects to the server archive; the password comes from ~/.pgpass (or
    // the server needs none). True when connected.
    bool openServer(const ArchiveConnection &server);
    [[nodiscard]] Backend backend() const { return m_backend; }
    // Before a use: connects again after a lost server connection, opens
    // again an embedded database that could not be opened before, and
    // checks the schema. True when ready; throws PortrikaError (German) when
    // the database still cannot be reached, is locked or damaged.
    bool reconnect();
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
    // A number for which numberTaken() is true (its file is already there)
    // is passed over: the record takes the next number instead, so a stray
    // file neither blocks the archive nor is overwritten.
    qint64 appendRecord(const ArchiveRecord &fields,
                        const std::function<void(ArchiveRecord &record)> &complete,
                        const std::function<bool(qint64 id)> &numberTaken = {});
    void setTags(qint64 id, const QString &tags);
    // Copies records of another archive (with thumbnails) in one transaction;
    // a record whose folder and file name are already here is skipped, so a
    // second copy adds nothing. Returns the number copied. The numbers given
    // out afterwards lie above every copied file number, so a new photo never
    // takes the name of a copied one.
    int copyRecords(const QList<ArchiveRecord> &records);
    void remove(qint64 id);

    [[nodiscard]] qint64 count() const;
    // Whether a record names the file `name` in `folder` ("2024\03").
    [[nodiscard]] bool hasRecord(const QString &folder, const QString &name) const;
    // All "ID"s, newest first.
    [[nodiscard]] QList<qint64> allIds() const;
    // The "ID"s matching the search box text (see archivesearch.h), newest
    // first; all of them for a text without a usable term.
    [[nodiscard]] QList<qint64> search(const QString &searchText) const;
    // The records of ids without thumbnails, in no particular order.
    [[nodiscard]] QList<ArchiveRecord> records(const QList<qint64> &ids) const;
    [[nodiscard]] std::optional<ArchiveRecord> record(qint64 id) const;
    [[nodiscard]] QByteArray thumbnail(qint64 id) const;
    // The records of ids with their thumbnails.
    [[nodiscard]] QList<ArchiveRecord> recordsWithThumbnails(const QList<qint64> &ids) const;

    // The connection, for checks from outside (integrity, raw rows in tests).
    [[nodiscard]] QSqlDatabase database() const;

private:
    void exec(const QString &sql) const;
    // A prepared statement; a statement the engine cannot prepare (a
    // damaged file) fails here with its own reason.
    [[nodiscard]] QSqlQuery prepared(const QString &sql, const QString &what) const;
    // Begins and commits a write transaction (embedded: BEGIN IMMEDIATE,
    // tried again while another program holds the lock, within the busy
    // timeout, counted anew whenever another program commits).
    void beginWrite();
    void commitWrite(const QString &what);
    void rollbackWrite();
    // Embedded: the engine's counter of commits by other connections (-1
    // when it cannot be read now), and the engine's own wait for a lock.
    [[nodiscard]] qint64 dataVersion() const;
    void setEngineBusyTimeout(int milliseconds) const;
    // How often a waiting write looks for another program's progress (ms),
    // and how many busy timeouts it waits at most while others progress.
    static constexpr int kProgressLookMs = 50;
    static constexpr int kWriteWaitLimit = 12;
    // Open and the table is there; an error of the engine (locked, damaged)
    // is thrown, not taken for a missing table.
    [[nodiscard]] bool checkedReady() const;
    QList<qint64> ids(const QString &sql, const QStringList &values) const;
    [[nodiscard]] bool hasTable(const QString &name) const;
    // Server: whether the connection broke (checked now, then remembered).
    bool connectionLost() const;
    [[nodiscard]] QList<qint64> serverSearch(const QString &searchText) const;
    // Embedded: whether a failure comes from damaged pages of the file
    // (the engine's quick check is asked when the error does not say).
    [[nodiscard]] bool damaged(const QSqlError &error) const;
    // Throws the error of what failed; on the server, a connection found
    // broken is closed first and the message says so.
    [[noreturn]] void fail(const QString &what, const QSqlError &error) const;

    QString m_connection;
    Backend m_backend = Backend::Embedded;
    QString m_folder; // of the embedded database, for opening again
    int m_busyTimeout = 5000;
    ArchiveConnection m_server;
    mutable bool m_lost = false;
};
