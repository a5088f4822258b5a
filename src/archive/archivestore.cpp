#include "archive/archivestore.h"

#include "archive/archivesearch.h"
#include "platform/portrikaerror.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace {

// Creation times are stored as sortable text in local time; the newest-first
// order is the text order.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// SQLite's primary result codes that this program explains.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0; // extended codes carry the primary one in their low byte
}

bool isBusy(const QSqlError &error)
{
    const int code = sqliteCode(error);
    return code == kSqliteBusy || code == kSqliteLocked;
}

const QString kLockedReason = QStringLiteral(
    "Die Bildarchiv-Datenbank ist gesperrt: Ein anderes Programm (etwa eine zweite laufende "
    "Portrika) arbeitet gerade damit. Bitte versuchen Sie es in einem Moment noch einmal.");

// Why the embedded engine refused, in German; the engine's own (English)
// words stay in the details.
QString sqliteReason(const QSqlError &error)
{
    switch (sqliteCode(error)) {
    case kSqliteBusy:
    case kSqliteLocked:
        return kLockedReason;
    case kSqliteFull:
        return QStringLiteral("Auf dem Datenträger der Bildarchiv-Datenbank ist nicht genügend "
                              "Platz. Bitte schaffen Sie Platz und versuchen Sie es noch einmal.");
    case kSqliteReadOnly:
        return QStringLiteral("Die Bildarchiv-Datenbank kann nicht beschrieben werden: Der "
                              "Datei oder ihrem Ordner fehlt die Schreibberechtigung, oder der "
                              "Datenträger ist schreibgeschützt.");
    case kSqliteNotADatabase:
        return QStringLiteral(
            "Die Datei ist keine Bildarchiv-Datenbank oder ist beschädigt. Bitte ersetzen Sie sie "
            "durch eine Datensicherung, oder benennen Sie sie um: Beim nächsten Start wird eine "
            "neue, leere Bildarchiv-Datenbank angelegt.");
    case kSqliteCantOpen:
        return QStringLiteral("Die Datei der Bildarchiv-Datenbank kann nicht geöffnet werden: "
                              "Der Ordner fehlt, oder es fehlt die Berechtigung.");
    case kSqliteIoError:
        return QStringLiteral("Beim Lesen oder Schreiben der Bildarchiv-Datenbank trat ein Ein-/"
                              "Ausgabefehler auf.");
    default:
        break;
    }
    return QStringLiteral("Die Datenbank meldet einen Fehler (siehe Details).");
}

// The server's SQLSTATE codes that this program explains.
QString serverReason(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    if (state == QLatin1String("53100"))
        return QStringLiteral("Auf dem Bildarchiv-Server ist nicht genügend Platz.");
    if (state == QLatin1String("25006"))
        return QStringLiteral("Der Bildarchiv-Server nimmt zurzeit nur Lesezugriffe an.");
    if (state == QLatin1String("42501"))
        return QStringLiteral("Dem Benutzer fehlt auf dem Bildarchiv-Server die Berechtigung.");
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return QStringLiteral("Ein anderer Arbeitsplatz arbeitet gerade mit denselben Daten. "
                              "Bitte versuchen Sie es noch einmal.");
    if (state.startsWith(QLatin1String("XX")))
        return QStringLiteral("Die Datenbank auf dem Bildarchiv-Server ist beschädigt. Bitte "
                              "wenden Sie sich an den Betreuer des Servers.");
    return QStringLiteral("Der Server meldet einen Fehler (siehe Details).");
}

// Why a connection to the server failed, from the client library's text
// (it gives no code for that).
QString connectReason(const QSqlError &error)
{
    const QString text = error.text();
    auto has = [&](const char *words) {
        return text.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    if (has("refused") || has("No such file or directory"))
        return QStringLiteral("Der Server nimmt keine Verbindung an. Läuft der Datenbankdienst, "
                              "und stimmen Server und Port in den Einstellungen?");
    if (has("timeout") || has("timed out"))
        return QStringLiteral("Der Server antwortet nicht.");
    if (has("translate host name") || has("Name or service not known"))
        return QStringLiteral("Der Servername ist unbekannt.");
    if (has("password") || has("authentication"))
        return QStringLiteral("Der Server hat die Anmeldung abgelehnt (Benutzer oder Kennwort "
                              "in ~/.pgpass).");
    if (has("does not exist"))
        return QStringLiteral("Die Datenbank oder der Benutzer ist auf dem Server nicht "
                              "vorhanden.");
    return QStringLiteral("Der Server meldet einen Fehler (siehe Details).");
}

[[noreturn]] void failWith(const QString &what, const QString &reason, const QSqlError &error)
{
    throw PortrikaError(QStringLiteral("Fehler im Bildarchiv: %1\n%2").arg(what, reason),
                        error.text());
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

// A file or template name as the index splits it (schema version 2): "_"
// and "." read as spaces, so "Biometrie_35x45_Kinder.pkx" gives biometrie,
// 35x45, kinder and pkx ("-" separates words anyway). Version 1 read only
// the file name's "_" as a space. The keywords keep "_" as a word character.
QString splitName(const QString &expression, int version)
{
    return version >= 2 ? QStringLiteral("replace(replace(%1, '_', ' '), '.', ' ')").arg(expression)
                        : expression;
}

// The index columns of a row (`row` is new or old), in the order of the
// full-text table: the keywords, the file name split into its parts (year,
// month, number, type), the template and the creation time as the cards
// show it.
QString indexedValues(const QString &row, int version = ArchiveStore::kSchemaVersion)
{
    const QString name = QStringLiteral("replace(%1.\"ImgName\", '_', ' ')").arg(row);
    const QString type = row + QStringLiteral(".\"ImgType\"");
    return QStringList{
        indexed(row + QStringLiteral(".\"ImgTags\"")),
        indexed(splitName(name, version)),
        indexed(splitName(type, version)),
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
            .arg(kFtsColumns, indexedValues(QStringLiteral("new"), 1)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"ImgDB_fts_delete\" AFTER DELETE ON "
                       "\"ImgDB\" BEGIN INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\", rowid, %1) "
                       "VALUES ('delete', old.\"ID\", %2); END")
            .arg(kFtsColumns, indexedValues(QStringLiteral("old"), 1)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"ImgDB_fts_update\" AFTER UPDATE OF "
                       "\"ImgTags\", \"ImgName\", \"ImgType\", \"ImgErstellt\" ON \"ImgDB\" "
                       "BEGIN INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\", rowid, %1) VALUES "
                       "('delete', old.\"ID\", %2); INSERT INTO \"ImgDB_fts\" (rowid, %1) "
                       "VALUES (new.\"ID\", %3); END")
            .arg(kFtsColumns, indexedValues(QStringLiteral("old"), 1),
                 indexedValues(QStringLiteral("new"), 1)),
        // Records of a table made before the index existed.
        QStringLiteral("INSERT INTO \"ImgDB_fts\" (rowid, %1) SELECT \"ID\", %2 FROM \"ImgDB\" "
                       "AS new")
            .arg(kFtsColumns, indexedValues(QStringLiteral("new"), 1)),
    };
}

// Version 2: the index splits template names at "_" as it does file
// names. The triggers are made again with the new rule and the index is
// filled anew from the table.
QStringList schemaStep2()
{
    QStringList out;
    for (const char *trigger : {"ImgDB_fts_insert", "ImgDB_fts_delete", "ImgDB_fts_update"})
        out << QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(QLatin1String(trigger));
    out << QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES ('delete-all')");
    const QStringList step1 = schemaStep1();
    // Step 1's triggers and filling, with this version's index values.
    for (const QString &sql : step1) {
        if (!sql.startsWith(QLatin1String("CREATE TRIGGER")) &&
            !sql.startsWith(QLatin1String("INSERT INTO")))
            continue;
        QString now = sql;
        for (const char *row : {"new", "old"})
            now.replace(indexedValues(QLatin1String(row), 1), indexedValues(QLatin1String(row), 2));
        out << now;
    }
    return out;
}

// --- The server's own part: identity key, generated word column, GIN index.

// A text as the server indexes it: lower case (through ICU, so umlauts fold
// as well, whatever the database's locale), the dropped characters removed,
// every run of characters that are neither letters, digits nor "_" made one
// space. The search makes its words by the same rules (serverWords()).
QString serverNormalized(const QString &expression)
{
    QString dropped = ArchiveSearch::droppedCharacters();
    dropped.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("regexp_replace(translate(lower(coalesce(%1, '') COLLATE "
                          "\"und-x-icu\"), '%2', ''), '[^[:alnum:]_]+', ' ', 'g')")
        .arg(expression, dropped);
}

// The creation time as the cards show it ("17.03.2024 10:30:00"), as words:
// the date without its dots, hours, minutes, seconds. Built from extract(),
// which unlike to_char() may be used in a generated column.
QString serverTimeWords(const QString &column)
{
    auto part = [&](const char *field, int width) {
        return QStringLiteral("lpad(floor(extract(%1 FROM %2))::int::text, %3, '0')")
            .arg(QLatin1String(field), column)
            .arg(width);
    };
    return QStringList{part("day", 2),        part("month", 2),      part("year", 4),
                       QStringLiteral("' '"), part("hour", 2),       QStringLiteral("' '"),
                       part("minute", 2),     QStringLiteral("' '"), part("second", 2)}
        .join(QStringLiteral(" || "));
}

// The words of a record (the generated column's expression); names split
// as splitName() does from version 2 on.
QString serverRecordWords(int version)
{
    return QStringList{
        serverNormalized(QStringLiteral("\"ImgTags\"")),
        serverNormalized(splitName(QStringLiteral("replace(\"ImgName\", '_', ' ')"), version)),
        serverNormalized(splitName(QStringLiteral("\"ImgType\""), version)),
        serverTimeWords(QStringLiteral("\"ImgErstellt\""))}
        .join(QStringLiteral(" || ' ' || "));
}

QStringList serverSchemaStep1()
{
    const QString words = serverRecordWords(1);
    return {
        // The numbers come from the server: workstations archiving at the
        // same time never get the same one, and none is handed out twice.
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"ImgDB\" ("
                       "\"ID\" BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                       "\"ImgName\" VARCHAR(25) NOT NULL DEFAULT '', "
                       "\"ImgType\" VARCHAR(50) NOT NULL DEFAULT '', "
                       "\"ImgMD5\" VARCHAR(40) NOT NULL DEFAULT '', "
                       "\"ImgErstellt\" TIMESTAMP(3) NOT NULL, "
                       "\"ImgAblage\" VARCHAR(125) NOT NULL DEFAULT '', "
                       "\"ImgTags\" TEXT NOT NULL DEFAULT '', "
                       "\"ImgThumb\" BYTEA, "
                       "\"ImgWords\" TSVECTOR GENERATED ALWAYS AS (to_tsvector('simple', %1)) "
                       "STORED)")
            .arg(words),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"ImgErstellt_idx\" ON \"ImgDB\" "
                       "(\"ImgErstellt\" DESC)"),
        // Without the pending list: every search would read it through, and
        // a photo at a time is no load for the index itself.
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"ImgWords_idx\" ON \"ImgDB\" USING GIN "
                       "(\"ImgWords\") WITH (fastupdate = off)"),
    };
}

// The ordered upgrade steps; step n brings a database of version n - 1 to n.
// Version 2: names split at "." as well (the server's word parser splits
// at "_" already). The generated column is made again with its index.
QStringList serverSchemaStep2()
{
    return {
        QStringLiteral("ALTER TABLE \"ImgDB\" DROP COLUMN \"ImgWords\""),
        QStringLiteral("ALTER TABLE \"ImgDB\" ADD COLUMN \"ImgWords\" TSVECTOR GENERATED "
                       "ALWAYS AS (to_tsvector('simple', %1)) STORED")
            .arg(serverRecordWords(2)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"ImgWords_idx\" ON \"ImgDB\" USING GIN "
                       "(\"ImgWords\") WITH (fastupdate = off)"),
    };
}

QList<QStringList> schemaSteps(ArchiveStore::Backend backend)
{
    if (backend == ArchiveStore::Backend::Server)
        return {serverSchemaStep1(), serverSchemaStep2()};
    return {schemaStep1(), schemaStep2()};
}

// The words of a search term by the server's rules: lower case, dropped
// characters removed, split at everything but letters, digits and "_".
// What is left can hold no query syntax.
QStringList serverWords(const QString &text)
{
    QStringList words;
    QString word;
    auto flush = [&] {
        bool hasWord = false;
        for (QChar c : std::as_const(word))
            hasWord = hasWord || c.isLetterOrNumber();
        if (hasWord)
            words << word;
        word.clear();
    };
    for (QChar c : ArchiveSearch::dropCharacters(text).toLower()) {
        if (c.isLetterOrNumber() || c == u'_' || c.isMark())
            word += c;
        else
            flush();
    }
    flush();
    return words;
}

// The tsquery text of one term: its words in this order next to each other,
// the last one as a beginning of a word unless the term was quoted.
QString serverTerm(const ArchiveSearch::Term &term)
{
    const QStringList words = serverWords(term.text);
    if (words.isEmpty())
        return QString();
    QString out = QStringLiteral("(") + words.join(QStringLiteral(" <-> "));
    if (!term.phrase)
        out += QStringLiteral(":*");
    return out + u')';
}

// Lost connections and a server going away; everything else is an error of
// the statement.
const QString kLost = QStringLiteral(
    "Die Verbindung zum Bildarchiv-Server ist unterbrochen (%1).\nDas Programm arbeitet ohne "
    "Bildarchiv weiter; beim nächsten Zugriff auf das Bildarchiv wird die Verbindung neu "
    "aufgebaut.");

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

// The columns readRecord() reads; the server gives the time in the text form
// the embedded archive stores.
QString recordColumns(ArchiveStore::Backend backend)
{
    const QString created = backend == ArchiveStore::Backend::Server
                                ? QStringLiteral("to_char(\"ImgErstellt\", "
                                                 "'YYYY-MM-DD HH24:MI:SS.MS')")
                                : QStringLiteral("\"ImgErstellt\"");
    return QStringLiteral("\"ID\", %1, \"ImgName\", \"ImgType\", \"ImgAblage\", \"ImgTags\"")
        .arg(created);
}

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
    m_backend = Backend::Embedded;
    m_folder = folder;
    const QString file = databaseFile(folder);
    // The engine opens its side files without looking at their type: a FIFO
    // named like the journal would stop the program in the open.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString name = file + QLatin1String(suffix);
        const QFileInfo info(name);
        if (info.exists() && !info.isFile())
            throw PortrikaError(
                QStringLiteral("Die Bildarchiv-Datenbank wird nicht geöffnet: \"%1\" ist keine "
                               "gewöhnliche Datei.\nBitte entfernen Sie es aus dem Ordner "
                               "\"%2\".")
                    .arg(QDir::toNativeSeparators(name),
                         QDir::toNativeSeparators(QFileInfo(file).absolutePath())));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw PortrikaError(QStringLiteral("Das Bildarchiv kann nicht geöffnet werden: Der "
                                           "SQLite-Treiber von Qt fehlt (Paket "
                                           "libqt6sql6-sqlite)."));
    }
    db.setDatabaseName(file);
    // A second running copy of the program may be writing for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeout));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        close();
        failWith(QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden.")
                     .arg(QDir::toNativeSeparators(file)),
                 sqliteReason(error), error);
    }
    try {
        // A damaged or foreign file shows here, at the first read.
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            fail(QStringLiteral("Die Datenbank \"%1\" konnte nicht gelesen werden.")
                     .arg(QDir::toNativeSeparators(file)),
                 q.lastError());
    } catch (...) {
        db = QSqlDatabase();
        close();
        throw;
    }
    return true;
}

bool ArchiveStore::openServer(const ArchiveConnection &server)
{
    close();
    m_backend = Backend::Server;
    m_server = server;
    m_folder.clear();
    if (!server.isComplete())
        throw PortrikaError(QStringLiteral(
            "Der Bildarchiv-Server ist in den Einstellungen nicht vollständig angegeben (ein "
            "Dienstname oder ein Server mit Port)."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw PortrikaError(QStringLiteral("Das Bildarchiv kann nicht geöffnet werden: Der "
                                           "PostgreSQL-Treiber von Qt fehlt (Paket "
                                           "libqt6sql6-psql)."));
    }
    // No password here: the client library takes it from ~/.pgpass. The
    // names were checked to hold no spaces or quotes, so none of them reads
    // as a further option.
    QStringList options{QStringLiteral("connect_timeout=10"),
                        QStringLiteral("application_name=Portrika")};
    if (!server.service.isEmpty()) {
        options.prepend(QStringLiteral("service=") + server.service);
    } else {
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setDatabaseName(server.database);
        db.setUserName(server.user);
    }
    db.setConnectOptions(options.join(u';'));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        close();
        failWith(QStringLiteral("Der Bildarchiv-Server (%1) ist nicht erreichbar. Das Programm "
                                "arbeitet ohne Bildarchiv weiter.")
                     .arg(server.describe()),
                 connectReason(error), error);
    }
    m_lost = false;
    return true;
}

bool ArchiveStore::reconnect()
{
    if (m_backend == Backend::Embedded) {
        // Locked by another program at start, or closed after an error:
        // opened again now that the archive is wanted.
        if (!isOpen()) {
            if (m_folder.isEmpty())
                return false;
            open(m_folder);
            try {
                createSchema();
            } catch (...) {
                close();
                throw;
            }
        }
        return checkedReady();
    }
    // A connection found broken here is made again at once.
    if (isOpen() && isReady())
        return true;
    if (isOpen() && !m_lost)
        return false; // connected, but there is no table
    openServer(m_server);
    try {
        createSchema();
    } catch (...) {
        close();
        throw;
    }
    return isReady();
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
    return !m_lost && QSqlDatabase::contains(m_connection) &&
           QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase ArchiveStore::database() const { return QSqlDatabase::database(m_connection, false); }

QString ArchiveStore::fileName() const
{
    return m_backend == Backend::Server ? m_server.describe() : database().databaseName();
}

bool ArchiveStore::connectionLost() const
{
    if (m_backend == Backend::Server && !m_lost) {
        // A statement that failed because the server went away: the
        // connection is of no more use. Checked with a trivial statement;
        // inside a failed transaction the server answers with "transaction
        // aborted" (25P02), which is a working connection.
        QSqlQuery probe(database());
        if (!probe.exec(QStringLiteral("SELECT 1")) &&
            probe.lastError().nativeErrorCode() != QLatin1String("25P02")) {
            m_lost = true;
            QSqlDatabase db = database();
            db.close();
        }
    }
    return m_lost;
}

bool ArchiveStore::damaged(const QSqlError &error) const
{
    const int code = sqliteCode(error);
    if (code == kSqliteCorrupt)
        return true;
    // These say what is wrong already; a check would only wait for the lock.
    if (code == kSqliteBusy || code == kSqliteLocked || code == kSqliteFull ||
        code == kSqliteReadOnly || code == kSqliteCantOpen || code == kSqliteNotADatabase)
        return false;
    if (!isOpen())
        return false;
    // Damaged pages often show as some other failure of a statement; the
    // engine's own check tells.
    QSqlQuery check(database());
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)"))) {
        const int checkCode = sqliteCode(check.lastError());
        return checkCode == kSqliteCorrupt || checkCode == kSqliteNotADatabase;
    }
    return check.next() && check.value(0).toString() != QLatin1String("ok");
}

void ArchiveStore::fail(const QString &what, const QSqlError &error) const
{
    if (m_backend == Backend::Server) {
        if (connectionLost())
            throw PortrikaError(kLost.arg(m_server.describe()) + QStringLiteral("\n") + what,
                                error.text());
        failWith(what, serverReason(error), error);
    }
    if (damaged(error))
        throw PortrikaError(
            QStringLiteral("Fehler im Bildarchiv: %1\nDie Bildarchiv-Datenbank \"%2\" ist "
                           "beschädigt. Die Bilder im Archivordner sind davon nicht betroffen.\n"
                           "Bitte beenden Sie Portrika und ersetzen Sie die Datei durch eine "
                           "Datensicherung. Ohne Sicherung benennen Sie die Datei um: Beim "
                           "nächsten Start wird eine neue, leere Bildarchiv-Datenbank angelegt.")
                .arg(what, QDir::toNativeSeparators(fileName())),
            error.text());
    failWith(what, sqliteReason(error), error);
}

void ArchiveStore::exec(const QString &sql) const
{
    QSqlQuery q(database());
    if (!q.exec(sql))
        fail(QStringLiteral("Die Anweisung konnte nicht ausgeführt werden."), q.lastError());
}

QSqlQuery ArchiveStore::prepared(const QString &sql, const QString &what) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true); // every result is read once, in order
    if (!q.prepare(sql))
        fail(what, q.lastError());
    return q;
}

void ArchiveStore::beginWrite()
{
    QSqlDatabase db = database();
    if (m_backend == Backend::Server) {
        if (!db.transaction())
            fail(QStringLiteral("Der Schreibvorgang konnte nicht begonnen werden."),
                 db.lastError());
        return;
    }
    // The write lock at once: a transaction that reads first and then
    // writes fails at once when another program wrote in between, whatever
    // the busy timeout.
    //
    // Another program archiving photo after photo frees the lock only for
    // moments between its photos. The engine's own waiting (sleeps growing
    // to 100 ms) keeps missing them and gives up after the busy timeout
    // while the other program is making progress all along. So the lock is
    // asked for every few milliseconds here, and the timeout counts only
    // while no other program commits (the data version stays); however busy
    // the others are, the wait ends after kWriteWaitLimit busy timeouts.
    setEngineBusyTimeout(0);
    const auto restore = qScopeGuard([this] { setEngineBusyTimeout(m_busyTimeout); });
    QDeadlineTimer deadline(m_busyTimeout);
    const QDeadlineTimer limit(qint64(m_busyTimeout) * kWriteWaitLimit);
    QDeadlineTimer nextLook(kProgressLookMs);
    qint64 version = dataVersion();
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return;
        if (!isBusy(q.lastError()))
            fail(QStringLiteral("Der Schreibvorgang konnte nicht begonnen werden."), q.lastError());
        if (nextLook.hasExpired() || deadline.hasExpired()) {
            const qint64 now = dataVersion();
            if (now >= 0 && now != version) {
                version = now;
                deadline.setRemainingTime(m_busyTimeout);
            }
            nextLook.setRemainingTime(kProgressLookMs);
        }
        if (deadline.hasExpired() || limit.hasExpired())
            fail(QStringLiteral("Der Schreibvorgang konnte nicht begonnen werden."), q.lastError());
        // Not in step with the other program's rhythm.
        QThread::msleep(1 + QRandomGenerator::global()->bounded(3));
    }
}

qint64 ArchiveStore::dataVersion() const
{
    // Changes whenever another connection commits; unknown (-1) while the
    // file is locked for a commit.
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void ArchiveStore::setEngineBusyTimeout(int milliseconds) const
{
    QSqlQuery q(database());
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}

void ArchiveStore::commitWrite(const QString &what)
{
    QSqlDatabase db = database();
    if (m_backend == Backend::Server) {
        if (!db.commit())
            fail(what, db.lastError());
        return;
    }
    // Readers of other programs may still hold the file for a moment.
    const QDeadlineTimer deadline(m_busyTimeout);
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("COMMIT")))
            return;
        if (!isBusy(q.lastError()) || deadline.hasExpired())
            fail(what, q.lastError());
        QThread::msleep(10);
    }
}

void ArchiveStore::rollbackWrite()
{
    if (m_lost || !isOpen())
        return;
    QSqlDatabase db = database();
    if (m_backend == Backend::Server) {
        db.rollback();
        return;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK")); // fails only when there is nothing to roll back
}

bool ArchiveStore::hasTable(const QString &name) const
{
    if (!isOpen())
        return false;
    if (m_backend == Backend::Embedded)
        return database().tables().contains(name);
    // The server's table in the connection's search path.
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    q.addBindValue(u'"' + name + u'"');
    if (q.exec() && q.next())
        return q.value(0).toBool();
    connectionLost();
    return false;
}

bool ArchiveStore::checkedReady() const
{
    if (!isOpen())
        return false;
    if (m_backend == Backend::Server)
        return isReady();
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'ImgDB'")) ||
        !q.next())
        fail(QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."), q.lastError());
    return q.value(0).toInt() > 0;
}

int ArchiveStore::schemaVersion() const
{
    if (!hasTable(QStringLiteral("ArchiveSchema")))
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
    // An embedded database of this version is left alone: no write lock at
    // every start, which a reader of another program would hold up.
    if (m_backend == Backend::Embedded && schemaVersion() == kSchemaVersion)
        return;
    beginWrite();
    bool newer = false;
    try {
        // Workstations starting at the same time upgrade one after the
        // other; the second finds the work done. (The embedded file has
        // its write lock since the transaction began.)
        if (m_backend == Backend::Server)
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(7411001)"));
        // In the transaction: a database that cannot be brought up to date
        // (a foreign table of the same name) is left exactly as it was.
        exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"ArchiveSchema\" (\"Version\" INTEGER NOT NULL)"));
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
        const QList<QStringList> steps = schemaSteps(m_backend);
        for (int v = version; v < kSchemaVersion; ++v) {
            for (const QString &sql : steps.at(v))
                exec(sql);
        }
        if (version < kSchemaVersion) {
            exec(QStringLiteral("DELETE FROM \"ArchiveSchema\""));
            QSqlQuery q = prepared(
                QStringLiteral("INSERT INTO \"ArchiveSchema\" (\"Version\") VALUES (?)"),
                QStringLiteral("Die Version der Datenbank konnte nicht gespeichert werden."));
            q.addBindValue(kSchemaVersion);
            if (!q.exec())
                fail(QStringLiteral("Die Version der Datenbank konnte nicht gespeichert werden."),
                     q.lastError());
        }
        commitWrite(QStringLiteral("Die Tabelle konnte nicht angelegt werden."));
    } catch (...) {
        rollbackWrite();
        if (newer)
            close(); // nothing of it is used: no later statement may touch it
        throw;
    }
}

bool ArchiveStore::isReady() const { return hasTable(QStringLiteral("ImgDB")); }

qint64 ArchiveStore::appendRecord(const ArchiveRecord &fields,
                                  const std::function<void(ArchiveRecord &record)> &complete,
                                  const std::function<bool(qint64 id)> &numberTaken)
{
    checkLength(fields.templateName, ArchiveLimits::kTemplateName,
                QStringLiteral("Der Name der Schablone"));
    checkLength(fields.folder, ArchiveLimits::kFolder, QStringLiteral("Der Ablageordner"));
    beginWrite();
    try {
        const QString notCreated = QStringLiteral("Der Datensatz konnte nicht angelegt werden.");
        // The server names the new number in its answer; SQLite through the
        // last inserted row.
        auto insert = [&] {
            QSqlQuery q =
                prepared(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgType\", "
                                        "\"ImgAblage\", \"ImgTags\") VALUES (?, ?, ?, ?)") +
                             (m_backend == Backend::Server ? QStringLiteral(" RETURNING \"ID\"")
                                                           : QString()),
                         notCreated);
            q.addBindValue(fields.created.toString(kTimeFormat));
            q.addBindValue(text(fields.templateName));
            q.addBindValue(text(fields.folder));
            q.addBindValue(text(fields.tags));
            if (!q.exec())
                fail(notCreated, q.lastError());
            if (m_backend == Backend::Embedded)
                return q.lastInsertId().toLongLong();
            if (!q.next())
                fail(notCreated, q.lastError());
            return q.value(0).toLongLong();
        };
        ArchiveRecord record = fields;
        record.id = insert();
        // A number whose file is there already (left by a run that was
        // killed, or put there by hand) is passed over. Both engines give
        // the next insert a higher number, also after the delete.
        for (int passed = 0; numberTaken && numberTaken(record.id); ++passed) {
            if (passed >= 100000)
                throw PortrikaError(QStringLiteral(
                    "Das Bild wurde nicht im Bildarchiv gespeichert: Im Archivordner liegen zu "
                    "viele Dateien ohne Datensatz."));
            QSqlQuery drop =
                prepared(QStringLiteral("DELETE FROM \"ImgDB\" WHERE \"ID\" = ?"), notCreated);
            drop.addBindValue(record.id);
            if (!drop.exec())
                fail(notCreated, drop.lastError());
            record.id = insert();
        }
        if (complete)
            complete(record);
        checkLength(record.name, ArchiveLimits::kName, QStringLiteral("Der Dateiname"));
        const QString notStored = QStringLiteral("Der Datensatz konnte nicht gespeichert werden.");
        QSqlQuery update =
            prepared(QStringLiteral(
                         "UPDATE \"ImgDB\" SET \"ImgName\" = ?, \"ImgThumb\" = ? WHERE \"ID\" = ?"),
                     notStored);
        update.addBindValue(text(record.name));
        update.addBindValue(record.thumbnail);
        update.addBindValue(record.id);
        if (!update.exec())
            fail(notStored, update.lastError());
        commitWrite(notStored);
        return record.id;
    } catch (...) {
        rollbackWrite();
        throw;
    }
}

int ArchiveStore::copyRecords(const QList<ArchiveRecord> &records)
{
    beginWrite();
    int copied = 0;
    try {
        if (m_backend == Backend::Server)
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(7411002)"));
        qint64 highest = 0;
        for (const ArchiveRecord &r : records) {
            checkLength(r.templateName, ArchiveLimits::kTemplateName,
                        QStringLiteral("Der Name der Schablone"));
            checkLength(r.folder, ArchiveLimits::kFolder, QStringLiteral("Der Ablageordner"));
            checkLength(r.name, ArchiveLimits::kName, QStringLiteral("Der Dateiname"));
            QSqlQuery q =
                prepared(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgName\", "
                                        "\"ImgType\", \"ImgAblage\", \"ImgTags\", \"ImgThumb\") "
                                        "SELECT ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM "
                                        "\"ImgDB\" WHERE \"ImgAblage\" = ? AND \"ImgName\" = ?)"),
                         QStringLiteral("Der Datensatz konnte nicht übertragen werden."));
            q.addBindValue(r.created.toString(kTimeFormat));
            q.addBindValue(text(r.name));
            q.addBindValue(text(r.templateName));
            q.addBindValue(text(r.folder));
            q.addBindValue(text(r.tags));
            q.addBindValue(r.thumbnail);
            q.addBindValue(text(r.folder));
            q.addBindValue(text(r.name));
            if (!q.exec())
                fail(QStringLiteral("Der Datensatz konnte nicht übertragen werden."),
                     q.lastError());
            copied += q.numRowsAffected() > 0 ? 1 : 0;
            // The number in the file name ("2024_03_00017.jpg").
            const qint64 number = r.name.section(u'_', 2).section(u'.', 0, 0).toLongLong();
            highest = std::max(highest, number);
        }
        if (m_backend == Backend::Server && highest > 0) {
            QSqlQuery q =
                prepared(QStringLiteral(
                             "SELECT setval(pg_get_serial_sequence('\"ImgDB\"', 'ID'), greatest(?, "
                             "(SELECT last_value FROM \"ImgDB_ID_seq\")))"),
                         QStringLiteral("Die Nummernfolge konnte nicht angepasst werden."));
            q.addBindValue(highest);
            if (!q.exec())
                fail(QStringLiteral("Die Nummernfolge konnte nicht angepasst werden."),
                     q.lastError());
        }
        commitWrite(QStringLiteral("Die Datensätze konnten nicht gespeichert werden."));
    } catch (...) {
        rollbackWrite();
        throw;
    }
    return copied;
}

void ArchiveStore::setTags(qint64 id, const QString &tags)
{
    QSqlQuery q = prepared(QStringLiteral("UPDATE \"ImgDB\" SET \"ImgTags\" = ? WHERE \"ID\" = ?"),
                           QStringLiteral("Die Schlüsselworte konnten nicht gespeichert werden."));
    q.addBindValue(text(tags));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Die Schlüsselworte konnten nicht gespeichert werden."), q.lastError());
}

void ArchiveStore::remove(qint64 id)
{
    QSqlQuery q = prepared(QStringLiteral("DELETE FROM \"ImgDB\" WHERE \"ID\" = ?"),
                           QStringLiteral("Der Datensatz konnte nicht gelöscht werden."));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Der Datensatz konnte nicht gelöscht werden."), q.lastError());
}

bool ArchiveStore::hasRecord(const QString &folder, const QString &name) const
{
    QSqlQuery q = prepared(
        QStringLiteral("SELECT 1 FROM \"ImgDB\" WHERE \"ImgAblage\" = ? AND \"ImgName\" = ?"),
        QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."));
    q.addBindValue(text(folder));
    q.addBindValue(text(name));
    if (!q.exec())
        fail(QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."), q.lastError());
    return q.next();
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
    QSqlQuery q = prepared(sql, QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."));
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
    if (m_backend == Backend::Server)
        return serverSearch(searchText);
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

QList<qint64> ArchiveStore::serverSearch(const QString &searchText) const
{
    // The server's full-text search over the generated word column (GIN
    // index). The tsquery texts are made of words of letters, digits and "_"
    // only and are bound as values.
    QStringList include;
    QStringList exclude;
    for (const ArchiveSearch::Term &term : ArchiveSearch::parse(searchText)) {
        // A text with "." is looked for whole (a keyword, where "." is
        // dropped) or split there (a name).
        QString t = serverTerm(term);
        if (term.text.contains(u'.')) {
            ArchiveSearch::Term split = term;
            split.text.replace(u'.', u' ');
            const QString s = serverTerm(split);
            if (!s.isEmpty() && s != t)
                t = t.isEmpty() ? s : QStringLiteral("(%1 | %2)").arg(t, s);
        }
        if (!t.isEmpty())
            (term.kind == ArchiveSearch::Term::Kind::Exclude ? exclude : include).append(t);
    }
    if (include.isEmpty() && exclude.isEmpty())
        return allIds();
    QStringList conditions;
    QStringList values;
    if (!include.isEmpty()) {
        conditions << QStringLiteral("\"ImgWords\" @@ to_tsquery('simple', ?)");
        values << include.join(QStringLiteral(" & "));
    }
    if (!exclude.isEmpty()) {
        conditions << QStringLiteral("NOT (\"ImgWords\" @@ to_tsquery('simple', ?))");
        values << exclude.join(QStringLiteral(" | "));
    }
    return ids(QStringLiteral("SELECT \"ID\" FROM \"ImgDB\" WHERE %1 ORDER BY \"ImgErstellt\" "
                              "DESC")
                   .arg(conditions.join(QStringLiteral(" AND "))),
               values);
}

QList<ArchiveRecord> ArchiveStore::records(const QList<qint64> &wanted) const
{
    QList<ArchiveRecord> out;
    if (wanted.isEmpty())
        return out;
    QStringList marks;
    marks.fill(QStringLiteral("?"), wanted.size());
    QSqlQuery q = prepared(QStringLiteral("SELECT %1 FROM \"ImgDB\" WHERE \"ID\" IN (%2)")
                               .arg(recordColumns(m_backend), marks.join(u',')),
                           QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."));
    for (qint64 id : wanted)
        q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Das Bildarchiv konnte nicht gelesen werden."), q.lastError());
    while (q.next())
        out.append(readRecord(q));
    return out;
}

QList<ArchiveRecord> ArchiveStore::recordsWithThumbnails(const QList<qint64> &wanted) const
{
    QList<ArchiveRecord> out = records(wanted);
    for (ArchiveRecord &r : out)
        r.thumbnail = thumbnail(r.id);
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
    QSqlQuery q = prepared(QStringLiteral("SELECT \"ImgThumb\" FROM \"ImgDB\" WHERE \"ID\" = ?"),
                           QStringLiteral("Das Vorschaubild konnte nicht gelesen werden."));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("Das Vorschaubild konnte nicht gelesen werden."), q.lastError());
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}
