#include "safesave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio> // renameat2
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

bool reportSaveFailure(QString *errorString, const QString &text)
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

// Renames from to to unless to exists; false with errno (EEXIST when it
// does). The check and the rename are one step of the file system.
bool renameKeepingTarget(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without that rename: a hard link fails on an existing
    // name just as well; the temporary name goes afterwards.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // Neither (FAT on a memory card): look, then rename. Only another
    // program writing the same name in between could be replaced.
    struct stat existing
    {
    };
    if (::lstat(to.constData(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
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
    case EEXIST:
        return QStringLiteral("Die Datei ist bereits vorhanden.");
    default:
        return QStringLiteral("Die Datei konnte nicht geschrieben werden (%1).")
            .arg(QString::fromLocal8Bit(std::strerror(systemError)));
    }
}

bool saveFileContents(const QString &requestedName, const QByteArray &bytes, QString *errorString,
                      ExistingFile existing)
{
    return saveFileStreamed(
        requestedName,
        [&bytes](const FileWriteFunction &write, QString *) {
            write(bytes.constData(), bytes.size());
            return true;
        },
        errorString, existing);
}

bool saveFileStreamed(const QString &requestedName, const FileProducer &produce,
                      QString *errorString, ExistingFile existing)
{
    // A link stays a link: what it points to is replaced. A file that is
    // kept is never reached through a link either.
    QString fileName = requestedName;
    const bool keep = existing == ExistingFile::Keep;
    if (const QFileInfo link(requestedName); link.isSymLink()) {
        if (keep)
            return reportSaveFailure(errorString, writeErrorText(EEXIST));
        const QString target = link.symLinkTarget();
        if (!target.isEmpty())
            fileName = target;
    }
    if (QFileInfo(fileName).isDir())
        return reportSaveFailure(errorString, writeErrorText(EISDIR));
#ifdef Q_OS_UNIX
    QString tempName;
    int error = 0;
    const int fd = createTemporary(fileName, &tempName, &error);
    if (fd < 0)
        return reportSaveFailure(errorString, writeErrorText(error));
    const QByteArray tempNative = QFile::encodeName(tempName);
    const auto abandon = [&](int why) {
        ::close(fd);
        ::unlink(tempNative.constData());
        return reportSaveFailure(errorString, writeErrorText(why));
    };
    // The first error of the system is the one we report: it is kept at
    // once, before anything else can replace errno.
    int writeError = 0;
    const FileWriteFunction write = [fd, &writeError](const char *data, qsizetype size) {
        qsizetype done = 0;
        while (writeError == 0 && done < size) {
            const ssize_t n = ::write(fd, data + done, size_t(size - done));
            if (n < 0) {
                if (errno != EINTR)
                    writeError = errno;
                continue;
            }
            if (n == 0)
                writeError = ENOSPC;
            done += n;
        }
        return writeError == 0;
    };
    QString produceError;
    const bool produced = produce(write, &produceError);
    if (writeError != 0)
        return abandon(writeError);
    if (!produced) {
        ::close(fd);
        ::unlink(tempNative.constData());
        return reportSaveFailure(errorString, produceError);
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
        return reportSaveFailure(errorString, writeErrorText(why));
    }
    const QByteArray targetNative = QFile::encodeName(fileName);
    if (keep) {
        if (!renameKeepingTarget(tempNative, targetNative)) {
            const int why = errno;
            ::unlink(tempNative.constData());
            return reportSaveFailure(errorString, writeErrorText(why));
        }
        return true;
    }
    if (::rename(tempNative.constData(), targetNative.constData()) != 0) {
        const int why = errno;
        ::unlink(tempNative.constData());
        return reportSaveFailure(errorString, writeErrorText(why));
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
        return reportSaveFailure(errorString,
                                 QStringLiteral("Die Datei kann dort nicht angelegt werden (%1).")
                                     .arg(temp.errorString()));
    bool writeFailed = false;
    const FileWriteFunction write = [&temp, &writeFailed](const char *data, qsizetype size) {
        writeFailed = writeFailed || temp.write(data, size) != size;
        return !writeFailed;
    };
    QString produceError;
    if (!produce(write, &produceError) && !writeFailed) {
        temp.close();
        temp.remove();
        return reportSaveFailure(errorString, produceError);
    }
    if (writeFailed || !temp.flush()) {
        const QString why = temp.error() == QFileDevice::ResourceError
                                ? writeErrorText(ENOSPC)
                                : QStringLiteral("Die Datei konnte nicht geschrieben werden (%1).")
                                      .arg(temp.errorString());
        temp.close();
        temp.remove();
        return reportSaveFailure(errorString, why);
    }
    temp.close();
    const DWORD flags =
        keep ? MOVEFILE_WRITE_THROUGH : (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(tempName).utf16()),
                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(fileName).utf16()),
                     flags)) {
        const bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
        QFile::remove(tempName);
        return reportSaveFailure(
            errorString, exists && keep ? QStringLiteral("Die Datei ist bereits vorhanden.")
                                        : QStringLiteral("Die Datei konnte nicht ersetzt werden."));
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

int removeStaleTemporaryFilesOnce(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> cleared;
    const QString key = QDir(folder).absolutePath();
    {
        const QMutexLocker lock(&mutex);
        if (cleared.contains(key))
            return 0;
        cleared.insert(key);
    }
    return removeStaleTemporaryFiles(key);
}
