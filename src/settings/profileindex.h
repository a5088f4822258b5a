#pragma once

#include <QString>

class DialogService;
class IniFile;

// Helpers around the profile index "Profiles.ini": which names a section
// can hold and where a profile's file lies.
namespace ProfileIndex {

inline const QString kStandardProfile = QStringLiteral("Standard Profile");
inline const QString kFileKey = QStringLiteral("Profilename");

// German reason why name cannot be a profile (an INI section name cannot
// hold "]" or a line break, and a blank name cannot be told apart); empty
// when it can.
[[nodiscard]] QString profileNameProblem(const QString &name);

// saveDir + "/" + fileName when fileName is a bare file name ending in
// ".tmp"; empty for anything that would point elsewhere (a folder part,
// "..", nothing, the index or another file of the data folder), so a
// hostile index can neither overwrite nor delete files that are no profile.
[[nodiscard]] QString profileFilePath(const QString &saveDir, const QString &fileName);

// Capital letters the way the settings list shows a new name: one
// character for one, so the result still matches the index entry when
// compared ignoring case ("ß" stays "ß").
[[nodiscard]] QString upperCaseName(const QString &name);

// Checks the index before it is read or written: a damaged index is
// renamed to "Profiles.ini.defekt" and the user told, so writing a new
// entry never replaces it. False when the damaged file could not be set
// aside: then nothing may be written to it.
bool ensureUsableIndex(const QString &indexPath, DialogService &dialogs);

} // namespace ProfileIndex
