// The template list "MaskList.pkx": one "Name=FileName" entry a line.
#include "app/tdata.h"
#include "platform/dialogservice.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Real lists hold a few dozen short lines; anything far beyond is not a list.
constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;
} // namespace

bool TData::LoadMaskList()
{
    aSchablonen.clear();
    QFile file(MaskDir + QStringLiteral("/MaskList.pkx"));
    if (!file.exists())
        return false; // no templates installed: nothing to offer, nothing to report
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs().warning(QStringLiteral("Die Schablonenliste \"%1\" kann nicht gelesen werden.")
                              .arg(QDir::toNativeSeparators(file.fileName())));
        return false;
    }
    if (file.size() > kMaxListBytes) {
        dialogs().warning(
            QStringLiteral("Die Schablonenliste \"%1\" ist zu groß und wird nicht geladen.")
                .arg(QDir::toNativeSeparators(file.fileName())));
        return false;
    }
    QString text = TextCodec::decodeBomOrAnsi(file.readAll());
    // Line breaks as a Windows string list splits them: CR LF, LF or CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Every break ends a line, so a final break starts none; a file that is
    // just a break still holds one empty entry.
    if (!text.isEmpty()) {
        if (text.endsWith(u'\n'))
            text.chop(1);
        aSchablonen = text.split(u'\n');
    }
    return true;
}

QStringList TData::GetSchablonenList() const
{
    QStringList names;
    names.reserve(aSchablonen.size());
    for (const QString &line : aSchablonen) {
        const qsizetype eq = line.indexOf(u'=');
        names << (eq < 0 ? QString() : line.left(eq)); // no "=": an empty name
    }
    return names;
}

QString TData::GetMaskFileName(int index) const
{
    if (index < 0 || index >= aSchablonen.size())
        return QString();
    const QString &line = aSchablonen.at(index);
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || eq + 1 == line.size())
        return QString();
    const QString path = MaskDir + u'/' + line.mid(eq + 1);
    return QFileInfo(path).isFile() ? path : QString();
}
