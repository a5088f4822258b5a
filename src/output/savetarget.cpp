#include "savetarget.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// "*.jpg;*.jpeg" -> "jpg"; "*" or anything without a plain suffix -> empty.
QString firstSuffix(const QString &pattern)
{
    const QString first = pattern.section(u';', 0, 0).trimmed();
    if (!first.startsWith(QLatin1String("*.")))
        return QString();
    const QString suffix = first.mid(2);
    if (suffix.isEmpty() || suffix.contains(u'*') || suffix.contains(u'?') || suffix.contains(u'.'))
        return QString();
    return suffix.toLower();
}

bool isReadablePictureSuffix(const QString &suffix)
{
    static const QStringList vector = {QStringLiteral("emf"), QStringLiteral("wmf"),
                                       QStringLiteral("gif")};
    return vector.contains(suffix) ||
           QImageReader::supportedImageFormats().contains(suffix.toLatin1());
}

} // namespace

SaveTarget resolveSaveTarget(const QString &typedName, const QString &typePattern,
                             const QString &defaultSuffix)
{
    const QString suffix = QFileInfo(typedName).suffix().toLower();
    if (const std::optional<ImageFileFormat> format = formatForSuffix(suffix))
        return SaveTarget{typedName, format};
    if (isReadablePictureSuffix(suffix))
        return SaveTarget{typedName, std::nullopt};

    QString typeSuffix = firstSuffix(typePattern);
    if (typeSuffix.isEmpty())
        typeSuffix = defaultSuffix.toLower();
    QString name = typedName;
    while (name.endsWith(u'.'))
        name.chop(1); // "bogen." means no suffix, not an empty one
    const std::optional<ImageFileFormat> format = formatForSuffix(typeSuffix);
    if (!format)
        return SaveTarget{typedName, std::nullopt};
    return SaveTarget{name + u'.' + typeSuffix, format};
}
