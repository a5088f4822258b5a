#include "privatecups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

PrivateCups::PrivateCups()
{
    // Not inside the test's private temp folder: cupsd's filters run as user
    // lp and must reach the spool folder.
    m_root = QStringLiteral("/tmp/portrika-cups-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 0, 16);
}

PrivateCups::~PrivateCups()
{
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
    if (!m_root.isEmpty() && m_root.startsWith(QStringLiteral("/tmp/portrika-cups-")))
        QDir(m_root).removeRecursively();
}

QString PrivateCups::errorLog() const
{
    QFile f(m_root + QStringLiteral("/log/error_log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                       : QString();
}

QString PrivateCups::pdfOutputDir()
{
    const passwd *pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/PDF") : QString();
}

bool PrivateCups::run(const QString &program, const QStringList &args, QString *why)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("%1 %2 failed: %3")
                   .arg(program, args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PrivateCups::start(QString *why)
{
    const QString cupsd =
        QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) {
        *why = QStringLiteral("cupsd is not installed (Debian package cups)");
        return false;
    }
    if (geteuid() != 0) {
        *why = QStringLiteral("a private cupsd needs root to run its backends");
        return false;
    }
    for (const char *sub : {"conf/ppd", "spool/tmp", "cache", "state", "log"})
        if (!QDir().mkpath(m_root + u'/' + QLatin1String(sub))) {
            *why = QStringLiteral("cannot create %1").arg(m_root);
            return false;
        }
    for (const char *sub : {"", "/conf", "/spool", "/spool/tmp", "/cache", "/state", "/log"})
        QFile::setPermissions(m_root + QLatin1String(sub),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
    const QString conf = m_root + QStringLiteral("/conf");
    const QString cupsdConf = QStringLiteral("Listen %1\n"
                                             "LogLevel info\n"
                                             "Browsing No\n"
                                             "WebInterface No\n"
                                             "DefaultAuthType None\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n"
                                             "</Location>\n"
                                             "<Policy default>\n  <Limit All>\n"
                                             "    Order deny,allow\n  </Limit>\n</Policy>\n")
                                  .arg(socketPath());
    const QString filesConf = QStringLiteral("ServerRoot %1/conf\n"
                                             "RequestRoot %1/spool\n"
                                             "TempDir %1/spool/tmp\n"
                                             "CacheDir %1/cache\n"
                                             "StateDir %1/state\n"
                                             "ErrorLog %1/log/error_log\n"
                                             "AccessLog %1/log/access_log\n"
                                             "PageLog %1/log/page_log\n"
                                             "ServerBin /usr/lib/cups\n"
                                             "DataDir /usr/share/cups\n"
                                             "SystemGroup root lpadmin\n"
                                             "Sandboxing Relaxed\n")
                                  .arg(m_root);
    if (!writeText(conf + QStringLiteral("/cupsd.conf"), cupsdConf) ||
        !writeText(conf + QStringLiteral("/cups-files.conf"), filesConf)) {
        *why = QStringLiteral("cannot write the cupsd configuration");
        return false;
    }
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.start(cupsd,
                  {QStringLiteral("-f"), QStringLiteral("-c"), conf + QStringLiteral("/cupsd.conf"),
                   QStringLiteral("-s"), conf + QStringLiteral("/cups-files.conf")});
    if (!m_cupsd.waitForStarted(10000)) {
        *why = QStringLiteral("cupsd did not start: %1").arg(m_cupsd.errorString());
        return false;
    }
    const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
    for (int i = 0; i < 100; ++i) {
        if (m_cupsd.state() == QProcess::NotRunning)
            break;
        if (QFileInfo::exists(socketPath())) {
            QProcess p;
            p.start(lpstat, {QStringLiteral("-h"), socketPath(), QStringLiteral("-r")});
            if (p.waitForFinished(10000) && p.exitCode() == 0)
                return true;
        }
        QThread::msleep(100);
    }
    *why = QStringLiteral("cupsd did not come up: %1 %2")
               .arg(QString::fromLocal8Bit(m_cupsd.readAll()), errorLog());
    return false;
}

bool PrivateCups::addPdfQueue(const QString &name, QString *why)
{
    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")) ||
        !QFileInfo::exists(ppd)) {
        *why = QStringLiteral("the cups-pdf backend is not installed (Debian package "
                              "printer-driver-cups-pdf)");
        return false;
    }
    const QString lpadmin =
        QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")});
    return run(lpadmin,
               {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), name,
                QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                QStringLiteral("-P"), ppd},
               why);
}
