#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the update check asks and whom it trusts. The server and the maker's
// web addresses are read from "pkx.ini" (they are no profile settings, so
// profile files stay as they are); the trusted roots come from the machine
// store of the registry, which the program cannot write: the data folder may
// be shared by several users, and whoever picks the trusted root decides
// which program runs.
struct UpdateConfig
{
    QString scheme = QStringLiteral("https");
    QString host = QStringLiteral("www.vendral.de");
    int port = -1; // -1: the scheme's own port

    // PEM files of trusted root certificates; empty: the system trust store.
    QString serverRoots;  // for the server's certificate
    QString signingRoots; // for the installer's signature

    // Where the installer is downloaded: a folder of the user's own that
    // only they may enter (see UpdateSettings::userTempFolder), without a
    // trailing separator. Made on the first download.
    QString tempDir;

    // Time-outs in milliseconds: a request that receives nothing for
    // stallTimeoutMs, or is not done within its total time, fails.
    int stallTimeoutMs = 30000;
    int infoTotalTimeoutMs = 60000;
    int installerTotalTimeoutMs = 15 * 60000;

    // Size caps in bytes; a longer answer counts as nothing received.
    qint64 maxInfoBytes = 64 * 1024;
    qint64 maxSignatureBytes = 64 * 1024;
    qint64 maxInstallerBytes = qint64(1) << 30;

    // The running program's build.
    int runningBuild = 6500;

    // "<scheme>://<host>[:port]/info/pkx.info".
    [[nodiscard]] QUrl infoUrl() const;
};

// The maker's web pages the program opens in the browser.
struct MakerAddresses
{
    QString home = QStringLiteral("https://www.vendral.de");
    QString download = QStringLiteral("https://www.vendral.de/download");
    QString order = QStringLiteral("https://www.vendral.de/bestellen");
};

namespace UpdateSettings {

// Section "Update" of pkx.ini: "Scheme", "Host", "Port"; machine registry key
// kTrustKey: "ServerRoots", "SigningRoots". tempDir is the user's temporary
// folder.
[[nodiscard]] UpdateConfig read(const QString &pkxIniPath, const QString &tempDir);
// The user's own temporary folder for the update: "Update" in the user's
// cache folder, or else a folder named after the user in the system's
// temporary folder. Never the shared temporary folder itself, where a file
// another account left under the installer's name could not be replaced.
[[nodiscard]] QString userTempFolder();
// Section "Program" of pkx.ini: "WebSite", "DownloadPage", "OrderPage".
[[nodiscard]] MakerAddresses readAddresses(const QString &pkxIniPath);

inline const QString kTrustKey = QStringLiteral("SOFTWARE\\Vendral\\Portrika\\Update");

} // namespace UpdateSettings

// True for "localhost", 127.0.0.0/8 and ::1.
[[nodiscard]] bool isLoopbackHost(const QString &host);

// The only addresses the update check fetches: https with a host, or plain
// http to a loopback host when the configured server itself is such a one
// (a test server on this machine). Redirects must pass the same rule.
[[nodiscard]] bool isAllowedUpdateUrl(const QUrl &url, const UpdateConfig &config);
