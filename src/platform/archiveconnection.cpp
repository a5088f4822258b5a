#include "platform/archiveconnection.h"

#include "platform/clientroutines.h"

#include <QRegularExpression>

namespace {

// Service names, host names, addresses, socket folders, database and user
// names as a studio writes them; nothing that reads as a second option.
bool plainName(const QString &value)
{
    static const QRegularExpression allowed(QStringLiteral("^[\\w./:@%+-]*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return allowed.match(value).hasMatch();
}

} // namespace

bool ArchiveConnection::isComplete() const
{
    if (!plainName(service) || !plainName(host) || !plainName(database) || !plainName(user))
        return false;
    if (!service.isEmpty())
        return true;
    return !host.isEmpty() && port > 0 && port < 65536;
}

QString ArchiveConnection::describe() const
{
    if (!service.isEmpty())
        return QStringLiteral("Dienst \"%1\"").arg(service);
    QString out = QStringLiteral("Server %1:%2").arg(host).arg(port);
    if (!database.isEmpty())
        out += QStringLiteral(", Datenbank %1").arg(database);
    if (!user.isEmpty())
        out += QStringLiteral(", Benutzer %1").arg(user);
    return out;
}

namespace ClientRoutines {

ArchiveConnection GetArchivConnection()
{
    auto read = [](const char *name) {
        return RegReadString(RegRoot::CurrentUser, kSaveKey, QString::fromLatin1(name));
    };
    ArchiveConnection c;
    c.server = read("ArchivDatabase") == QLatin1String("Server");
    c.service = read("ArchivService");
    c.host = read("ArchivHost");
    const int port = RegReadInteger(RegRoot::CurrentUser, kSaveKey, QStringLiteral("ArchivPort"));
    c.port = port > 0 ? port : 5432;
    c.database = read("ArchivDatabaseName");
    c.user = read("ArchivUser");
    return c;
}

void SetArchivConnection(const ArchiveConnection &c)
{
    RegWriteSaveString(QStringLiteral("ArchivDatabase"),
                       c.server ? QStringLiteral("Server") : QStringLiteral("Eingebettet"));
    RegWriteSaveString(QStringLiteral("ArchivService"), c.service);
    RegWriteSaveString(QStringLiteral("ArchivHost"), c.host);
    RegWriteSaveInteger(QStringLiteral("ArchivPort"), c.port);
    RegWriteSaveString(QStringLiteral("ArchivDatabaseName"), c.database);
    RegWriteSaveString(QStringLiteral("ArchivUser"), c.user);
}

} // namespace ClientRoutines
