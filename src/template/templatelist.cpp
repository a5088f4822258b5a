// The template list "MaskList.pkx": one "Name=FileName" entry a line.
#include "template/templatelist.h"

#include "platform/textcodec.h"

QStringList parseTemplateList(const QByteArray &bytes)
{
    QString text = TextCodec::decodeBomOrAnsi(bytes);
    // Line breaks as a Windows string list splits them: CR LF, LF or CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Every break ends a line, so a final break starts none; a file that is
    // just a break still holds one empty entry.
    if (text.isEmpty())
        return {};
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

QString templateListName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}
