#pragma once

#include <QString>

// Where the image archive's table lives: embedded (an SQLite file in the data
// folder) or on a PostgreSQL server shared by several workstations. Kept per
// user beside the archive folder ("ArchivFilesDir"), outside the profile
// settings. The server is named by a service of pg_service.conf or by host,
// port, database and user; a password is never kept here: the server's
// client library reads it from the user's ~/.pgpass.
struct ArchiveConnection
{
    bool server = false;
    QString service; // a service name of pg_service.conf; when set, the rest is not used
    QString host;    // a name, an address or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString user;

    // A server connection is named well enough to try it: a service, or at
    // least a host. Names that the connection string could misread (spaces,
    // quotes, "=") are refused.
    [[nodiscard]] bool isComplete() const;
    // German, for messages: "Server db.studio:5432, Datenbank portrika".
    [[nodiscard]] QString describe() const;
    bool operator==(const ArchiveConnection &) const = default;
};

namespace ClientRoutines {
[[nodiscard]] ArchiveConnection GetArchivConnection();
void SetArchivConnection(const ArchiveConnection &connection);
} // namespace ClientRoutines
