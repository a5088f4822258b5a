#pragma once

#include <QString>
#include <QStringList>

class DialogService;
class PropertiesStore;

// The settings profiles: the index "Profiles.ini" in the data folder maps
// each profile name (section, matched ignoring case) to its file
// ("Profilename", bare file name in the data folder).
class ProfileService
{
public:
    ProfileService(QString saveDir, DialogService &dialogs);

    [[nodiscard]] QString saveDir() const { return m_saveDir; }
    [[nodiscard]] QString indexPath() const { return m_saveDir + QStringLiteral("/Profiles.ini"); }

    // The profile names in file order; none while the index is unusable
    // (the user has been told why).
    [[nodiscard]] QStringList profileNames() const;
    // Binds store to the profile's file; a profile without one starts again
    // under the same name. Throws PortrikaError when that fails.
    void bind(const QString &name, PropertiesStore &store);
    bool create(const QString &name, PropertiesStore &store); // throws PortrikaError
    bool setIndexEntry(const QString &section, const QString &value);
    void remove(const QString &section); // throws PortrikaError

private:
    QString m_saveDir;
    DialogService &m_dialogs;
};
