#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// What the template folder says about its templates beyond their names: the
// readable description "Schablonen.txt" the templates are built from lies
// beside "MaskList.pkx". The picker shows it as each row's tool tip.
struct TemplateInfo
{
    QString name;   // as in the description; the list's name wins for the tip
    QString source; // issuing authority and document
    QString date;   // version of that document
    QString group;  // "Land / Dokument" of the optional "group" statement
};

inline const QString kTemplateDescriptionFile = QStringLiteral("Schablonen.txt");

// Reads the "template", "name", "source", "date" and "group" statements of a
// description; everything else is skipped. Keyed by template file name as
// the list names it (compared without regard to case).
[[nodiscard]] QHash<QString, TemplateInfo> parseTemplateDescriptions(const QByteArray &text);

// The tool tip of one picker row (rich text, everything escaped): the whole
// name, then source and date when known.
[[nodiscard]] QString templateToolTip(const QString &listName, const TemplateInfo *info);

// The descriptions in maskDir's "Schablonen.txt"; none when it is missing,
// unreadable or oversized.
[[nodiscard]] QHash<QString, TemplateInfo> readTemplateDescriptions(const QString &maskDir);

// One tool tip per "Name=FileName" line of the template list, reading the
// description from maskDir. A missing, unreadable or oversized description
// only leaves the tips at the names.
[[nodiscard]] QStringList templateToolTips(const QStringList &listLines, const QString &maskDir);
