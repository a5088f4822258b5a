#include "readablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ReadableFile {

Status open(QFile &file)
{
    file.close();
    const QString name = file.fileName();
    if (name.isEmpty())
        return Status::Missing;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(name);
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait here.
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Missing;
        if (errno == ENXIO || errno == EISDIR)
            return Status::NotRegular;
        return Status::Unreadable;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::NotRegular;
    }
    // A regular file never blocks; clear the flag so reads behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return Status::Unreadable;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::Unreadable;
    }
    return Status::Ok;
#else
    // Windows has no FIFOs in the file system; pipes and devices have names
    // of their own (\\.\...), which the type check refuses.
    const QFileInfo info(name);
    if (!info.exists())
        return Status::Missing;
    if (!info.isFile() || name.startsWith(QLatin1String("\\\\.\\")) ||
        name.startsWith(QLatin1String("//./")))
        return Status::NotRegular;
    return file.open(QIODevice::ReadOnly) ? Status::Ok : Status::Unreadable;
#endif
}

QByteArray readAtMost(QFile &file, qint64 limit)
{
    const qint64 remaining = file.size() - file.pos();
    if (remaining <= 0 || remaining > limit)
        return file.read(limit + 1); // no size known, or too large anyway
    // One byte more than the size: a file that grew meanwhile still shows it.
    QByteArray bytes(remaining + 1, Qt::Uninitialized);
    const qint64 got = file.read(bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : got);
    return bytes;
}

QString message(Status status, const QString &fileName, const QString &shownName)
{
    const QString shown = shownName.isEmpty() ? QDir::toNativeSeparators(fileName) : shownName;
    switch (status) {
    case Status::Ok:
        return QString();
    case Status::Missing:
        return QStringLiteral("Die Datei \"%1\" ist nicht vorhanden.").arg(shown);
    case Status::NotRegular:
        return QStringLiteral("\"%1\" ist keine gewöhnliche Datei und wird nicht gelesen.")
            .arg(shown);
    case Status::Unreadable:
        break;
    }
    return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(shown);
}

} // namespace ReadableFile
