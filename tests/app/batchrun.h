#pragma once

// Running the batch program as a user would, for the batch's tests.
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct BatchRun
{
    int exitCode = -1; // -1: it crashed or did not end within two minutes
    QString out;
    QString err;
};

inline BatchRun runBatch(const QStringList &arguments,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(batchProgram(), arguments);
    BatchRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A fresh, empty folder in the test environment.
inline QString freshDir(const QString &name)
{
    const QString dir = testEnv().path(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}
