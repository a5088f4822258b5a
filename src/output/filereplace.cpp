#include "filereplace.h"

#include "platform/safesave.h"

#include <QFileInfo>

bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *error,
                 ExistingFile existing)
{
    return replaceFileStreamed(
        fileName,
        [&bytes](const FileWriteFunction &write, QString *) {
            write(bytes.constData(), bytes.size());
            return true;
        },
        error, existing);
}

bool replaceFileStreamed(const QString &fileName, const FileProducer &produce, QString *error,
                         ExistingFile existing)
{
    auto failWith = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(fileName);
    if (info.exists()) {
        // The mode bits, not the caller's access rights (WriteUser), mark
        // a file read-only.
        constexpr auto anyWrite =
            QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (info.isDir())
            return failWith(QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner."));
        // A file marked read-only stays as it is, even where the folder
        // would allow replacing it.
        if (!(info.permissions() & anyWrite))
            return failWith(QStringLiteral("Die Datei ist schreibgeschützt."));
    }
    QString why;
    if (!saveFileStreamed(fileName, produce, &why, existing))
        return failWith(why);
    return true;
}
