#pragma once

#include "template/templateinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// How the template picker files the templates: by the country whose office
// asks for the photo and by the document. Nothing here changes a name or an
// index: the picker shows each list entry under its own name and still
// answers with its line in the template list.

struct TemplateGroup
{
    QString country;  // "Deutschland", "USA", ...; kOtherTemplates when unknown
    QString document; // "Reisepass", "Visum", ...; may be empty

    friend bool operator==(const TemplateGroup &, const TemplateGroup &) = default;
};

// The group of entries whose country neither the description nor the name
// tells (a template the user added, for example).
inline const QString kOtherTemplates = QStringLiteral("Weitere Schablonen");

// The group of one list entry: the description's "group" statement
// ("Deutschland / Reisepass", the document optional) when there is one;
// else a name that starts with a known country and a blank ("USA Reisepass
// 2 x 2 in (51 x 51 mm)") is filed under that country; any other name under
// kOtherTemplates. Without a statement the document is what the name says
// after the country up to the first word that starts with a digit (the
// size).
[[nodiscard]] TemplateGroup templateGroup(const QString &listName, const TemplateInfo *info);

// One entry of the template list as the picker offers it.
struct TemplateEntry
{
    QString name;    // as in the list, shown as it is
    QString toolTip; // rich text; empty: the name
    TemplateGroup group;
};

// One entry per "Name=FileName" line of the template list, in list order,
// with tips and groups from the description in maskDir. A missing,
// unreadable or oversized description only leaves the tips at the names and
// the groups at what the names tell.
[[nodiscard]] QList<TemplateEntry> templateEntries(const QStringList &listLines,
                                                   const QString &maskDir);

// The entries for bare names and their tips (no description): groups from
// the names alone.
[[nodiscard]] QList<TemplateEntry> entriesForNames(const QStringList &names,
                                                   const QStringList &toolTips = {});

// One row of the picker: a country heading or an entry.
struct PickerRow
{
    int index = -1; // the entry's line in the template list; -1 for a heading
    QString text;   // the heading's country or the entry's name

    [[nodiscard]] bool isHeading() const { return index < 0; }
    friend bool operator==(const PickerRow &, const PickerRow &) = default;
};

// The rows in the order the picker shows them: the country of the first
// entry first, the other countries in alphabetical order (umlauts as their
// plain letters), kOtherTemplates last. Within a country the entries keep
// their list order, except that entries of one document stand together (at
// the place of the first of them). Headings only when there is more than
// one country: a list of one group looks as it always did.
[[nodiscard]] QList<PickerRow> pickerRows(const QList<TemplateEntry> &entries);

// Whether an entry is shown for the search text: every word of it (any
// case, umlauts and accents as their plain letters, "ß" as "ss") is part of
// the entry's name, country or document. An empty text matches everything.
[[nodiscard]] bool templateMatches(const TemplateEntry &entry, const QString &search);
