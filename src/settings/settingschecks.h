#pragma once

#include <QString>

struct SettingsValues;

// The conditions the settings window checks before it lets the user switch
// on an automatic save; each gives the German message for the first one
// that fails, or an empty text when the save can be switched on.
namespace SettingsChecks {

// "Automatisch im Bildarchiv speichern": an existing archive folder.
[[nodiscard]] QString autoSaveProblem(const SettingsValues &values);
// "Automatisch speichern": an existing save folder, "1 x 1" and a file
// name, checked in this order.
[[nodiscard]] QString autoSave2Problem(const SettingsValues &values);

// Where the folder browser for a folder field starts: the field's folder
// when it exists, else nowhere in particular (empty).
[[nodiscard]] QString browseStart(const QString &folder);

} // namespace SettingsChecks
