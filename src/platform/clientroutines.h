#pragma once

#include "platform/registry.h"

#include <QDate>
#include <QString>

// Small shared routines: registry access, folder look-ups, unique file
// names, random text, GUID text and the archive path pieces.
namespace ClientRoutines {

inline const QString kSaveKey = QStringLiteral("Software\\Vendral\\Portrika\\Save");
inline const QString kShellFoldersKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders");

[[nodiscard]] QString GetCommonAppDataDir();
// The data folder <common app data>/Portrika, created (last level only) if
// missing; empty when it cannot be created or would lie at a file-system root.
[[nodiscard]] QString GetDataFolder();
// Removes one trailing path separator ("\" or "/").
[[nodiscard]] QString ExcludeBackslash(const QString &path);
[[nodiscard]] QString GetTempDir();
// A file that ships beside the program (a helper program, a module): the
// path in the environment variable envName when it is set, else fileName in
// the program's folder (the current folder before the application exists).
[[nodiscard]] QString ShippedFile(const char *envName, const QString &fileName);

[[nodiscard]] QString RegReadString(RegRoot root, const QString &key, const QString &name);
[[nodiscard]] int RegReadInteger(RegRoot root, const QString &key, const QString &name);
void RegWriteSaveString(const QString &name, const QString &value);
void RegWriteSaveInteger(const QString &name, int value);

// Creates an empty, new file "<first three letters of prefix><hex>.tmp" in
// folder and returns its full path or bare name; empty on failure. unique
// other than 0 names the number and creates nothing, as the system service.
[[nodiscard]] QString GetUniqueFileName(const QString &prefix, unsigned unique,
                                        const QString &folder, bool fullPath);
// The path of a file an index in the data folder names ("Profilename"):
// only a bare "….tmp" name, as GetUniqueFileName makes them, so an edited
// index cannot point at the index itself, another program file or a file
// elsewhere. Empty for any other name.
[[nodiscard]] QString IndexedDataFile(const QString &saveDir, const QString &fileName);
[[nodiscard]] QString ChangeNameSuffix(const QString &fileName, const QString &suffix);
[[nodiscard]] QString GetRandomStr(int count);
[[nodiscard]] QString GetGUIDStr();
// The archive folder of the current user ("ArchivFilesDir").
[[nodiscard]] QString GetArchivPath();
void SetArchivPath(const QString &path);
[[nodiscard]] QString GetArchivSubDir(const QDate &today = QDate::currentDate());
[[nodiscard]] QString GetArchivFileName(int number, const QDate &today = QDate::currentDate());

} // namespace ClientRoutines
