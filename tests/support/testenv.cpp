#include "testenv.h"

#include <QDir>
#include <QUuid>

namespace {
TestEnv *g_env = nullptr;
}

TestEnv::TestEnv()
{
    // QTemporaryDir would need the temp folder we are about to move; make a
    // unique folder below the system's temp instead and keep it for the run.
    const QString base = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    m_root = base + QStringLiteral("/portrika-test-") +
             QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(m_root + QStringLiteral("/tmp"));
    QDir().mkpath(m_root + QStringLiteral("/data"));
    QDir().mkpath(m_root + QStringLiteral("/config"));
    QDir().mkpath(m_root + QStringLiteral("/cache"));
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

QString TestEnv::path(const QString &name) const
{
    const QString p = m_root + u'/' + name;
    QDir().mkpath(p);
    return p;
}

TestEnv &testEnv() { return *g_env; }
