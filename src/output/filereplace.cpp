#include "filereplace.h"

#include "platform/safesave.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

QString fileErrorText(const QFileDevice &file)
{
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return QStringLiteral("Auf dem Datenträger ist nicht genügend Platz.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Es fehlt die Berechtigung zum Schreiben.");
    case QFileDevice::OpenError:
        return QStringLiteral("Die Datei kann dort nicht angelegt werden.");
    default:
        return QStringLiteral("Die Datei konnte nicht geschrieben werden (%1).")
            .arg(file.errorString());
    }
}

} // namespace

bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *error)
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
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(fileErrorText(file));
    // A small file stays in the write buffer: only the flush notices a full
    // disk, and commit() alone would rename the short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = fileErrorText(file);
        file.cancelWriting();
        return failWith(why);
    }
    if (!commitSaveFile(file))
        return failWith(fileErrorText(file));
    return true;
}
