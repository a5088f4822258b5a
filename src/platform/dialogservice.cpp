#include "dialogservice.h"

#include <QUrl>

bool isWebAddress(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

QString qtFilterFromPipes(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i);
        const QString patterns = QString(parts.at(i + 1)).replace(u';', u' ');
        // Qt reads the patterns from the last parentheses of the description.
        if (!desc.contains(u'('))
            desc += QStringLiteral(" (") + patterns + u')';
        else
            desc = desc.left(desc.lastIndexOf(u'(')) + u'(' + patterns + u')';
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

QString pipePatternOfQtFilter(const QString &filter, const QString &qtFilter)
{
    const QStringList parts = filter.split(u'|');
    const QStringList qtForms = qtFilterFromPipes(filter).split(QStringLiteral(";;"));
    const qsizetype index = qtForms.indexOf(qtFilter);
    if (index < 0 || 2 * index + 1 >= parts.size())
        return QString();
    return parts.at(2 * index + 1);
}
