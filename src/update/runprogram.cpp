#include "runprogram.h"

#include <QFile>
#include <QProcess>

#ifdef Q_OS_WIN
#include <QDir>
#include <qt_windows.h>
#include <string>
#else
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
extern char **environ;
#endif

bool RunProgram(const QString &fileName, const QString &parameters, int showWindowState,
                QString *error)
{
#ifdef Q_OS_WIN
    // The file name in double quotes, a blank, the parameters.
    QString commandLine =
        u'"' + QDir::toNativeSeparators(fileName) + QStringLiteral("\" ") + parameters;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(showWindowState);
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine.toStdWString();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
        if (error)
            *error = qt_error_string(int(GetLastError()));
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
#else
    Q_UNUSED(showWindowState); // a window system of its own decides
    const QByteArray program = QFile::encodeName(fileName);
    std::vector<QByteArray> args{program};
    for (const QString &p : QProcess::splitCommand(parameters))
        args.push_back(p.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The C library's spawn reports a failed exec (missing file, no
    // permission, no valid program) as its result.
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error)
            *error = qt_error_string(rc);
        return false;
    }
    // Nobody waits for the program; reap it so it leaves no zombie while
    // this process still runs.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
#endif
}
