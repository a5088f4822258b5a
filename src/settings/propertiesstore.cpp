#include "propertiesstore.h"

#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/safesave.h"
#include "profilevalue.h"
#include "textfilecheck.h"

#include <QDir>

namespace {

QString displayName(const PropertiesStore &store)
{
    return store.ProfileName.isEmpty() ? QDir::toNativeSeparators(store.StorageName())
                                       : store.ProfileName;
}

} // namespace

bool PropertiesStore::StoreTo()
{
    m_error.clear();
    if (!isBound())
        return true;
    if (!m_protectedPath.isEmpty() && m_protectedPath == m_storageName) {
        m_error = QStringLiteral("Die beschädigte Profildatei \"%1\" wird nicht überschrieben.")
                      .arg(QDir::toNativeSeparators(m_storageName));
        return false;
    }
    // Same layout as the Windows side writes: sections in list order, each
    // followed by an empty line, CR LF, UTF-8 with a byte-order mark.
    QString text = QStringLiteral("[Main]\r\nVersion=2\r\n\r\n");
    QString section;
    for (const Property &p : std::as_const(m_properties)) {
        if (p.component != section) {
            if (!section.isEmpty())
                text += QLatin1String("\r\n");
            section = p.component;
            text += u'[' + sectionName(section) + QLatin1String("]\r\n");
        }
        text += p.name + u'=' + ProfileValue::format(p.get()) + QLatin1String("\r\n");
    }
    if (!section.isEmpty())
        text += QLatin1String("\r\n");
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();

    return saveFileContents(m_storageName, bytes, &m_error);
}

int PropertiesStore::RestoreFrom()
{
    if (!isBound())
        return 0;
    switch (TextFileCheck::check(m_storageName)) {
    case TextFileCheck::State::Missing:
        return 0;
    case TextFileCheck::State::Damaged: {
        const QString aside = TextFileCheck::setAside(m_storageName);
        if (aside.isEmpty()) {
            m_protectedPath = m_storageName;
            m_dialogs.warning(
                QStringLiteral("Das Einstellungsprofil \"%1\" ist beschädigt und wurde nicht "
                               "geladen; die bisherigen Einstellungen bleiben.\nDie Datei \"%2\" "
                               "konnte nicht umbenannt werden, deshalb werden Änderungen nicht "
                               "in dieses Profil gespeichert.")
                    .arg(displayName(*this), QDir::toNativeSeparators(m_storageName)));
        } else {
            m_dialogs.warning(
                QStringLiteral("Das Einstellungsprofil \"%1\" ist beschädigt und wurde nicht "
                               "geladen; die bisherigen Einstellungen bleiben.\nDie beschädigte "
                               "Datei wurde als \"%2\" aufbewahrt.")
                    .arg(displayName(*this), QDir::toNativeSeparators(aside)));
        }
        return 0;
    }
    case TextFileCheck::State::Ok:
        break;
    }

    const IniFile ini(m_storageName);
    int count = 0;
    // Index loop: a setter may run handlers, but never changes the list.
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        const Property &p = m_properties.at(i);
        const QString section = sectionName(p.component);
        if (!ini.valueExists(section, p.name))
            continue;
        const QString raw = ini.readString(section, p.name);
        const QVariant value = ProfileValue::convertTo(ProfileValue::parse(raw), raw, p.get());
        if (!value.isValid())
            continue; // a value of the wrong kind leaves the property alone
        p.set(value);
        ++count;
    }
    return count;
}
