#pragma once

#include "settings/settingsvalues.h"
#include "settings/storedsettings.h"

#include <QObject>
#include <QStringList>

// The settings the program works with. The settings window edits them and
// shows them as they change; the settings store (SettingsStore) restores
// and stores them; every other part reads them here and follows changed().
class SettingsModel : public QObject
{
    Q_OBJECT
public:
    // The gap every run starts with, before a profile gives its own.
    static constexpr int kDefaultFramesize = 25;

    explicit SettingsModel(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] const SettingsValues &values() const { return m_values; }
    // Takes new values under the rules below (see ruled()); emits changed()
    // when any differs.
    void setValues(const SettingsValues &values);
    // Changes some values in place, e.g. update([](SettingsValues &s) { ... }).
    template <typename F> void update(F &&change)
    {
        SettingsValues v = m_values;
        change(v);
        setValues(v);
    }

    // after as the settings allow it coming from before, the way the window's
    // controls have always behaved:
    // - the rotation radio buttons: exactly one is checked; one that became
    //   checked wins (the last in store order), and the checked one cannot
    //   be unchecked by itself;
    // - with the automatic white balance on, the pipette cannot be switched
    //   back on ("Weißabgleich Pipette deaktivieren" stays checked).
    [[nodiscard]] static SettingsValues ruled(const SettingsValues &before, SettingsValues after);

    // The entries of a list the program fills; a selection of it names one
    // of them (its index and text in the values).
    [[nodiscard]] const QStringList &choices(StoredSettings::Choices list) const;
    // New entries for a list, as when the window fills it again: a kept
    // selection is looked up anew, else the selected position stays while
    // the list still has it. Emits choicesChanged(), then changed() when the
    // selection differs.
    void setChoices(StoredSettings::Choices list, const QStringList &names);

    // The gap between tiles in pixels that the tiling uses: the last
    // accepted "FrameSize" text.
    [[nodiscard]] int framesize() const { return m_framesize; }
    void setFramesize(int px)
    {
        if (px == m_framesize)
            return;
        m_framesize = px;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
    void choicesChanged(StoredSettings::Choices list);

private:
    // A selected entry's text is its name in the list.
    void nameSelections(SettingsValues &values) const;

    SettingsValues m_values;
    int m_framesize = kDefaultFramesize;
    QStringList m_templateNames;
    QStringList m_printProfileNames;
};
