#include "templateinfo.h"

#include "platform/readablefile.h"
#include "platform/textcodec.h"

#include <QFile>

namespace {
// The shipped description is a few kilobytes.
constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
} // namespace

QHash<QString, TemplateInfo> parseTemplateDescriptions(const QByteArray &text)
{
    QHash<QString, TemplateInfo> result;
    QString current;
    const QStringList lines = TextCodec::decodeWithBom(text).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype space = line.indexOf(u' ');
        const QString keyword = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        if (keyword == u"template") {
            current = rest.toLower();
            if (!current.isEmpty())
                result.insert(current, TemplateInfo{});
        } else if (keyword == u"end") {
            current.clear();
        } else if (!current.isEmpty()) {
            TemplateInfo &info = result[current];
            if (keyword == u"name")
                info.name = rest;
            else if (keyword == u"source")
                info.source = rest;
            else if (keyword == u"date")
                info.date = rest;
            else if (keyword == u"group")
                info.group = rest;
        }
    }
    return result;
}

QString templateToolTip(const QString &listName, const TemplateInfo *info)
{
    if (listName.isEmpty() && !info)
        return QString();
    QString tip = QStringLiteral("<b>") + listName.toHtmlEscaped() + QStringLiteral("</b>");
    if (info && !info->source.isEmpty())
        tip += QStringLiteral("<br>Quelle: ") + info->source.toHtmlEscaped();
    if (info && !info->date.isEmpty())
        tip += QStringLiteral("<br>Stand: ") + info->date.toHtmlEscaped();
    return tip;
}

QHash<QString, TemplateInfo> readTemplateDescriptions(const QString &maskDir)
{
    QFile file(maskDir + u'/' + kTemplateDescriptionFile);
    // A missing, special or oversized description file only costs the tips.
    if (ReadableFile::open(file) != ReadableFile::Status::Ok)
        return {};
    const QByteArray bytes = ReadableFile::readAtMost(file, kMaxDescriptionBytes);
    if (bytes.size() > kMaxDescriptionBytes)
        return {};
    return parseTemplateDescriptions(bytes);
}

QStringList templateToolTips(const QStringList &listLines, const QString &maskDir)
{
    const QHash<QString, TemplateInfo> infos = readTemplateDescriptions(maskDir);
    QStringList tips;
    tips.reserve(listLines.size());
    for (const QString &line : listLines) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? QString() : line.left(eq);
        const QString fileName = eq < 0 ? QString() : line.mid(eq + 1).trimmed().toLower();
        const auto it = infos.constFind(fileName);
        tips << templateToolTip(name, it == infos.constEnd() ? nullptr : &*it);
    }
    return tips;
}
