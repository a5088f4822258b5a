#include "safesave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <qt_windows.h>
#endif

namespace {

// shortName: for targets whose names leave no room for our suffix.
QString temporaryNameFor(const QString &fileName, bool shortName = false)
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix +=
            QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    const QString base = shortName ? QFileInfo(fileName).absolutePath() + u'/' : fileName;
    return base + QLatin1String(kTemporaryFileMarker) + suffix;
}

bool fail(QString *errorString, const QString &text)
{
    if (errorString)
        *errorString = text;
    return false;
}

#ifdef Q_OS_UNIX
// Opens a new temporary file beside the target; the caller closes fd.
int createTemporary(const QString &fileName, QString *tempName, int *error)
{
    bool shortName = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName = temporaryNameFor(fileName, shortName);
        // 0666 less the umask, as any new file; an existing target's mode is
        // copied below.
        const int fd = ::open(QFile::encodeName(*tempName).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true;
            continue;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}
#endif

} // namespace

QString writeErrorText(int systemError)
{
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: // beyond what the file system (or a file-size limit) takes
        return QStringLiteral("Auf dem Datenträger ist nicht genügend Platz.");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Es fehlt die Berechtigung zum Schreiben.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Der Ordner ist nicht vorhanden.");
    case EISDIR:
        return QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner.");
    case EIO:
        return QStringLiteral("Beim Schreiben trat ein Ein-/Ausgabefehler auf.");
    default:
        return QStringLiteral("Die Datei konnte nicht geschrieben werden (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(systemError)));
    }
}

bool saveFileContents(const QString &requestedName, const QByteArray &bytes, QString *errorString)
{
    // A link stays a link: what it points to is replaced.
    QString fileName = requestedName;
    if (const QFileInfo link(requestedName); link.isSymLink()) {
        const QString target = link.symLinkTarget();
        if (!target.isEmpty())
            fileName = target;
    }
    if (QFileInfo(fileName).isDir())
        return fail(errorString, writeErrorText(EISDIR));
#ifdef Q_OS_UNIX
    QString tempName;
    int error = 0;
    const int fd = createTemporary(fileName, &tempName, &error);
    if (fd < 0)
        return fail(errorString, writeErrorText(error));
    const QByteArray tempNative = QFile::encodeName(tempName);
    const auto abandon = [&](int why) {
        ::close(fd);
        ::unlink(tempNative.constData());
        return fail(errorString, writeErrorText(why));
    };
    // The first error of the system is the one we report: nothing runs in
    // between that could replace it.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        if (n == 0)
            return abandon(ENOSPC);
        done += n;
    }
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &target) == 0 && S_ISREG(target.st_mode))
        ::fchmod(fd, target.st_mode & 07777);
    // On the disk before the rename, so that a crash leaves the old file or
    // the whole new one.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int why = errno;
        ::unlink(tempNative.constData());
        return fail(errorString, writeErrorText(why));
    }
    if (::rename(tempNative.constData(), QFile::encodeName(fileName).constData()) != 0) {
        const int why = errno;
        ::unlink(tempNative.constData());
        return fail(errorString, writeErrorText(why));
    }
    return true;
#else
    QString tempName;
    QFile temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempName = temporaryNameFor(fileName);
        temp.setFileName(tempName);
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            temp.error() != QFileDevice::OpenError)
            break;
    }
    if (!temp.isOpen())
        return fail(errorString, QStringLiteral("Die Datei kann dort nicht angelegt werden (%1).")
                                     .arg(temp.errorString()));
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        const QString why = temp.error() == QFileDevice::ResourceError
                                ? writeErrorText(ENOSPC)
                                : QStringLiteral("Die Datei konnte nicht geschrieben werden (%1).")
                                      .arg(temp.errorString());
        temp.close();
        temp.remove();
        return fail(errorString, why);
    }
    temp.close();
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(tempName).utf16()),
                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(fileName).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        QFile::remove(tempName);
        return fail(errorString, QStringLiteral("Die Datei konnte nicht ersetzt werden."));
    }
    return true;
#endif
}

int removeStaleTemporaryFiles(const QString &folder, qint64 minimumAgeSeconds)
{
    int removed = 0;
    const QString pattern = u'*' + QLatin1String(kTemporaryFileMarker) + QStringLiteral("??????");
    const QFileInfoList found =
        QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo &info : found) {
        if (info.isSymLink() || info.lastModified().toUTC().secsTo(now) < minimumAgeSeconds)
            continue;
        if (QFile::remove(info.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
