// The template list "MaskList.pkx": one "Name=FileName" entry a line.
#include "app/tdata.h"
#include "platform/textcodec.h"

#include <QFile>

bool TData::LoadMaskList()
{
    aSchablonen.clear();
    QFile file(MaskDir + QStringLiteral("/MaskList.pkx"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Guard against a huge file posing as the list; real lists are tiny.
    if (file.size() > 4 * 1024 * 1024)
        return false;
    QString text = TextCodec::decodeBomOrAnsi(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty())
        aSchablonen = text.split(u'\n');
    return true;
}

QStringList TData::GetSchablonenList() const
{
    QStringList names;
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
    return eq < 0 ? QString() : line.mid(eq + 1);
}
