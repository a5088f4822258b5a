// The template list reader ("MaskList.pkx").
#include "fuzzsupport.h"

#include "template/templatelist.h"

QList<QByteArray> fuzzSeeds()
{
    return {
        QByteArray("Visum 35 x 45=Visum_35x45.pkx\r\nPass=Pass_35x45.pkx\r\n"),
        QByteArray("\xEF\xBB\xBF"
                   "F\xC3\xBChrerschein=fs.pkx\nohne Gleichheitszeichen\n\n"),
        QByteArray("F\xFChrerschein=fs.pkx\rKind=kind.pkx"),
        QByteArray("\xFF\xFEV\0=\0v\0.\0p\0k\0x\0\r\0\n\0", 20),
        QByteArray("\n"),
        QByteArray(),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    const QStringList lines = parseTemplateList(bytes);
    for (const QString &line : lines) {
        if (line.contains(u'\n') || line.contains(u'\r'))
            qFatal("a list entry holds a line break");
    }
}
