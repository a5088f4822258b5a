#pragma once

#include <QList>
#include <QString>

class PropertiesStore;
struct SettingsValues;

// The 21 controls of the settings window whose values form a settings
// profile, in store order. That order is part of the behaviour: a restore
// sets them one after another and the controls' handlers see the values
// set so far.
namespace StoredSettings {

enum class Kind {
    Checked,     // check box or radio button: "Checked"
    Text,        // text or folder field: "Text"
    ItemIndex,   // fixed list: "ItemIndex"
    ListAndText, // fixed list filled by the program: "ItemIndex", then "Text"
};

struct Control
{
    QString name;
    Kind kind;
};

[[nodiscard]] const QList<Control> &controls();

// Binds store to the fields of values, in store order (used where no
// settings window exists, and to test the file format).
void bindValues(PropertiesStore &store, SettingsValues &values);

} // namespace StoredSettings
