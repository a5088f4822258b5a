#pragma once

#include "platform/archiveconnection.h"

#include <QString>
#include <QStringList>

// A throw-away PostgreSQL cluster of the test's own: made with initdb in a
// fresh folder under /tmp, reached only through a Unix socket in that folder
// (no TCP), trusted local connections, stopped and removed again by the
// destructor. Run as root (CI), the server runs as the "postgres" user, who
// owns the folder. Needs Debian's postgresql package.
class PrivatePostgres
{
public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres &) = delete;
    PrivatePostgres &operator=(const PrivatePostgres &) = delete;

    // initdb and start; false with the reason.
    bool start(QString *why);
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Stops the server at once (as a crash would: no shutdown checkpoint).
    bool kill(QString *why);
    // Starts the stopped cluster again.
    bool restart(QString *why);
    // A fresh, empty place for an archive: a new login role with a schema of
    // its own name in the database "postgres" (the default search path puts
    // the role's tables there), much quicker to make than a database.
    // Returns its connection through the socket; an empty user on failure.
    [[nodiscard]] ArchiveConnection freshArchive(QString *why);
    [[nodiscard]] ArchiveConnection connection(const QString &user) const;
    [[nodiscard]] QString socketDir() const { return m_root; }
    [[nodiscard]] QString log() const;

    // The socket's port number (no TCP port is opened).
    static constexpr int kPort = 5432;

private:
    bool run(const QString &program, const QStringList &args, QString *why, int timeoutMs = 60000);
    [[nodiscard]] QString bin(const QString &name) const;
    bool startServer(QString *why);

    QString m_root;
    QString m_binDir;
    bool m_asPostgres = false;
    bool m_running = false;
    int m_archives = 0;
    QString m_admin; // the connection name for making roles
};

// CI runs the server rows in one of its two builds only: there the variable
// PORTRIKA_SERVER_TESTS is "elsewhere", no server is started and the rows skip.
[[nodiscard]] inline bool serverTestsRunElsewhere()
{
    return qEnvironmentVariable("PORTRIKA_SERVER_TESTS") == QLatin1String("elsewhere");
}

// Skips the current test function with the reason, or fails it when the
// environment variable CI is set (the server must run there).
#define PRIVATE_POSTGRES_REQUIRE(server, why)                                                      \
    do {                                                                                           \
        if (serverTestsRunElsewhere())                                                             \
            QSKIP("the server rows run in the other build");                                       \
        if (!(server).isRunning()) {                                                               \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable(QStringLiteral("no PostgreSQL server: ") + (why)));               \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + (why)));                   \
        }                                                                                          \
    } while (false)
