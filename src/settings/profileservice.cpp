#include "settings/profileservice.h"

#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "profileindex.h"
#include "propertiesstore.h"
#include "textfilecheck.h"

#include <QFile>
#include <QFileInfo>

ProfileService::ProfileService(QString saveDir, DialogService &dialogs)
    : m_saveDir(std::move(saveDir)), m_dialogs(dialogs)
{
}

QStringList ProfileService::profileNames() const
{
    if (!ProfileIndex::ensureUsableIndex(indexPath(), m_dialogs))
        return {};
    return IniFile(indexPath()).sections();
}

void ProfileService::bind(const QString &name, PropertiesStore &store)
{
    QString fileName;
    if (ProfileIndex::ensureUsableIndex(indexPath(), m_dialogs))
        fileName = IniFile(indexPath()).readString(name, ProfileIndex::kFileKey);
    const QString path = ProfileIndex::profileFilePath(m_saveDir, fileName);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        store.Active = false;
        store.setStorageName(path);
        store.ProfileName = name;
        return;
    }
    // No entry, or its file is gone: the profile starts again, under the
    // same name, from the values shown now.
    create(name, store);
}

bool ProfileService::create(const QString &name, PropertiesStore &store)
{
    const auto fail = [] {
        throw PortrikaError(QStringLiteral("Can not save this profile settings!"));
    };
    if (const QString problem = ProfileIndex::profileNameProblem(name); !problem.isEmpty())
        throw PortrikaError(problem);
    if (!ProfileIndex::ensureUsableIndex(indexPath(), m_dialogs))
        fail();
    const QString fileName =
        ClientRoutines::GetUniqueFileName(QStringLiteral("profile"), 0, m_saveDir, false);
    if (fileName.isEmpty())
        fail();
    const QString path = m_saveDir + u'/' + fileName;
    if (!setIndexEntry(name, fileName)) {
        QFile::remove(path); // the empty file would belong to no profile
        fail();
    }
    // Bound only once the index names the file, so a failure leaves the
    // previous profile bound.
    store.setStorageName(path);
    store.ProfileName = name;
    return true;
}

bool ProfileService::setIndexEntry(const QString &section, const QString &value)
{
    if (!ProfileIndex::ensureUsableIndex(indexPath(), m_dialogs))
        return false;
    IniFile ini(indexPath());
    return ini.writeString(section, ProfileIndex::kFileKey, value);
}

void ProfileService::remove(const QString &section)
{
    if (!ProfileIndex::ensureUsableIndex(indexPath(), m_dialogs))
        return;
    IniFile ini(indexPath());
    const QString path =
        ProfileIndex::profileFilePath(m_saveDir, ini.readString(section, ProfileIndex::kFileKey));
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    if (!ini.eraseSection(section))
        throw PortrikaError(
            QStringLiteral("Das Profil \"%1\" konnte nicht aus der Profilliste entfernt werden: %2")
                .arg(section, ini.errorString()));
}
