#pragma once

#include "updateconfig.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class DialogService;

// What the background part of the check found; written only by the task,
// read only after it has ended.
struct UpdateResult
{
    bool received = false; // the server answered with a whole, non-empty body
    bool newer = false;    // "Build" > the running build
    int build = 0;
    QString installerUrl;
    QString installerPath; // the downloaded installer, or empty
    QByteArray signature;  // its detached signature
};

// The once-per-run update check: asks the maker's server in the background
// for a newer build, downloads it with its signature, and back on the
// user-interface thread offers to install it. The installer is copied into
// a private folder and runs only when that copy's signature checks out; a
// refused one is removed.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    // Starts a program; see RunProgram.
    using ProgramRunner = std::function<bool(const QString &fileName, const QString &parameters,
                                             int showWindowState, QString *error)>;

    UpdateService(const UpdateConfig &config, DialogService &dialogs, QObject *parent = nullptr);
    ~UpdateService() override;

    [[nodiscard]] const UpdateConfig &config() const { return m_config; }
    // Tests put a recorder here instead of starting programs.
    void setProgramRunner(ProgramRunner runner) { m_runner = std::move(runner); }

    // Decides when the outcome is told: it receives the telling (with this
    // service as context) and runs it once the user is free for a message
    // or a question; the program passes its PromptGate's poster. Without
    // one the outcome is told as soon as the task has ended.
    using ReportGate = std::function<void(QObject *context, std::function<void()> report)>;
    void setReportGate(ReportGate gate) { m_gate = std::move(gate); }

    // Starts the background task; report follows on this
    // object's thread once it has ended and the report gate lets it. Does
    // nothing while a check runs.
    void startCheck();
    // From startCheck until the task's outcome has been handed on (to the
    // gate or the user): the task itself may have ended a moment earlier.
    [[nodiscard]] bool isChecking() const { return m_checking; }
    [[nodiscard]] const UpdateResult &lastResult() const { return m_result; }

    // The task's body and its download step; worker thread, no state.
    // A set *cancel ends the requests early, as failed.
    [[nodiscard]] static UpdateResult fetch(const UpdateConfig &config,
                                            const std::atomic<bool> *cancel = nullptr);
    // The installer file (config.tempDir, made first and only the user's,
    // + "PortrikaProf6.exe") with the
    // body of url, and its signature (url + ".p7s") into *signature. The
    // path, or empty when either was not received whole.
    [[nodiscard]] static QString downloadInstaller(const QString &url, const UpdateConfig &config,
                                                   QByteArray *signature,
                                                   const std::atomic<bool> *cancel = nullptr);

    // Tells the user the outcome; on consent checks and starts the installer.
    void report(const UpdateResult &result);

    static const QString kNoConnection;
    static const QString kNewVersionQuestion;
    static const QString kVerificationFailed;
    [[nodiscard]] static QString installerFileName(const UpdateConfig &config);

signals:
    // The installer runs: the program must end at once.
    void installerStarted();
    // report has done its work, whatever the outcome.
    void checkFinished();

private:
    void installUpdate(const UpdateResult &result);

    UpdateConfig m_config;
    DialogService &m_dialogs;
    ProgramRunner m_runner;
    ReportGate m_gate;
    // A thread of its own: a long download must not hold one of the shared
    // pool's few threads, which the photo view smooths with.
    QThreadPool m_pool;
    QFutureWatcher<UpdateResult> m_watcher;
    UpdateResult m_result;
    bool m_checking = false;
    // Shared with the task, which may outlive a wait cut short.
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};
