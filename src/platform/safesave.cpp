#include "safesave.h"

#include <QSaveFile>

bool commitSaveFile(QSaveFile &file)
{
    // flush() is the only call that reports a short write; without it the
    // rename goes ahead with a truncated temporary file.
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool saveFileContents(const QString &fileName, const QByteArray &bytes, QString *errorString)
{
    QSaveFile file(fileName);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        if (ok)
            ok = commitSaveFile(file);
        else
            file.cancelWriting();
    }
    if (errorString)
        *errorString = ok ? QString() : file.errorString();
    return ok;
}
