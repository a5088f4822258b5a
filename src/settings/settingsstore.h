#pragma once

#include "platform/archiveconnection.h"
#include "settings/propertiesstore.h"
#include "settings/settingsvalues.h"

#include <QString>

class DialogService;
class ProfileService;
class SettingsModel;

// Reads and writes what the settings window keeps, from the settings model
// alone: the bound settings profile (through the table of stored settings),
// and the archive folder and archive connection in the registry. The
// window calls it; it knows no widget.
class SettingsStore
{
public:
    SettingsStore(SettingsModel &settings, ProfileService &profiles, DialogService &dialogs);

    [[nodiscard]] SettingsModel &settings() { return m_settings; }
    [[nodiscard]] ProfileService &profiles() { return m_profiles; }

    // --- the bound profile
    // Full path of the bound profile file, or PropertiesStore::kEmpty.
    [[nodiscard]] QString StorageName() const { return m_file.StorageName(); }
    [[nodiscard]] bool isBound() const { return m_file.isBound(); }
    [[nodiscard]] QString profileName() const { return m_file.ProfileName; }

    // Binds the profile's file; a profile without one starts again under the
    // same name. Throws PortrikaError when that fails.
    void loadProfile(const QString &name);
    // Creates the profile with a new, empty file and binds it; the previous
    // binding stays when that fails. Throws PortrikaError.
    bool saveNewProfile(const QString &name);
    // Deletes the profile's file and index entry; throws PortrikaError.
    void deleteProfile(const QString &name);

    // Sets the model to what the bound file holds, value by value in store
    // order; values the file lacks stay. Returns how many it held.
    int restore();
    // Writes the model's values into the bound file. False with
    // errorString() when that failed.
    bool store();
    [[nodiscard]] QString errorString() const { return m_file.errorString(); }
    // store(), telling the user when it failed.
    bool StoreSettings();

    // Optionally stores the bound profile, binds name and restores it.
    // Throws PortrikaError when the profile cannot be created.
    void activate(const QString &name, bool storeIt);

    // Takes the model's "FrameSize" text over as the gap. A text that is no
    // whole number from 0 to 10000 is refused with a message, and the text
    // shows the gap that stays.
    void takeOverFrameSize();

    // --- kept beside the profiles, per user
    // The model's archive folder from the registry ("ArchivFilesDir"), and back.
    void readArchiveFolder();
    void storeArchiveFolder();
    [[nodiscard]] ArchiveConnection archiveConnection() const;
    // Stores connection; true when it differs from the stored one.
    bool storeArchiveConnection(const ArchiveConnection &connection);

private:
    SettingsModel &m_settings;
    ProfileService &m_profiles;
    DialogService &m_dialogs;
    // The values being written or read: the store's properties are bound to
    // them, and they reach the model at once after a restore.
    SettingsValues m_scratch;
    PropertiesStore m_file;
};
