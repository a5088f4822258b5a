#include "template/templategroups.h"

#include "template/templatelist.h"

#include <QHash>

#include <algorithm>

namespace {
// Named inside, as the library compiles several files as one.
namespace groups {

// Countries a template name may start with, as the shipped names write
// them. Longer names first, so that "Vereinigte Arabische Emirate" is not
// taken for a shorter one.
const QStringList &knownCountries()
{
    static const QStringList countries = [] {
        QStringList c = {QStringLiteral("Ägypten"),
                         QStringLiteral("Argentinien"),
                         QStringLiteral("Australien"),
                         QStringLiteral("Belgien"),
                         QStringLiteral("Brasilien"),
                         QStringLiteral("Bulgarien"),
                         QStringLiteral("Chile"),
                         QStringLiteral("China"),
                         QStringLiteral("Dänemark"),
                         QStringLiteral("Deutschland"),
                         QStringLiteral("Finnland"),
                         QStringLiteral("Frankreich"),
                         QStringLiteral("Griechenland"),
                         QStringLiteral("Großbritannien"),
                         QStringLiteral("Hongkong"),
                         QStringLiteral("Indien"),
                         QStringLiteral("Indonesien"),
                         QStringLiteral("Irland"),
                         QStringLiteral("Israel"),
                         QStringLiteral("Italien"),
                         QStringLiteral("Japan"),
                         QStringLiteral("Kanada"),
                         QStringLiteral("Kolumbien"),
                         QStringLiteral("Kroatien"),
                         QStringLiteral("Luxemburg"),
                         QStringLiteral("Malaysia"),
                         QStringLiteral("Marokko"),
                         QStringLiteral("Mexiko"),
                         QStringLiteral("Neuseeland"),
                         QStringLiteral("Niederlande"),
                         QStringLiteral("Norwegen"),
                         QStringLiteral("Österreich"),
                         QStringLiteral("Philippinen"),
                         QStringLiteral("Polen"),
                         QStringLiteral("Portugal"),
                         QStringLiteral("Rumänien"),
                         QStringLiteral("Russland"),
                         QStringLiteral("Saudi-Arabien"),
                         QStringLiteral("Schweden"),
                         QStringLiteral("Schweiz"),
                         QStringLiteral("Serbien"),
                         QStringLiteral("Singapur"),
                         QStringLiteral("Spanien"),
                         QStringLiteral("Südafrika"),
                         QStringLiteral("Südkorea"),
                         QStringLiteral("Taiwan"),
                         QStringLiteral("Thailand"),
                         QStringLiteral("Tschechien"),
                         QStringLiteral("Türkei"),
                         QStringLiteral("Ukraine"),
                         QStringLiteral("Ungarn"),
                         QStringLiteral("USA"),
                         QStringLiteral("Vereinigte Arabische Emirate"),
                         QStringLiteral("Vereinigtes Königreich"),
                         QStringLiteral("Vietnam")};
        std::stable_sort(c.begin(), c.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return c;
    }();
    return countries;
}

// The words of text up to the first one that starts with a digit.
QString beforeSize(const QString &text)
{
    QStringList kept;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (word.front().isDigit())
            break;
        kept << word;
    }
    // "Reisepass / ID 35 x 45": a separator left at the end goes.
    while (!kept.isEmpty() && (kept.constLast() == u"/" || kept.constLast() == u"-"))
        kept.removeLast();
    return kept.join(u' ');
}

// Lower case, without accents and umlaut dots, "ß" as "ss": what a search
// compares.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c == u'ß')
            out += QStringLiteral("ss");
        else
            out += c.toLower();
    }
    return out;
}

} // namespace groups
} // namespace

TemplateGroup templateGroup(const QString &listName, const TemplateInfo *info)
{
    using namespace groups;
    if (info && !info->group.trimmed().isEmpty()) {
        const QString statement = info->group.trimmed();
        // The country ends at the first " / "; documents may hold further ones.
        const qsizetype slash = statement.indexOf(QStringLiteral(" / "));
        if (slash < 0)
            return {statement, QString()};
        return {statement.left(slash).trimmed(), statement.mid(slash + 3).trimmed()};
    }
    const QString name = listName.trimmed();
    for (const QString &country : knownCountries()) {
        if (name.size() > country.size() && name.startsWith(country) &&
            name.at(country.size()) == u' ')
            return {country, beforeSize(name.mid(country.size() + 1))};
    }
    return {kOtherTemplates, beforeSize(name)};
}

QList<TemplateEntry> templateEntries(const QStringList &listLines, const QString &maskDir)
{
    const QHash<QString, TemplateInfo> infos = readTemplateDescriptions(maskDir);
    QList<TemplateEntry> entries;
    entries.reserve(listLines.size());
    for (const QString &line : listLines) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = templateListName(line);
        const QString fileName = eq < 0 ? QString() : line.mid(eq + 1).trimmed().toLower();
        const auto it = infos.constFind(fileName);
        const TemplateInfo *info = it == infos.constEnd() ? nullptr : &*it;
        entries << TemplateEntry{name, templateToolTip(name, info), templateGroup(name, info)};
    }
    return entries;
}

QList<TemplateEntry> entriesForNames(const QStringList &names, const QStringList &toolTips)
{
    QList<TemplateEntry> entries;
    entries.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        entries << TemplateEntry{names.at(i), toolTips.value(i),
                                 templateGroup(names.at(i), nullptr)};
    return entries;
}

QList<PickerRow> pickerRows(const QList<TemplateEntry> &entries)
{
    using namespace groups;
    // Countries in order of first appearance, each with its documents in
    // order of first appearance, each with its entries in list order.
    struct Document
    {
        QString name;
        QList<int> indexes;
    };
    struct Country
    {
        QString name;
        QList<Document> documents;
    };
    QList<Country> countries;
    for (int i = 0; i < int(entries.size()); ++i) {
        const TemplateGroup &g = entries.at(i).group;
        const QString country = g.country.isEmpty() ? kOtherTemplates : g.country;
        auto c = std::find_if(countries.begin(), countries.end(),
                              [&](const Country &x) { return x.name == country; });
        if (c == countries.end()) {
            countries.append(Country{country, {}});
            c = countries.end() - 1;
        }
        auto d = std::find_if(c->documents.begin(), c->documents.end(), [&](const Document &x) {
            return folded(x.name) == folded(g.document);
        });
        if (d == c->documents.end()) {
            c->documents.append(Document{g.document, {}});
            d = c->documents.end() - 1;
        }
        d->indexes << i;
    }
    // The first entry's country leads; the others follow alphabetically,
    // the unknown ones at the end.
    if (countries.size() > 1) {
        std::stable_sort(countries.begin() + 1, countries.end(),
                         [](const Country &a, const Country &b) {
                             const bool aOther = a.name == kOtherTemplates;
                             const bool bOther = b.name == kOtherTemplates;
                             if (aOther != bOther)
                                 return bOther;
                             return folded(a.name) < folded(b.name);
                         });
    }
    const bool headings = countries.size() > 1;
    QList<PickerRow> rows;
    rows.reserve(entries.size() + (headings ? countries.size() : 0));
    for (const Country &c : std::as_const(countries)) {
        if (headings)
            rows << PickerRow{-1, c.name};
        for (const Document &d : c.documents)
            for (const int i : d.indexes)
                rows << PickerRow{i, entries.at(i).name};
    }
    return rows;
}

bool templateMatches(const TemplateEntry &entry, const QString &search)
{
    using namespace groups;
    const QString haystack =
        folded(entry.name + u'\n' + entry.group.country + u'\n' + entry.group.document);
    const QStringList words = folded(search).split(u' ', Qt::SkipEmptyParts);
    return std::all_of(words.begin(), words.end(),
                       [&haystack](const QString &w) { return haystack.contains(w); });
}
