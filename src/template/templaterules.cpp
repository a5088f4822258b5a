#include "template/templaterules.h"

#include "template/zonesfile.h"

#include <QList>

namespace {
// Named inside, as the library compiles several files as one.
namespace rulesfile {

// Pixel sizes and file sizes no office comes near; a larger number is damage.
constexpr int kMaxPixels = 100000;
constexpr int kMaxKilobytes = 1024 * 1024;

std::optional<int> count(QStringView text, int limit)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > limit)
        return std::nullopt;
    return v;
}

// A word of letters, digits and '-' (a format or colour space name).
bool plainWord(const QString &text)
{
    if (text.isEmpty() || text.size() > 32)
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-')
            return false;
    return true;
}

} // namespace rulesfile
} // namespace

QString backgroundText(const QStringList &words)
{
    QStringList parts;
    for (const QString &w : words) {
        if (w == u"white")
            parts << QStringLiteral("weiß");
        else if (w == u"offwhite")
            parts << QStringLiteral("gebrochenes Weiß");
        else if (w == u"cream")
            parts << QStringLiteral("cremefarben");
        else if (w == u"lightgrey")
            parts << QStringLiteral("hellgrau");
        else if (w == u"lightblue")
            parts << QStringLiteral("hellblau");
        else if (w == u"light")
            parts << QStringLiteral("einfarbig hell");
    }
    if (parts.size() < 2)
        return parts.value(0);
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" oder ") + last;
}

std::optional<TemplateRules> parseTemplateRules(const QByteArray &text, QString *why)
{
    using namespace rulesfile;
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (text.size() > kZonesFileLimit)
        return refuse(QStringLiteral("Sie ist zu groß."));
    enum class Section { Other, Digital, Rules } section = Section::Other;
    TemplateRules rules;
    DigitalForm form;
    bool anyDigital = false;
    QStringList seen;
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    for (const QByteArray &raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (line.compare(QStringLiteral("[Digital]"), Qt::CaseInsensitive) == 0)
                section = Section::Digital;
            else if (line.compare(QStringLiteral("[Vorgaben]"), Qt::CaseInsensitive) == 0)
                section = Section::Rules;
            else
                section = Section::Other;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (section == Section::Other || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const auto is = [&key](const char16_t *name) {
            return key.compare(QStringView(name), Qt::CaseInsensitive) == 0;
        };
        const QString invalid =
            QStringLiteral("Der Eintrag \"%1=%2\" ist ungültig.").arg(key, value);
        const QString slot =
            (section == Section::Digital ? QStringLiteral("D:") : QStringLiteral("V:")) +
            key.toLower();
        if (seen.contains(slot))
            return refuse(QStringLiteral("Der Eintrag \"%1\" steht mehrmals darin.").arg(key));
        seen << slot;
        if (section == Section::Digital) {
            if (is(u"Pixel")) {
                const QList<QStringView> parts = QStringView(value).split(u' ', Qt::SkipEmptyParts);
                if (parts.size() != 4)
                    return refuse(invalid);
                int v[4] = {};
                for (int i = 0; i < 4; ++i) {
                    const auto n = count(parts[i], kMaxPixels);
                    if (!n)
                        return refuse(invalid);
                    v[i] = *n;
                }
                // A maximum below its minimum cannot be met.
                if ((v[2] && v[2] < v[0]) || (v[3] && v[3] < v[1]))
                    return refuse(invalid);
                form.minWidth = v[0];
                form.minHeight = v[1];
                form.maxWidth = v[2];
                form.maxHeight = v[3];
            } else if (is(u"Format")) {
                if (!value.isEmpty() && !plainWord(value))
                    return refuse(invalid);
                form.format = value;
            } else if (is(u"MaxKB")) {
                const auto n = count(value, kMaxKilobytes);
                if (!n)
                    return refuse(invalid);
                form.maxKilobytes = *n;
            } else if (is(u"Farbraum")) {
                if (!value.isEmpty() && !plainWord(value))
                    return refuse(invalid);
                form.colourSpace = value;
            } else {
                continue;
            }
            anyDigital = true;
        } else if (is(u"Hintergrund")) {
            const QStringList words = value.split(u' ', Qt::SkipEmptyParts);
            for (const QString &w : words)
                if (!kBackgroundWords.contains(w) || words.count(w) > 1)
                    return refuse(invalid);
            rules.background = words;
        } else if (is(u"Kopfhoehe")) {
            const QList<QStringView> parts = QStringView(value).split(u' ', Qt::SkipEmptyParts);
            const auto low = parts.size() == 2 ? count(parts[0], kMaxPixels) : std::nullopt;
            const auto high = parts.size() == 2 ? count(parts[1], kMaxPixels) : std::nullopt;
            if (!low || !high || *low > *high)
                return refuse(invalid);
            rules.headMin = *low;
            rules.headMax = *high;
        }
    }
    if (anyDigital)
        rules.digital = form;
    return rules;
}

std::optional<TemplateRules> readTemplateRules(const QString &templateFile, QString *problem)
{
    bool missing = false;
    const std::optional<QByteArray> text = readZonesFileText(templateFile, &missing, problem);
    if (!text)
        return std::nullopt;
    if (missing)
        return TemplateRules{};
    QString why;
    const auto rules = parseTemplateRules(*text, &why);
    if (!rules && problem)
        *problem = damagedZonesFile(templateFile, why);
    return rules;
}
