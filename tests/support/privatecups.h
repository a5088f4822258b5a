#pragma once

#include <QProcess>
#include <QString>

// A CUPS server of the test's own: its configuration, spool and logs in a
// fresh folder, reached through a local socket (CUPS_SERVER), so the
// machine's printers are neither seen nor touched. Needs root (cupsd runs
// its backends as root) and Debian's cups package.
class PrivateCups
{
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;

    // Starts cupsd and waits until it answers. False with the reason.
    bool start(QString *why);
    // Adds an enabled, accepting cups-pdf queue. False with the reason.
    bool addPdfQueue(const QString &name, QString *why);
    // Where cups-pdf puts the jobs of the user running the test.
    [[nodiscard]] static QString pdfOutputDir();
    [[nodiscard]] QString socketPath() const { return m_root + QStringLiteral("/cups.sock"); }
    [[nodiscard]] QString errorLog() const;

private:
    bool run(const QString &program, const QStringList &args, QString *why);

    QString m_root;
    QProcess m_cupsd;
};
