#include "platform/programidentity.h"

#include <QCoreApplication>
#include <QLocale>

namespace ProgramIdentity {

QString name() { return QStringLiteral("Portrika"); }

void apply()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vendral"));
    QCoreApplication::setApplicationName(name());
    QCoreApplication::setApplicationVersion(QStringLiteral(PORTRIKA_VERSION));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

} // namespace ProgramIdentity
