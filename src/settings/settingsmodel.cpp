#include "settingsmodel.h"

using StoredSettings::Choices;

void SettingsModel::setValues(const SettingsValues &values)
{
    SettingsValues next = ruled(m_values, values);
    nameSelections(next);
    if (next == m_values)
        return;
    m_values = std::move(next);
    Q_EMIT changed();
}

SettingsValues SettingsModel::ruled(const SettingsValues &before, SettingsValues after)
{
    QList<bool SettingsValues::*> group;
    for (const StoredSettings::Field &f : StoredSettings::fields()) {
        if (f.kind == StoredSettings::Kind::Option)
            group << std::get<bool SettingsValues::*>(f.member);
    }
    bool SettingsValues::*winner = nullptr;
    for (bool SettingsValues::*m : std::as_const(group)) {
        if (after.*m && !(before.*m))
            winner = m;
    }
    if (!winner) {
        const auto checked = std::count_if(group.cbegin(), group.cend(),
                                           [&after](bool SettingsValues::*m) { return after.*m; });
        if (checked != 1) {
            // None or several: the one checked before stays.
            const auto it = std::find_if(group.cbegin(), group.cend(),
                                         [&before](bool SettingsValues::*m) { return before.*m; });
            if (it != group.cend())
                winner = *it;
        }
    }
    if (winner) {
        for (bool SettingsValues::*m : std::as_const(group))
            after.*m = m == winner;
    }

    if (after.AutoWhiteBalance && before.WhiteBalancePipette && !after.WhiteBalancePipette)
        after.WhiteBalancePipette = true;
    return after;
}

const QStringList &SettingsModel::choices(Choices list) const
{
    Q_ASSERT(list != Choices::None);
    return list == Choices::Templates ? m_templateNames : m_printProfileNames;
}

void SettingsModel::setChoices(Choices list, const QStringList &names)
{
    Q_ASSERT(list != Choices::None);
    (list == Choices::Templates ? m_templateNames : m_printProfileNames) = names;
    Q_EMIT choicesChanged(list);

    // As the list box did: filling it selects nothing, then a kept selection
    // is tried again, else the position selected before.
    const StoredSettings::ListMembers m = StoredSettings::listMembers(list);
    SettingsValues v = m_values;
    const KeptChoice kept = v.*m.kept;
    const int remembered = v.*m.index;
    v.*m.index = -1;
    (v.*m.text).clear();
    if (!kept.isEmpty()) {
        for (const StoredSettings::Field &f : StoredSettings::fields()) {
            if (f.choices != list)
                continue;
            if (f.kind == StoredSettings::Kind::ListIndex)
                StoredSettings::restoreValue(v, f, kept.index.value_or(-1), names);
            else if (kept.text)
                StoredSettings::restoreValue(v, f, *kept.text, names);
        }
    } else if (remembered >= 0 && remembered < names.size()) {
        v.*m.index = remembered;
    }
    setValues(v);
}

void SettingsModel::nameSelections(SettingsValues &values) const
{
    for (const Choices list : {Choices::Templates, Choices::PrintProfiles}) {
        const StoredSettings::ListMembers m = StoredSettings::listMembers(list);
        const QStringList &names = choices(list);
        const int index = values.*m.index;
        if (index == -1)
            (values.*m.text).clear();
        else if (index >= 0 && index < names.size())
            values.*m.text = names.at(index);
        // An index beyond the entries (the list not filled, or a stale
        // value) keeps its text: nothing to name it by.
    }
}
