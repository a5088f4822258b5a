#include "updateservice.h"

#include "httpfetch.h"
#include "installercheck.h"
#include "platform/dialogservice.h"
#include "runprogram.h"
#include "updateinfo.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

const QString UpdateService::kNoConnection =
    QStringLiteral("Eine Verbindung zum Updateserver konnte nicht hergestellt werden.");
const QString UpdateService::kNewVersionQuestion =
    QStringLiteral("Es gibt eine neue Version\nMöchtest Du die neue Version jetzt installieren?\n"
                   "PKX wird dafür geschlossen");
const QString UpdateService::kVerificationFailed =
    QStringLiteral("Die heruntergeladene neue Version trägt keine gültige Signatur des "
                   "Herstellers.\nSie wird nicht installiert.");

UpdateService::UpdateService(const UpdateConfig &config, DialogService &dialogs, QObject *parent)
    : QObject(parent), m_config(config), m_dialogs(dialogs), m_runner(&RunProgram)
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<UpdateResult>::finished, this, [this] {
        m_result = m_watcher.result();
        m_checking = false;
        // A message or question is a modal box: it must not come over
        // another window, so the outcome waits for the gate.
        if (m_gate)
            m_gate(this, [this] { report(m_result); });
        else
            report(m_result);
    });
}

UpdateService::~UpdateService()
{
    // Closing the program must not wait for a download: stop it, then wait
    // for the task to notice (within a tenth of a second).
    m_cancel->store(true);
    m_watcher.waitForFinished();
}

QString UpdateService::installerFileName(const UpdateConfig &config)
{
    return config.tempDir + QStringLiteral("/PortrikaProf6.exe");
}

void UpdateService::startCheck()
{
    if (m_checking)
        return;
    m_checking = true;
    m_watcher.setFuture(QtConcurrent::run(
        &m_pool, [config = m_config, cancel = m_cancel] { return fetch(config, cancel.get()); }));
}

UpdateResult UpdateService::fetch(const UpdateConfig &config, const std::atomic<bool> *cancel)
{
    UpdateResult result;
    const HttpFetch::Limits limits{config.maxInfoBytes, config.stallTimeoutMs,
                                   config.infoTotalTimeoutMs, cancel};
    const QByteArray body = HttpFetch::get(config.infoUrl(), config, limits);
    if (body.isEmpty())
        return result;
    result.received = true;
    const UpdateInfo info = parseUpdateInfo(body);
    result.build = info.build;
    result.newer = isNewerBuild(info.build, config.runningBuild);
    result.installerUrl = info.url;
    if (result.newer && !result.installerUrl.isEmpty())
        result.installerPath =
            downloadInstaller(result.installerUrl, config, &result.signature, cancel);
    return result;
}

QString UpdateService::downloadInstaller(const QString &url, const UpdateConfig &config,
                                         QByteArray *signature, const std::atomic<bool> *cancel)
{
    signature->clear();
    const QString path = installerFileName(config);
    if (!InstallerCheck::preparePrivateFolder(config.tempDir))
        return {};
    // A file left by the last run goes; whatever stands there and cannot be
    // removed stops the download.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    const QUrl installerUrl(url);
    const HttpFetch::Limits limits{config.maxInstallerBytes, config.stallTimeoutMs,
                                   config.installerTotalTimeoutMs, cancel};
    bool ok = HttpFetch::get(installerUrl, config, limits, file) && file.size() > 0;
    ok = file.flush() && ok;
    file.close();
    if (ok) {
        QUrl signatureUrl = installerUrl;
        signatureUrl.setPath(installerUrl.path() + QStringLiteral(".p7s"));
        const HttpFetch::Limits sigLimits{config.maxSignatureBytes, config.stallTimeoutMs,
                                          config.infoTotalTimeoutMs, cancel};
        *signature = HttpFetch::get(signatureUrl, config, sigLimits);
        ok = !signature->isEmpty();
    }
    if (!ok) {
        // Part of an installer, or one without a signature, is of no use.
        QFile::remove(path);
        signature->clear();
        return {};
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void UpdateService::report(const UpdateResult &result)
{
    if (!result.received) {
        m_dialogs.message(kNoConnection);
    } else if (!result.installerPath.isEmpty() && m_dialogs.confirm(kNewVersionQuestion)) {
        installUpdate(result);
    }
    emit checkFinished();
}

void UpdateService::installUpdate(const UpdateResult &result)
{
    // Check and run one and the same file: a private copy nobody else can
    // replace between the two steps.
    QString folder;
    const QString copy =
        InstallerCheck::copyToPrivateFolder(result.installerPath, m_config.tempDir, &folder);
    const bool verified =
        isNewerBuild(result.build, m_config.runningBuild) && !copy.isEmpty() &&
        InstallerCheck::verifySignature(copy, result.signature, m_config.signingRoots).isEmpty();
    if (!verified) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        // Nobody should start by hand what was refused here.
        QFile::remove(result.installerPath);
        m_dialogs.message(kVerificationFailed);
        return;
    }
    QString error;
    if (m_runner(copy, QString(), swShowNormal, &error)) {
        emit installerStarted();
        return;
    }
    QDir(folder).removeRecursively();
    m_dialogs.message(error);
}
