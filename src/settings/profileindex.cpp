#include "profileindex.h"

#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "textfilecheck.h"

#include <QDir>

namespace ProfileIndex {

QString profileNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie einen Namen für das Profil ein.");
    if (name.contains(u']') || name.contains(u'\r') || name.contains(u'\n'))
        return QStringLiteral(
            "Der Profilname darf weder \"]\" noch einen Zeilenumbruch enthalten.");
    if (name != name.trimmed())
        return QStringLiteral(
            "Der Profilname darf nicht mit einem Leerzeichen beginnen oder enden.");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("Der Profilname enthält ein ungültiges Zeichen.");
    }
    return QString();
}

QString profileFilePath(const QString &saveDir, const QString &fileName)
{
    return ClientRoutines::IndexedDataFile(saveDir, fileName);
}

QString upperCaseName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

bool ensureUsableIndex(const QString &indexPath, DialogService &dialogs)
{
    if (TextFileCheck::check(indexPath) != TextFileCheck::State::Damaged)
        return true;
    const QString aside = TextFileCheck::setAside(indexPath);
    if (aside.isEmpty()) {
        dialogs.warning(
            QStringLiteral("Die Profilliste \"%1\" ist beschädigt und konnte nicht umbenannt "
                           "werden. Einstellungsprofile können erst wieder angelegt werden, "
                           "wenn die Datei entfernt ist.")
                .arg(QDir::toNativeSeparators(indexPath)));
        return false;
    }
    dialogs.warning(QStringLiteral("Die Profilliste \"%1\" ist beschädigt und wurde als \"%2\" "
                                   "aufbewahrt. Die Einstellungsprofile werden neu angelegt.")
                        .arg(QDir::toNativeSeparators(indexPath), QDir::toNativeSeparators(aside)));
    return true;
}

} // namespace ProfileIndex
