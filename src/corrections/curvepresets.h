#pragma once

#include "corrections/curves.h"

#include <QString>
#include <QStringList>

#include <optional>

class DialogService;

// The stored curve sets: one ".acv" file per preset in the curve folder,
// named after the preset. Every failure is reported through the dialog
// service in German (a file that is no curve file as "Unsupported file
// format") and leaves the files as they were.
class CurvePresets
{
public:
    CurvePresets(QString folder, DialogService &dialogs);

    [[nodiscard]] const QString &folder() const { return m_folder; }
    // The presets' names (file names without ".acv"), sorted alphabetically
    // ignoring case; empty when the folder does not exist.
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] QString fileName(const QString &name) const;

    // Why a name typed by the user cannot name a preset file (German), empty
    // when it can: the file must lie in the curve folder and be a valid file
    // name here and on Windows (no path separators, no "..", no control
    // characters, none of < > : " | ? *, no device name, not too long).
    [[nodiscard]] static QString nameProblem(const QString &name);

    // Reads a preset; nothing (after a message) when the file cannot be read
    // or is no valid curve file.
    [[nodiscard]] std::optional<Curves::CurveSet> load(const QString &name) const;
    // Writes (or replaces) a preset through a temporary file. False after a
    // message when the name is refused or the file cannot be written.
    bool save(const QString &name, const Curves::CurveSet &set) const;
    // Deletes a preset's file. True when it is gone (also when it was gone
    // already); false after a message when it could not be deleted.
    bool remove(const QString &name) const;

    static const QString kUnsupportedFormat;

private:
    QString m_folder;
    DialogService &m_dialogs;
};
