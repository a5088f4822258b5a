#include "archive/archivesearch.h"

#include <algorithm>

namespace ArchiveSearch {

namespace {

// ASCII word characters and separators of the index; everything else in
// ASCII is dropped from words.
bool isWordChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'_' || c.unicode() >= 128;
}

bool isSeparator(QChar c)
{
    return (c.unicode() >= 1 && c.unicode() <= 32) || QStringView(u"*+,-/:;<=>\\`").contains(c);
}

} // namespace

QString droppedCharacters()
{
    QString out;
    for (char16_t c = 33; c < 128; ++c) {
        if (!isWordChar(QChar(c)) && !isSeparator(QChar(c)))
            out += QChar(c);
    }
    return out;
}

QString dropCharacters(const QString &text)
{
    static const QString dropped = droppedCharacters();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!dropped.contains(c))
            out += c;
    }
    return out;
}

QList<Term> parse(const QString &searchText)
{
    QList<Term> terms;
    const qsizetype n = searchText.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && searchText.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        Term term;
        if (searchText.at(i) == u'+' || searchText.at(i) == u'-') {
            term.kind = searchText.at(i) == u'+' ? Term::Kind::Must : Term::Kind::Exclude;
            ++i;
        }
        if (i < n && searchText.at(i) == u'"') {
            term.phrase = true;
            const qsizetype close = searchText.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close;
            term.text = searchText.mid(i + 1, end - i - 1).simplified();
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !searchText.at(i).isSpace())
                ++i;
            term.text = searchText.mid(start, i - start);
        }
        if (!term.text.isEmpty())
            terms.append(term);
    }
    return terms;
}

QString ftsString(const Term &term)
{
    const QString text = dropCharacters(term.text);
    bool hasWord = false;
    for (QChar c : text) {
        if (isWordChar(c) && (c.unicode() < 128 || c.isLetterOrNumber())) {
            hasWord = true;
            break;
        }
    }
    if (!hasWord)
        return QString();
    auto quoted = [&](QString words) {
        words.replace(u'"', QStringLiteral("\"\""));
        words = u'"' + words + u'"';
        return term.phrase ? words : words + u'*';
    };
    // The index keeps "_" inside words of the keywords and drops "." from
    // them, but splits file and template names at both: a term with either
    // is looked for both ways.
    if (!term.text.contains(u'_') && !term.text.contains(u'.'))
        return quoted(text);
    QString split = term.text;
    split.replace(u'_', u' ').replace(u'.', u' ');
    split = dropCharacters(split);
    if (std::none_of(split.cbegin(), split.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return quoted(text);
    return QStringLiteral("(%1 OR %2)").arg(quoted(text), quoted(split));
}

FtsQuery ftsQuery(const QString &searchText)
{
    QStringList include;
    QStringList exclude;
    for (const Term &term : parse(searchText)) {
        const QString s = ftsString(term);
        if (s.isEmpty())
            continue;
        (term.kind == Term::Kind::Exclude ? exclude : include).append(s);
    }
    return {include.join(QStringLiteral(" AND ")), exclude.join(QStringLiteral(" OR "))};
}

} // namespace ArchiveSearch
