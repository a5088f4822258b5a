#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class DialogService;

// The settings store: a list of (control, property) pairs and the profile
// file it is bound to. store writes every listed value into that file,
// replacing its content; restore sets, in list order, every listed property
// the file holds. Getters and setters are supplied by whoever owns the
// values (StoredSettings::bindValues binds them to a SettingsValues), so
// the file format lives here without any widget.
class PropertiesStore
{
public:
    // Damaged profile files are reported through dialogs.
    explicit PropertiesStore(DialogService &dialogs) : m_dialogs(dialogs) {}

    // Storage name while no profile is bound.
    static inline const QString kEmpty = QStringLiteral("empty");
    // The fixed class part of every control's section name.
    static inline const QString kSectionSuffix = QStringLiteral(": TcxPropertiesStoreComponent");

    struct Property
    {
        QString component; // control name, e.g. "FrameSize"
        QString name;      // "Checked", "Text" or "ItemIndex"
        // The value's type (bool, int, QString) decides how it is written and read.
        std::function<QVariant()> get;
        std::function<void(const QVariant &)> set;
    };

    void addProperty(Property property) { m_properties.append(std::move(property)); }
    [[nodiscard]] const QList<Property> &properties() const { return m_properties; }

    // Full path of the bound profile file, or kEmpty.
    [[nodiscard]] QString StorageName() const { return m_storageName; }
    void setStorageName(const QString &path) { m_storageName = path; }
    [[nodiscard]] bool isBound() const
    {
        return m_storageName != kEmpty && !m_storageName.isEmpty();
    }
    // Name of the bound profile, for messages.
    QString ProfileName;
    // Mirrors the component's flag; the store never stores or restores by itself.
    bool Active = false;

    // Writes all values into the bound file (UTF-8 with byte-order mark,
    // CR LF) through a temporary file. Nothing to do while unbound. False
    // with errorString() when writing failed or the bound file is a damaged
    // one that could not be set aside.
    bool StoreTo();
    // Sets every property the bound file holds, in list order; returns how
    // many were set. A damaged file restores nothing: it is renamed to
    // "<file>.defekt" and the user is told.
    int RestoreFrom();

    [[nodiscard]] QString errorString() const { return m_error; }

    [[nodiscard]] static QString sectionName(const QString &component)
    {
        return component + kSectionSuffix;
    }

private:
    DialogService &m_dialogs;
    QList<Property> m_properties;
    QString m_storageName = kEmpty;
    QString m_error;
    QString m_protectedPath; // damaged file that could not be set aside
};
