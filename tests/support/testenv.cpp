#include "testenv.h"

#include "platform/clientroutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>

namespace {
TestEnv *g_env = nullptr;

// A test program that crashed could not remove its directory; the next one
// removes every directory whose program (the number in its name) is gone.
void removeStaleDirectories(const QString &base)
{
    const QStringList names = QDir(base).entryList({QStringLiteral("portrika-test-*")},
                                                   QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.section(u'-', 2, 2).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(base + u'/' + name).removeRecursively();
    }
}
} // namespace

TestEnv::TestEnv()
{
    // QTemporaryDir would need the temp folder we are about to move; make a
    // unique folder below the system's temp instead and remove it on exit.
    m_savedTmpDir = qgetenv("TMPDIR");
    const QString base =
        m_savedTmpDir.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(m_savedTmpDir);
    removeStaleDirectories(base);
    m_root = base + QStringLiteral("/portrika-test-") +
             QString::number(QCoreApplication::applicationPid()) + u'-' +
             QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(m_root + QStringLiteral("/tmp"));
    QDir().mkpath(m_root + QStringLiteral("/data"));
    QDir().mkpath(m_root + QStringLiteral("/config"));
    QDir().mkpath(m_root + QStringLiteral("/cache"));
    QDir().mkpath(m_root + QStringLiteral("/home"));
    // The home folder too: a fallback to it (a save dialog's start folder,
    // a library's dot file) lands here, never in the user's real home.
    m_savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_root + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root + QStringLiteral("/cache")));
    qputenv("TMPDIR", QFile::encodeName(m_root + QStringLiteral("/tmp")));
    qputenv("PORTRIKA_REGISTRY_USER", QFile::encodeName(userRegistry()));
    qputenv("PORTRIKA_REGISTRY_MACHINE", QFile::encodeName(machineRegistry()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_env = this;
}

TestEnv::~TestEnv()
{
    if (g_env == this)
        g_env = nullptr;
    // Files the tests made read-only or folders without write permission
    // must not keep the directory alive.
    QDirIterator it(m_root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QDir(m_root).removeRecursively())
        qWarning("Could not remove the test directory %s", qPrintable(m_root));
    qputenv("HOME", m_savedHome);
    if (m_savedTmpDir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmpDir);
}

QString TestEnv::path(const QString &name) const
{
    const QString p = m_root + u'/' + name;
    QDir().mkpath(p);
    return p;
}

QString TestEnv::makeDataFolder() const { return ClientRoutines::GetDataFolder(); }

TestEnv &testEnv() { return *g_env; }

QString sourceDir() { return qEnvironmentVariable("PORTRIKA_SOURCE_DIR"); }
QString binaryDir() { return qEnvironmentVariable("PORTRIKA_BINARY_DIR"); }
QString batchProgram() { return qEnvironmentVariable("PORTRIKA_BATCH"); }
