#pragma once

#include "settings/settingsvalues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <variant>

class PropertiesStore;

// The 21 settings a profile stores, as one table: the settings window's
// control (whose name also names the profile section), the property key,
// its kind and the SettingsValues member it shows. Everything that reads,
// writes or shows the stored settings goes through this table.
//
// The order is the store order and part of the behaviour: a restore sets
// the values one after another, and the rules of SettingsModel (the
// rotation group, the pipette) see the values set so far.
namespace StoredSettings {

enum class Kind {
    Checked,   // check box: "Checked"
    Option,    // radio button of the rotation group: "Checked"
    Text,      // text or folder field: "Text"
    ItemIndex, // fixed list: "ItemIndex"
    ListIndex, // list filled by the program: "ItemIndex" ...
    ListText,  // ... and "Text", the entry's name
};

// The two lists the program fills.
enum class Choices {
    None,
    Templates,     // "SchabloneBox": the template names
    PrintProfiles, // "PrintProfileBox": the printer profile names
};

using Member =
    std::variant<bool SettingsValues::*, int SettingsValues::*, QString SettingsValues::*>;

struct Field
{
    QString control; // control name; the section is "<control>: TcxPropertiesStoreComponent"
    QString key;     // "Checked", "Text" or "ItemIndex"
    Kind kind;
    Member member;                   // the value shown
    Choices choices = Choices::None; // ListIndex and ListText: which list
    QStringList items = {};          // ItemIndex: the fixed entries, in item-index order
};

// All stored properties in store order: 21 controls, the two lists with two
// properties each.
[[nodiscard]] const QList<Field> &fields();

// The members of one program-filled list.
struct ListMembers
{
    int SettingsValues::*index;
    QString SettingsValues::*text;
    KeptChoice SettingsValues::*kept;
};
[[nodiscard]] ListMembers listMembers(Choices choices);

// The value a profile stores for field: bool, int or QString. For the lists,
// a kept selection before the shown one.
[[nodiscard]] QVariant storedValue(const SettingsValues &values, const Field &field);

// Takes a value read from a profile (already of the field's type) the way
// the control takes it. A fixed list ignores an index it lacks. A program
// filled list keeps an index or name it cannot show (see KeptChoice), and
// the name decides over the index, since the list may have changed order
// since the profile was written. names: the list's entries.
void restoreValue(SettingsValues &values, const Field &field, const QVariant &value,
                  const QStringList &names = {});

// Binds store to values, in store order. Each restored value passes the
// model's rules (SettingsModel::ruled) as it would in the window. names
// gives the entries of the program-filled lists (none when unset).
void bindValues(PropertiesStore &store, SettingsValues &values,
                std::function<QStringList(Choices)> names = {});

} // namespace StoredSettings
