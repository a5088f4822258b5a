#include "template/templatedescription.h"

#include "platform/safesave.h"
#include "template/maskwriter.h"
#include "template/zonesfile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {
// Named inside, as the library compiles several files as one.
namespace description {

struct Mistake
{
    QString text;
};

[[noreturn]] void fail(const QString &text) { throw Mistake{text}; }

qint32 number(const QString &s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < -100000 || v > 100000)
        fail(QStringLiteral("bad number: ") + s);
    return v;
}

quint32 colour(const QString &s)
{
    bool ok = s.size() == 7 && s.front() == u'#';
    const uint rgb = ok ? s.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        fail(QStringLiteral("colour must be #RRGGBB: ") + s);
    const quint32 r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r | (g << 8) | (b << 16); // red in the lowest byte
}

qint32 style(const QString &s)
{
    static const QHash<QString, qint32> names = {
        {QStringLiteral("solid"), 0},      {QStringLiteral("clear"), 1},
        {QStringLiteral("horizontal"), 2}, {QStringLiteral("vertical"), 3},
        {QStringLiteral("fdiagonal"), 4},  {QStringLiteral("bdiagonal"), 5},
        {QStringLiteral("cross"), 6},      {QStringLiteral("diagcross"), 7}};
    const auto it = names.constFind(s);
    if (it == names.constEnd())
        fail(QStringLiteral("unknown style: ") + s);
    return *it;
}

QString label(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() > 0xFF)
            fail(QStringLiteral("label characters must be Latin-1: ") + s);
    if (s.size() > kMaskLabelChars)
        fail(QStringLiteral("label longer than 25 characters: ") + s);
    return s;
}

TMask element(const QStringList &w, const TemplateDescription &t)
{
    TMask e;
    const QString &kind = w[0];
    if (kind == u"rect" || kind == u"ellipse") {
        if (w.size() != 9)
            fail(kind + QStringLiteral(" needs: label left top right bottom colour style pen"));
        e.MaskName = label(w[1]);
        e.X2 = number(w[2]);
        e.Y2 = number(w[3]);
        e.X1 = number(w[4]);
        e.Y1 = number(w[5]);
        e.BrushColor = e.PenColor = colour(w[6]);
        e.BrushStyle = style(w[7]);
        e.PenWidth = number(w[8]);
        e.DrawType = kind == u"rect" ? Rec : Elli;
    } else if (kind == u"hband") {
        if (w.size() != 7)
            fail(QStringLiteral("hband needs: label top bottom colour style pen"));
        e.MaskName = label(w[1]);
        e.X2 = 0;
        e.X1 = t.frame.width();
        e.Y2 = number(w[2]);
        e.Y1 = number(w[3]);
        e.BrushColor = e.PenColor = colour(w[4]);
        e.BrushStyle = style(w[5]);
        e.PenWidth = number(w[6]);
        e.DrawType = Rec;
    } else if (kind == u"vline") {
        if (w.size() != 5)
            fail(QStringLiteral("vline needs: label x width colour"));
        e.MaskName = label(w[1]);
        const qint32 x = number(w[2]), width = number(w[3]);
        e.X2 = x - width / 2;
        e.X1 = e.X2 + width;
        e.Y2 = 0;
        e.Y1 = t.frame.height();
        e.BrushColor = e.PenColor = colour(w[4]);
        e.BrushStyle = 0;
        e.PenWidth = 1;
        e.DrawType = Rec;
    } else {
        fail(QStringLiteral("unknown statement: ") + kind);
    }
    if (e.X1 <= e.X2 || e.Y1 <= e.Y2)
        fail(QStringLiteral("element has no area"));
    if (e.PenWidth < 1 || e.PenWidth > 50)
        fail(QStringLiteral("pen width out of range"));
    return e;
}

// Remembers the head zones among the elements (see the head of the header).
void noteZone(const QStringList &w, const TMask &e, TemplateMarks &marks)
{
    const QString &kind = w[0], &name = w[1];
    const auto set = [&name](std::optional<TemplateBand> &z, qint32 from, qint32 to) {
        if (z)
            fail(QStringLiteral("zone given twice: ") + name);
        z = TemplateBand{from, to};
    };
    if (kind == u"hband" && name == u"Scheitel")
        set(marks.crown, e.Y2, e.Y1);
    else if (kind == u"hband" && name == u"Kinn")
        set(marks.chin, e.Y2, e.Y1);
    else if (kind == u"rect" && name == u"Augen")
        set(marks.eyes, e.Y2, e.Y1);
    else if (kind == u"vline" && name == u"Mitte") {
        if (marks.centre)
            fail(QStringLiteral("zone given twice: ") + name);
        marks.centre = number(w[2]);
    }
}

// A count of the digital statement: '-' is "not given" (0).
int optionalCount(const QString &s, int limit)
{
    if (s == u"-")
        return 0;
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v <= 0 || v > limit)
        fail(QStringLiteral("bad count: ") + s);
    return v;
}

DigitalForm digital(const QStringList &w)
{
    if (w.size() != 8)
        fail(QStringLiteral("digital needs: minW minH maxW maxH format maxKB colourspace"));
    DigitalForm d;
    d.minWidth = optionalCount(w[1], 100000);
    d.minHeight = optionalCount(w[2], 100000);
    d.maxWidth = optionalCount(w[3], 100000);
    d.maxHeight = optionalCount(w[4], 100000);
    if ((d.maxWidth && d.maxWidth < d.minWidth) || (d.maxHeight && d.maxHeight < d.minHeight))
        fail(QStringLiteral("largest pixel size below the least"));
    d.format = w[5] == u"-" ? QString() : w[5];
    d.maxKilobytes = optionalCount(w[6], 1024 * 1024);
    d.colourSpace = w[7] == u"-" ? QString() : w[7];
    // Plain words, as the ".zones" reader takes them back.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,32}$"));
    for (const QString &word : {d.format, d.colourSpace})
        if (!word.isEmpty() && !plain.match(word).hasMatch())
            fail(QStringLiteral("format and colour space are plain words: ") + word);
    return d;
}

std::vector<TemplateDescription> parse(const QString &text, int &lineNo)
{
    std::vector<TemplateDescription> templates;
    TemplateDescription *cur = nullptr;
    lineNo = 0;
    for (const QString &raw : text.split(u'\n')) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        const QString &kw = words[0];
        const QString rest = line.mid(kw.size()).trimmed();
        if (kw == u"template") {
            if (cur)
                fail(QStringLiteral("previous template lacks 'end'"));
            if (words.size() != 2 || rest.contains(u'/') || rest.contains(u'\\') ||
                rest.contains(u':') || rest.contains(QStringLiteral("..")))
                fail(QStringLiteral("template needs one plain file name"));
            for (const TemplateDescription &t : templates)
                if (t.file.compare(rest, Qt::CaseInsensitive) == 0)
                    fail(QStringLiteral("template file named twice: ") + rest);
            templates.push_back(TemplateDescription{});
            cur = &templates.back();
            cur->file = rest;
            cur->line = lineNo;
            continue;
        }
        if (!cur)
            fail(QStringLiteral("statement outside a template"));
        if (kw == u"name") {
            if (rest.isEmpty() || rest.contains(u'='))
                fail(QStringLiteral("name must be non-empty and without '='"));
            cur->name = rest;
        } else if (kw == u"source") {
            cur->source = rest;
        } else if (kw == u"date") {
            cur->date = rest;
        } else if (kw == u"group") {
            if (!cur->group.isEmpty() || rest.isEmpty() || rest.startsWith(u'/'))
                fail(QStringLiteral("group needs a country, once"));
            cur->group = rest;
        } else if (kw == u"frame") {
            if (!cur->elements.empty() || words.size() != 3)
                fail(QStringLiteral("frame comes first and needs width and height"));
            const QSize frame(number(words[1]), number(words[2]));
            if (frame.width() <= 0 || frame.height() <= 0 || frame.width() > 3000 ||
                frame.height() > 3000)
                fail(QStringLiteral("frame size out of range"));
            cur->frame = frame;
            TMask f;
            f.MaskName = QStringLiteral("Rahmen");
            f.X1 = frame.width();
            f.Y1 = frame.height();
            f.BrushColor = f.PenColor = 0xFFFFFF; // white: transparent in the overlay
            f.BrushStyle = 0;
            f.PenWidth = 1;
            f.DrawType = Rec;
            cur->elements.push_back(f);
        } else if (kw == u"digital") {
            if (cur->rules.digital)
                fail(QStringLiteral("digital given twice"));
            cur->rules.digital = digital(words);
        } else if (kw == u"background") {
            if (!cur->rules.background.isEmpty() || words.size() < 2)
                fail(QStringLiteral("background needs its words, once"));
            for (const QString &w : words.mid(1))
                if (!kBackgroundWords.contains(w) || cur->rules.background.contains(w))
                    fail(QStringLiteral("unknown or repeated background word: ") + w);
            cur->rules.background = words.mid(1);
        } else if (kw == u"head") {
            if (cur->rules.headMax > 0 || words.size() != 3)
                fail(QStringLiteral("head needs min and max, once"));
            cur->rules.headMin = number(words[1]);
            cur->rules.headMax = number(words[2]);
            if (cur->rules.headMin <= 0 || cur->rules.headMax < cur->rules.headMin)
                fail(QStringLiteral("head range out of order"));
        } else if (kw == u"end") {
            if (cur->name.isEmpty() || cur->source.isEmpty() || cur->date.isEmpty())
                fail(QStringLiteral("template needs name, source and date"));
            if (cur->elements.empty())
                fail(QStringLiteral("template needs a frame"));
            cur = nullptr;
        } else {
            if (cur->elements.empty())
                fail(QStringLiteral("frame must come first"));
            cur->elements.push_back(element(words, *cur));
            noteZone(words, cur->elements.back(), cur->marks);
        }
    }
    if (cur)
        fail(QStringLiteral("last template lacks 'end'"));
    if (templates.empty())
        fail(QStringLiteral("no templates"));
    return templates;
}

} // namespace description
} // namespace

std::vector<TemplateDescription> parseTemplateDescription(const QByteArray &text, QString *error)
{
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    int lineNo = 0;
    try {
        return description::parse(QString::fromUtf8(body), lineNo);
    } catch (const description::Mistake &m) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(m.text);
    }
    return {};
}

QByteArray formatTemplateList(const std::vector<TemplateDescription> &templates)
{
    QByteArray list = "\xEF\xBB\xBF";
    for (const TemplateDescription &t : templates)
        list += (t.name + u'=' + t.file).toUtf8() + "\r\n";
    return list;
}

bool writeTemplateFolder(const std::vector<TemplateDescription> &templates, const QString &folder,
                         QString *error)
{
    const QDir dir(folder);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder ") + folder;
        return false;
    }
    const auto save = [&](const QString &name, const QByteArray &bytes) {
        QString why;
        if (saveFileContents(dir.filePath(name), bytes, &why))
            return true;
        if (error)
            *error = dir.filePath(name) + QStringLiteral(": ") + why;
        return false;
    };
    for (const TemplateDescription &t : templates) {
        if (!save(t.file, encodeMaskFile(t.elements)))
            return false;
        const QString zones = QFileInfo(zonesFileFor(dir.filePath(t.file))).fileName();
        if (!save(zones, formatZonesFile(t.frame, t.marks, t.rules)))
            return false;
    }
    return save(QStringLiteral("MaskList.pkx"), formatTemplateList(templates));
}
