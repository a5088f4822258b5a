#include "settingsstore.h"

#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "profileservice.h"
#include "settingsmodel.h"
#include "storedsettings.h"

namespace {

constexpr int kMaxFrameSize = 10000; // px; beyond this a sheet could not be built

} // namespace

SettingsStore::SettingsStore(SettingsModel &settings, ProfileService &profiles,
                             DialogService &dialogs)
    : m_settings(settings), m_profiles(profiles), m_dialogs(dialogs), m_file(dialogs)
{
    StoredSettings::bindValues(m_file, m_scratch, [this](StoredSettings::Choices list) {
        return m_settings.choices(list);
    });
}

void SettingsStore::loadProfile(const QString &name) { m_profiles.bind(name, m_file); }

bool SettingsStore::saveNewProfile(const QString &name) { return m_profiles.create(name, m_file); }

void SettingsStore::deleteProfile(const QString &name) { m_profiles.remove(name); }

int SettingsStore::restore()
{
    m_scratch = m_settings.values();
    const int restored = m_file.RestoreFrom();
    m_settings.setValues(m_scratch);
    return restored;
}

bool SettingsStore::store()
{
    m_scratch = m_settings.values();
    return m_file.StoreTo();
}

bool SettingsStore::StoreSettings()
{
    if (store())
        return true;
    m_dialogs.error(QStringLiteral("Die Einstellungen konnten nicht im Profil \"%1\" gespeichert "
                                   "werden:\n%2")
                        .arg(m_file.ProfileName, m_file.errorString()));
    return false;
}

void SettingsStore::activate(const QString &name, bool storeIt)
{
    if (storeIt && isBound())
        StoreSettings();
    loadProfile(name);
    restore();
}

void SettingsStore::takeOverFrameSize()
{
    const QString text = m_settings.values().FrameSize.trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                           [](QChar c) { return c.isDigit(); });
    if (ok && digitsOnly && value <= kMaxFrameSize) {
        m_settings.setFramesize(value);
        return;
    }
    m_dialogs.message(QStringLiteral("Der Bildabstand \"%1\" ist keine ganze Zahl von 0 bis %2.\n"
                                     "Es bleibt beim bisherigen Abstand von %3 Pixeln.")
                          .arg(text)
                          .arg(kMaxFrameSize)
                          .arg(m_settings.framesize()));
    // The text shows the gap that stays, so the profile stores a number
    // instead of repeating this message on every open.
    m_settings.update(
        [this](SettingsValues &v) { v.FrameSize = QString::number(m_settings.framesize()); });
}

void SettingsStore::readArchiveFolder()
{
    const QString folder = ClientRoutines::GetArchivPath();
    m_settings.update([&folder](SettingsValues &v) { v.ImageDestinationDir = folder; });
}

void SettingsStore::storeArchiveFolder()
{
    ClientRoutines::SetArchivPath(m_settings.values().ImageDestinationDir);
}

ArchiveConnection SettingsStore::archiveConnection() const
{
    return ClientRoutines::GetArchivConnection();
}

bool SettingsStore::storeArchiveConnection(const ArchiveConnection &connection)
{
    if (connection == ClientRoutines::GetArchivConnection())
        return false;
    ClientRoutines::SetArchivConnection(connection);
    return true;
}
