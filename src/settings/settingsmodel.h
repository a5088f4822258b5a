#pragma once

#include "settings/settingsvalues.h"

#include <QObject>

// The settings the program works with. The settings window edits them
// through its controls, the profile store restores and stores them through
// that window; every other part reads them here and follows changed().
class SettingsModel : public QObject
{
    Q_OBJECT
public:
    // The gap every run starts with, before a profile gives its own.
    static constexpr int kDefaultFramesize = 25;

    explicit SettingsModel(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] const SettingsValues &values() const { return m_values; }
    // Takes new values; emits changed() when any differs.
    void setValues(const SettingsValues &values)
    {
        if (values == m_values)
            return;
        m_values = values;
        Q_EMIT changed();
    }
    // Changes some values in place, e.g. update([](SettingsValues &s) { ... }).
    template <typename F> void update(F &&change)
    {
        SettingsValues v = m_values;
        change(v);
        setValues(v);
    }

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

private:
    SettingsValues m_values;
    int m_framesize = kDefaultFramesize;
};
