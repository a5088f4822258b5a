#include "archive/archivestore.h"

#include "archive/archivesearch.h"
#include "platform/portrikaerror.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Creation times are stored as sortable text in local time; the newest-first
// order is the text order.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    throw PortrikaError(QStringLiteral("Fehler im Bildarchiv: %1\n%2").arg(what, error.text()));
}

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("PKXImageBase-%1").arg(counter.fetchAndAddRelaxed(1));
}

// --- SQLite's own part: the full-text index and its triggers.

// What the index stores of a text: the characters that are neither word
// characters nor separators are dropped (the search drops them from its
// terms as well).
QString indexed(const QString &expression)
{
    QString out = QStringLiteral("coalesce(%1, '')").arg(expression);
    for (QChar c : ArchiveSearch::droppedCharacters()) {
        const QString literal = c == u'\'' ? QStringLiteral("''") : QString(c);
        out = QStringLiteral("replace(%1, '%2', '')").arg(out, literal);
    }
    return out;
}

// The index columns of a row (`row` is new or old), in the order of the
// full-text table: the keywords, the file name with "_" read as a space (so
// year, month and number are words), the template and the creation time as
// the cards show it.
QString indexedValues(const QString &row)
{
    return QStringList{
        indexed(row + QStringLiteral(".\"ImgTags\"")),
        indexed(QStringLiteral("replace(%1.\"ImgName\", '_', ' ')").arg(row)),
        indexed(row + QStringLiteral(".\"ImgType\"")),
        indexed(QStringLiteral("strftime('%d.%m.%Y %H:%M:%S', %1.\"ImgErstellt\")").arg(row)),
    }
        .join(QStringLiteral(", "));
}

const QString kFtsColumns =
    QStringLiteral("\"ImgTags\", \"ImgName\", \"ImgType\", \"ImgErstellt\"");

// Word separators: the codes 1 to 32 and * + , - / : ; < = > \ ` (unicode61
// separates at white space, controls and punctuation already; the list
// states it). Word characters: digits, letters (umlauts and ß included,
// kept apart from their base letters) and the underscore.
const QString kTokenizer =
    QStringLiteral("unicode61 remove_diacritics 0 separators '*+,-/:;<=>\\`' tokenchars '_'");

QStringList schemaStep1()
{
    return {
        // Standard SQL but for the key: SQLite's AUTOINCREMENT never hands
        // out the number of a deleted record again, whose file stays.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"ImgDB\" ("
            "\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
            "\"ImgName\" VARCHAR(25) NOT NULL DEFAULT '' CHECK (length(\"ImgName\") <= 25), "
            "\"ImgType\" VARCHAR(50) NOT NULL DEFAULT '' CHECK (length(\"ImgType\") <= 50), "
            "\"ImgMD5\" VARCHAR(40) NOT NULL DEFAULT '' CHECK (length(\"ImgMD5\") <= 40), "
            "\"ImgErstellt\" TIMESTAMP NOT NULL, "
            "\"ImgAblage\" VARCHAR(125) NOT NULL DEFAULT '' "
            "CHECK (length(\"ImgAblage\") <= 125), "
            "\"ImgTags\" TEXT NOT NULL DEFAULT '', "
            "\"ImgThumb\" BLOB)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"ImgErstellt_idx\" ON \"ImgDB\" "
                       "(\"ImgErstellt\" DESC)"),
        // Contentless: the texts live in "ImgDB" only.
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS \"ImgDB_fts\" USING fts5(%1, "
                       "content='', tokenize=\"%2\")")
            .arg(kFtsColumns, kTokenizer),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"ImgDB_fts_insert\" AFTER INSERT ON "
                       "\"ImgDB\" BEGIN INSERT INTO \"ImgDB_fts\" (rowid, %1) VALUES "
                       "(new.\"ID\", %2); END")
            .arg(kFtsColumns, indexedValues(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"ImgDB_fts_delete\" AFTER DELETE ON "
                       "\"ImgDB\" BEGIN INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\", rowid, %1) "
                       "VALUES ('delete', old.\"ID\", %2); END")
            .arg(kFtsColumns, indexedValues(QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"ImgDB_fts_update\" AFTER UPDATE OF "
                       "\"ImgTags\", \"ImgName\", \"ImgType\", \"ImgErstellt\" ON \"ImgDB\" "
                       "BEGIN INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\", rowid, %1) VALUES "
                       "('delete', old.\"ID\", %2); INSERT INTO \"ImgDB_fts\" (rowid, %1) "
                       "VALUES (new.\"ID\", %3); END")
            .arg(kFtsColumns, indexedValues(QStringLiteral("old")),
                 indexedValues(QStringLiteral("new"))),
        // Records of a table made before the index existed.
        QStringLiteral("INSERT INTO \"ImgDB_fts\" (rowid, %1) SELECT \"ID\", %2 FROM \"ImgDB\" "
                       "AS new")
            .arg(kFtsColumns, indexedValues(QStringLiteral("new"))),
    };
}

// The ordered upgrade steps; step n brings a database of version n - 1 to n.
QList<QStringList> schemaSteps() { return {schemaStep1()}; }

void checkLength(const QString &value, int limit, const QString &field)
{
    if (value.size() > limit)
        throw PortrikaError(
            QStringLiteral("Das Bild kann nicht im Bildarchiv gespeichert werden: %1 \"%2\" ist "
                           "länger als %3 Zeichen.")
                .arg(field, value)
                .arg(limit));
}

// A null QString would be bound as NULL; the text fields hold empty texts.
QString text(const QString &value) { return value.isNull() ? QStringLiteral("") : value; }

ArchiveRecord readRecord(const QSqlQuery &q)
{
    ArchiveRecord r;
    r.id = q.value(0).toLongLong();
    r.created = QDateTime::fromString(q.value(1).toString(), kTimeFormat);
    r.name = q.value(2).toString();
    r.templateName = q.value(3).toString();
    r.folder = q.value(4).toString();
    r.tags = q.value(5).toString();
    return r;
}

const QString kRecordColumns =
    QStringLiteral("\"ID\", \"ImgErstellt\", \"ImgName\", \"ImgType\", \"ImgAblage\", \"ImgTags\"");

} // namespace

ArchiveStore::ArchiveStore() : m_connection(nextConnectionName()) {}

ArchiveStore::~ArchiveStore() { close(); }

QString ArchiveStore::databaseFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("PKXImageBase.db"));
}

bool ArchiveStore::open(const QString &folder)
{
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw PortrikaError(QStringLiteral("Das Bildarchiv kann nicht geöffnet werden: Der "
                                           "SQLite-Treiber von Qt fehlt (Paket "
                                           "libqt6sql6-sqlite)."));
    }
    db.setDatabaseName(databaseFile(folder));
    // A second running copy of the program may be writing for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        close();
        fail(QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden.")
                 .arg(QDir::toNativeSeparators(databaseFile(folder))),
             error);
    }
    try {
        // A damaged or foreign file shows here, at the first read.
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            fail(QStringLiteral("Die Datei \"%1\" ist keine lesbare Bildarchiv-Datenbank.")
                     .arg(QDir::toNativeSeparators(databaseFile(folder))),
                 q.lastError());
    } catch (...) {
        db = QSqlDatabase();
        close();
        throw;
    }
    return true;
}

void ArchiveStore::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ArchiveStore::isOpen() const
{
    return QSqlDatabase::contains(m_connection) &&
           QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase ArchiveStore::database() const { return QSqlDatabase::database(m_connection, false); }

QString ArchiveStore::fileName() const { return database().databaseName(); }

void ArchiveStore::exec(const QString &sql) const
{
    QSqlQuery q(database());
    if (!q.exec(sql))
        fail(QStringLiteral("Die Anweisung konnte nicht ausgeführt werden."), q.lastError());
}

int ArchiveStore::schemaVersion() const
{
    if (!isOpen() || !database().tables().contains(QStringLiteral("ArchiveSchema")))
        return 0;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT MAX(\"Version\") FROM \"ArchiveSchema\"")) || !q.next())
        fail(QStringLiteral("Die Version der Datenbank konnte nicht gelesen werden."),
             q.lastError());
    return q.value(0).toInt();
}

void ArchiveStore::createSchema()
{
    if (!isOpen())
        return;
    QSqlDatabase db = database();
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS \"ArchiveSchema\" (\"Version\" INTEGER NOT NULL)"));
    if (!db.transaction())
        fail(QStringLiteral("Die Datenbank ist gesperrt."), db.lastError());
    bool newer = false;
    try {
        const int version = schemaVersion();
        if (version > kSchemaVersion) {
            const QString file = QDir::toNativeSeparators(fileName());
            newer = true;
            throw PortrikaError(
                QStringLiteral("Die Bildarchiv-Datenbank \"%1\" wurde von einer neueren Version "
                               "von Portrika angelegt (Datenbankversion %2, diese Version kennt "
                               "nur %3).\nDas Bildarchiv wird nicht geöffnet, damit nichts "
                               "verloren geht. Bitte installieren Sie die neuere Version.")
                    .arg(file)
                    .arg(version)
                    .arg(kSchemaVersion));
        }
        const QList<QStringList> steps = schemaSteps();
        for (int v = version; v < kSchemaVersion; ++v) {
            for (const QString &sql : steps.at(v))
                exec(sql);
        }
        if (version < kSchemaVersion) {
            exec(QStringLiteral("DELETE FROM \"ArchiveSchema\""));
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO \"ArchiveSchema\" (\"Version\") VALUES (?)"));
            q.addBindValue(kSchemaVersion);
            if (!q.exec())
                fail(QStringLiteral("Die Version der Datenbank konnte nicht gespeichert werden."),
                     q.lastError());
        }
        if (!db.commit())
            fail(QStringLiteral("Die Tabelle konnte nicht angelegt werden."), db.lastError());
    } catch (...) {
        db.rollback();
        if (newer) {
            // Nothing of it is used: no later statement may touch it.
            db = QSqlDatabase();
            close();
        }
        throw;
    }
}

bool ArchiveStore::isReady() const
{
    return isOpen() && database().tables().contains(QStringLiteral("ImgDB"));
}

qint64 ArchiveStore::appendRecord(const ArchiveRecord &fields,
                                  const std::function<void(ArchiveRecord &record)> &complete)
{
    checkLength(fields.templateName, ArchiveLimits::kTemplateName,
                QStringLiteral("Der Name der Schablone"));
    checkLength(fields.folder, ArchiveLimits::kFolder, QStringLiteral("Der Ablageordner"));
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(QStringLiteral("Die Datenbank ist gesperrt."), db.lastError());
    try {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgType\", "
                                      "\"ImgAblage\", \"ImgTags\") VALUES (?, ?, ?, ?)"));
        insert.addBindValue(fields.created.toString(kTimeFormat));
        insert.addBindValue(text(fields.templateName));
        insert.addBindValue(text(fields.folder));
        insert.addBindValue(text(fields.tags));
        if (!insert.exec())
            fail(QStringLiteral("Der Datensatz konnte nicht angelegt werden."), insert.lastError());
        ArchiveRecord record = fields;
        record.id = insert.lastInsertId().toLongLong();
        if (complete)
            complete(record);
        checkLength(record.name, ArchiveLimits::kName, QStringLiteral("Der Dateiname"));
        QSqlQuery update(db);
        update.prepare(QStringLiteral(
            "UPDATE \"ImgDB\" SET \"ImgName\" = ?, \"ImgThumb\" = ? WHERE \"ID\" = ?"));
        update.addBindValue(text(record.name));
        update.addBindValue(record.thumbnail);
        update.addBindValue(record.id);
        if (!update.exec())
            fail(QStringLiteral("Der Datensatz konnte nicht gespeichert werden."),
                 update.lastError());
        if (!db.commit())
            fail(QStringLiteral("Der Datensatz konnte nicht gespeichert werden."), db.lastError());
        return record.id;
    } catch (...) {
        db.rollback();
        throw;
    }
}

void ArchiveStore::setTags(qint64 id, const QString &tags)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE \"ImgDB\" SET \"ImgTags\" = ? WHERE \"ID\" = ?"));
    q.addBindValue(text(tags));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Die Schlüsselworte konnten nicht gespeichert werden."), q.lastError());
}

void ArchiveStore::remove(qint64 id)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("DELETE FROM \"ImgDB\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Der Datensatz konnte nicht gelöscht werden."), q.lastError());
}

qint64 ArchiveStore::count() const
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM \"ImgDB\"")) || !q.next())
        fail(QStringLiteral("Die Datensätze konnten nicht gezählt werden."), q.lastError());
    return q.value(0).toLongLong();
}

QList<qint64> ArchiveStore::ids(const QString &sql, const QStringList &values) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QString &v : values)
        q.addBindValue(v);
    if (!q.exec())
        fail(QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."), q.lastError());
    QList<qint64> out;
    while (q.next())
        out.append(q.value(0).toLongLong());
    return out;
}

QList<qint64> ArchiveStore::allIds() const
{
    return ids(QStringLiteral("SELECT \"ID\" FROM \"ImgDB\" ORDER BY \"ImgErstellt\" DESC"), {});
}

QList<qint64> ArchiveStore::search(const QString &searchText) const
{
    // SQLite's full-text search. The matching records are looked up by their
    // key and sorted ("+" keeps the planner from walking the whole time index
    // and testing every record), so the time grows with the hits, not with
    // the archive.
    const ArchiveSearch::FtsQuery fts = ArchiveSearch::ftsQuery(searchText);
    if (fts.isEmpty())
        return allIds();
    QString sql = QStringLiteral("SELECT \"ID\" FROM \"ImgDB\" WHERE 1 = 1");
    QStringList values;
    if (!fts.include.isEmpty()) {
        sql += QStringLiteral(" AND \"ID\" IN (SELECT rowid FROM \"ImgDB_fts\" WHERE "
                              "\"ImgDB_fts\" MATCH ?)");
        // The index drops the excluded records itself, skipping through their
        // list instead of reading all of it.
        values << (fts.exclude.isEmpty()
                       ? fts.include
                       : QStringLiteral("(%1) NOT (%2)").arg(fts.include, fts.exclude));
    } else {
        sql += QStringLiteral(" AND \"ID\" NOT IN (SELECT rowid FROM \"ImgDB_fts\" WHERE "
                              "\"ImgDB_fts\" MATCH ?)");
        values << fts.exclude;
    }
    sql += fts.include.isEmpty() ? QStringLiteral(" ORDER BY \"ImgErstellt\" DESC")
                                 : QStringLiteral(" ORDER BY +\"ImgErstellt\" DESC");
    return ids(sql, values);
}

QList<ArchiveRecord> ArchiveStore::records(const QList<qint64> &wanted) const
{
    QList<ArchiveRecord> out;
    if (wanted.isEmpty())
        return out;
    QStringList marks;
    marks.fill(QStringLiteral("?"), wanted.size());
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM \"ImgDB\" WHERE \"ID\" IN (%2)")
                  .arg(kRecordColumns, marks.join(u',')));
    for (qint64 id : wanted)
        q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."), q.lastError());
    while (q.next())
        out.append(readRecord(q));
    return out;
}

std::optional<ArchiveRecord> ArchiveStore::record(qint64 id) const
{
    const QList<ArchiveRecord> found = records({id});
    if (found.isEmpty())
        return std::nullopt;
    return found.constFirst();
}

QByteArray ArchiveStore::thumbnail(qint64 id) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT \"ImgThumb\" FROM \"ImgDB\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Das Vorschaubild konnte nicht gelesen werden."), q.lastError());
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}
