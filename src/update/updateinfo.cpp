#include "updateinfo.h"

#include "platform/inifile.h"

#include <QRegularExpression>
#include <QStringList>

UpdateInfo parseUpdateInfo(const QByteArray &bytes)
{
    // Read as the program's INI files are (case-blind names, the first
    // occurrence wins, text decoded by the same rule), but from memory.
    const QString text = IniFile::decodeText(bytes);
    const QString section = QStringLiteral("pkx " PORTRIKA_VERSION);
    UpdateInfo info;
    QString current;
    bool haveBuild = false;
    bool haveUrl = false;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        if (current != section)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("build") && !haveBuild) {
            haveBuild = true;
            bool ok = false;
            const int build = value.toInt(&ok);
            info.build = ok ? build : 0;
        } else if (key == QStringLiteral("url") && !haveUrl) {
            haveUrl = true;
            info.url = value;
        }
    }
    return info;
}
