#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The one way this program opens a file it reads. Only a regular file is
// opened: a FIFO, a device or a socket named like a photo or a settings file
// would block the reading thread until some other process writes to it, or
// never end. On POSIX the file is opened without blocking, its type checked on
// the open descriptor (so it cannot be swapped in between) and only then
// switched back to ordinary blocking reads.
namespace ReadableFile {

enum class Status {
    Ok,
    Missing,    // no such file
    NotRegular, // a folder, FIFO, device or socket
    Unreadable, // no permission or another error of the system
};

// Opens `file` (whose name is set) read-only. On anything but Ok the file
// stays closed.
[[nodiscard]] Status open(QFile &file);

// Reads from the open file at most limit + 1 bytes, so the caller sees a file
// beyond limit as longer than limit. The buffer is sized by what the file
// holds, not by the limit (a plain read(limit + 1) reserves the whole limit).
[[nodiscard]] QByteArray readAtMost(QFile &file, qint64 limit);

// The German message for a failed open, naming the file as the user knows it
// (shownName; the native path when empty).
[[nodiscard]] QString message(Status status, const QString &fileName,
                              const QString &shownName = QString());

} // namespace ReadableFile
