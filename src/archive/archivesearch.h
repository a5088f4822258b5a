#pragma once

#include <QList>
#include <QString>

// The archive browser's search box: words, "quoted phrases", +must and
// -exclude. Every word and phrase must occur in the card's shown texts
// (date and time, file name, template, keywords); a word also matches as the
// beginning of a longer word, so typing narrows as it goes. Terms marked
// with - must not occur.
namespace ArchiveSearch {

struct Term
{
    enum class Kind { Plain, Must, Exclude };
    Kind kind = Kind::Plain;
    QString text;
    bool phrase = false; // written in quotes: matched as a whole, no prefix
};

[[nodiscard]] QList<Term> parse(const QString &searchText);

// The characters that are neither word characters nor separators of the
// full-text index: they are dropped from words ("O'Brien" is indexed and
// searched as "OBrien"). ASCII only; the index drops them from every text
// it stores and the search from every term.
[[nodiscard]] QString droppedCharacters();
[[nodiscard]] QString dropCharacters(const QString &text);

// One term as an FTS5 string: the text (characters dropped) in double
// quotes, inner quotes doubled, so no user input is ever read as query
// syntax; "*" after it for a prefix match. A text with "_" or "." is
// looked for whole (a keyword) or split there into a phrase (a file or
// template name, which the index splits there). Empty when the term holds
// no word character.
[[nodiscard]] QString ftsString(const Term &term);

// The two FTS5 expressions of a search: the records to keep (all of the
// plain and must terms; empty: no condition) and the records to drop (any of
// the exclude terms; empty: none).
struct FtsQuery
{
    QString include;
    QString exclude;
    [[nodiscard]] bool isEmpty() const { return include.isEmpty() && exclude.isEmpty(); }
};
[[nodiscard]] FtsQuery ftsQuery(const QString &searchText);

} // namespace ArchiveSearch
