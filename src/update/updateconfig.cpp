#include "updateconfig.h"

#include "platform/inifile.h"
#include "platform/registry.h"

#include "platform/clientroutines.h"

#include <QHostAddress>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

QUrl UpdateConfig::infoUrl() const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (port > 0)
        url.setPort(port);
    url.setPath(QStringLiteral("/info/pkx.info"));
    return url;
}

namespace UpdateSettings {

UpdateConfig read(const QString &pkxIniPath, const QString &tempDir)
{
    UpdateConfig config;
    const IniFile ini(pkxIniPath);
    const QString section = QStringLiteral("Update");
    config.scheme =
        ini.readString(section, QStringLiteral("Scheme"), config.scheme).trimmed().toLower();
    config.host = ini.readString(section, QStringLiteral("Host"), config.host).trimmed();
    const int port = ini.readInteger(section, QStringLiteral("Port"), 0);
    config.port = port > 0 && port < 65536 ? port : -1;

    QString value;
    if (Registry::readString(RegRoot::LocalMachine, kTrustKey, QStringLiteral("ServerRoots"),
                             &value))
        config.serverRoots = value.trimmed();
    if (Registry::readString(RegRoot::LocalMachine, kTrustKey, QStringLiteral("SigningRoots"),
                             &value))
        config.signingRoots = value.trimmed();
    config.tempDir = tempDir;
    return config;
}

QString userTempFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        return cache + QStringLiteral("/Update");
#ifdef Q_OS_UNIX
    return ClientRoutines::GetTempDir() + QStringLiteral("/Portrika-update-") +
           QString::number(::geteuid());
#else
    return ClientRoutines::GetTempDir() + QStringLiteral("/Portrika-update");
#endif
}

MakerAddresses readAddresses(const QString &pkxIniPath)
{
    MakerAddresses a;
    const IniFile ini(pkxIniPath);
    const QString section = QStringLiteral("Program");
    a.home = ini.readString(section, QStringLiteral("WebSite"), a.home);
    a.download = ini.readString(section, QStringLiteral("DownloadPage"), a.download);
    a.order = ini.readString(section, QStringLiteral("OrderPage"), a.order);
    return a;
}

} // namespace UpdateSettings

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedUpdateUrl(const QUrl &url, const UpdateConfig &config)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    return scheme == QStringLiteral("http") && config.scheme == QStringLiteral("http") &&
           isLoopbackHost(config.host) && isLoopbackHost(url.host());
}
