// The settings-profile operations of TData: the index "Profiles.ini" in the
// data folder maps each profile name (section, matched ignoring case) to
// its file ("Profilename", bare file name in the data folder).
#include "app/tdata.h"

#include "app/clientroutines.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "profileindex.h"
#include "propertiesstore.h"
#include "textfilecheck.h"

#include <QFile>
#include <QFileInfo>

void TData::GetProfileList(QStringList &list) const
{
    list.clear();
    if (!ProfileIndex::ensureUsableIndex(profilesIniPath()))
        return;
    list = IniFile(profilesIniPath()).sections();
}

void TData::LoadProfile(const QString &name, PropertiesStore &store)
{
    QString fileName;
    if (ProfileIndex::ensureUsableIndex(profilesIniPath()))
        fileName = IniFile(profilesIniPath()).readString(name, ProfileIndex::kFileKey);
    const QString path = ProfileIndex::profileFilePath(SaveDir, fileName);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        store.Active = false;
        store.setStorageName(path);
        store.ProfileName = name;
        return;
    }
    // No entry, or its file is gone: the profile starts again, under the
    // same name, from the values shown now.
    SaveNewProfile(name, store);
}

bool TData::SaveNewProfile(const QString &name, PropertiesStore &store)
{
    const auto fail = [] {
        throw PortrikaError(QStringLiteral("Can not save this profile settings!"));
    };
    if (const QString problem = ProfileIndex::profileNameProblem(name); !problem.isEmpty())
        throw PortrikaError(problem);
    if (!ProfileIndex::ensureUsableIndex(profilesIniPath()))
        fail();
    const QString fileName =
        ClientRoutines::GetUniqueFileName(QStringLiteral("profile"), 0, SaveDir, false);
    if (fileName.isEmpty())
        fail();
    const QString path = SaveDir + u'/' + fileName;
    if (!SaveProfileToIni(name, fileName)) {
        QFile::remove(path); // the empty file would belong to no profile
        fail();
    }
    // Bound only once the index names the file, so a failure leaves the
    // previous profile bound.
    store.setStorageName(path);
    store.ProfileName = name;
    return true;
}

bool TData::SaveProfileToIni(const QString &section, const QString &value)
{
    if (!ProfileIndex::ensureUsableIndex(profilesIniPath()))
        return false;
    IniFile ini(profilesIniPath());
    return ini.writeString(section, ProfileIndex::kFileKey, value);
}

void TData::DeleteProfile(const QString &section)
{
    if (!ProfileIndex::ensureUsableIndex(profilesIniPath()))
        return;
    IniFile ini(profilesIniPath());
    const QString path =
        ProfileIndex::profileFilePath(SaveDir, ini.readString(section, ProfileIndex::kFileKey));
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    if (!ini.eraseSection(section))
        throw PortrikaError(
            QStringLiteral("Das Profil \"%1\" konnte nicht aus der Profilliste entfernt werden: %2")
                .arg(section, ini.errorString()));
}
