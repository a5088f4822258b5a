#include "privatepostgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

PrivatePostgres::PrivatePostgres()
{
    // Not inside the test's private temp folder (mode 0700): the server
    // runs as another user when the test runs as root. Short, for the
    // socket's path.
    m_root = QStringLiteral("/tmp/portrika-pg-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 0, 16);
    m_admin = QStringLiteral("private-postgres-") + m_root.section(u'/', -1);
}

PrivatePostgres::~PrivatePostgres()
{
    if (QSqlDatabase::contains(m_admin)) {
        QSqlDatabase::database(m_admin, false).close();
        QSqlDatabase::removeDatabase(m_admin);
    }
    if (m_running) {
        QString why;
        kill(&why);
    }
    if (m_root.startsWith(QStringLiteral("/tmp/portrika-pg-")))
        QDir(m_root).removeRecursively();
}

QString PrivatePostgres::bin(const QString &name) const { return m_binDir + u'/' + name; }

QString PrivatePostgres::log() const
{
    QFile f(m_root + QStringLiteral("/server.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                       : QString();
}

bool PrivatePostgres::run(const QString &program, const QStringList &args, QString *why,
                          int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_root);
    if (m_asPostgres)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    else
        p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        *why = QStringLiteral("%1 %2 failed: %3 %4")
                   .arg(program, args.join(u' '), p.errorString(),
                        QString::fromLocal8Bit(p.readAll()).right(1500));
        return false;
    }
    return true;
}

bool PrivatePostgres::start(QString *why)
{
    if (serverTestsRunElsewhere()) {
        *why = QStringLiteral("the server rows run in the other build");
        return false;
    }
    // The newest server installed (Debian: /usr/lib/postgresql/<major>/bin).
    QVersionNumber best;
    for (const QString &v : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (!n.isNull() &&
            QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)) &&
            n > best) {
            best = n;
            m_binDir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        }
    }
    if (m_binDir.isEmpty()) {
        *why = QStringLiteral("initdb is not installed (Debian package postgresql)");
        return false;
    }
    if (!QDir().mkpath(m_root)) {
        *why = QStringLiteral("cannot create %1").arg(m_root);
        return false;
    }
    if (geteuid() == 0) {
        // The server refuses to run as root.
        const passwd *pw = getpwnam("postgres");
        if (!pw) {
            *why = QStringLiteral("running as root, but there is no user \"postgres\"");
            return false;
        }
        if (chown(QFile::encodeName(m_root).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = QStringLiteral("cannot hand %1 to the user postgres").arg(m_root);
            return false;
        }
        m_asPostgres = true;
    }
    QFile::setPermissions(m_root,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!run(bin(QStringLiteral("initdb")),
             {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             why))
        return false;
    return startServer(why);
}

bool PrivatePostgres::startServer(QString *why)
{
    // Only the socket in our folder. No waiting for the disk, but every
    // commit is written before it is confirmed (synchronous_commit stays on),
    // so a killed server keeps what it confirmed, as a real one does.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off -c "
                                           "full_page_writes=off")
                                .arg(m_root)
                                .arg(kPort);
    if (!run(bin(QStringLiteral("pg_ctl")),
             {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-l"),
              m_root + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("30"), QStringLiteral("-o"), options, QStringLiteral("start")},
             why)) {
        *why += QStringLiteral("\n") + log();
        return false;
    }
    m_running = true;
    return true;
}

bool PrivatePostgres::kill(QString *why)
{
    if (!m_running)
        return true;
    m_running = false;
    return run(bin(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
               why);
}

bool PrivatePostgres::restart(QString *why) { return m_running || startServer(why); }

ArchiveConnection PrivatePostgres::connection(const QString &user) const
{
    ArchiveConnection c;
    c.server = true;
    c.host = m_root;
    c.port = kPort;
    c.database = QStringLiteral("postgres");
    c.user = user;
    return c;
}

ArchiveConnection PrivatePostgres::freshArchive(QString *why)
{
    QSqlDatabase db = QSqlDatabase::database(m_admin, false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_admin);
        const ArchiveConnection admin = connection(QStringLiteral("postgres"));
        db.setHostName(admin.host);
        db.setPort(admin.port);
        db.setDatabaseName(admin.database);
        db.setUserName(admin.user);
    }
    QSqlQuery probe(db);
    if (!db.isOpen() || !probe.exec(QStringLiteral("SELECT 1"))) {
        // First use, or the server was restarted since.
        db.close();
        if (!db.open()) {
            *why = db.lastError().text();
            return {};
        }
    }
    const QString name = QStringLiteral("archive%1").arg(++m_archives);
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("CREATE ROLE %1 LOGIN; CREATE SCHEMA %1 AUTHORIZATION %1").arg(name))) {
        *why = q.lastError().text();
        return {};
    }
    return connection(name);
}
