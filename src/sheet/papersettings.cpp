#include "papersettings.h"

#include "platform/inifile.h"

namespace {

constexpr int kMaxTenths = 20000;

int bounded(const IniFile &ini, const QString &key, int fallback, int lo, int hi)
{
    const int v = ini.readInteger(PaperSettings::kSection, key, fallback);
    return v >= lo && v <= hi ? v : fallback;
}

} // namespace

PaperSettings PaperSettings::load(const QString &iniPath)
{
    const IniFile ini(iniPath);
    PaperSettings s;
    const QString &sec = kSection;
    s.enabled = ini.readBool(sec, QStringLiteral("Aktiv"), s.enabled);
    const QString paper = ini.readString(sec, QStringLiteral("Papier"), s.paper);
    if (PaperLayout::paperIndex(paper) >= 0 ||
        paper.compare(QString::fromUtf16(PaperLayout::kCustomKey), Qt::CaseInsensitive) == 0)
        s.paper = paper;
    const QSize custom(bounded(ini, QStringLiteral("Breite"), s.customSize.width(), 1, kMaxTenths),
                       bounded(ini, QStringLiteral("Hoehe"), s.customSize.height(), 1, kMaxTenths));
    s.customSize = custom;
    s.margin = bounded(ini, QStringLiteral("Rand"), s.margin, 0, 1000);
    s.gap = bounded(ini, QStringLiteral("Abstand"), s.gap, 0, 1000);
    s.count = bounded(ini, QStringLiteral("Anzahl"), s.count, 0, 999);
    s.cutMarks = ini.readBool(sec, QStringLiteral("Schnittmarken"), s.cutMarks);
    s.markStyle.length = bounded(ini, QStringLiteral("MarkenLaenge"), s.markStyle.length, 10, 200);
    s.markStyle.offset = bounded(ini, QStringLiteral("MarkenAbstand"), s.markStyle.offset, 0, 100);
    return s;
}

bool PaperSettings::save(const QString &iniPath, QString *why) const
{
    IniFile ini(iniPath);
    ini.setAutoSave(false);
    const QString &sec = kSection;
    ini.writeBool(sec, QStringLiteral("Aktiv"), enabled);
    ini.writeString(sec, QStringLiteral("Papier"), paper);
    ini.writeInteger(sec, QStringLiteral("Breite"), customSize.width());
    ini.writeInteger(sec, QStringLiteral("Hoehe"), customSize.height());
    ini.writeInteger(sec, QStringLiteral("Rand"), margin);
    ini.writeInteger(sec, QStringLiteral("Abstand"), gap);
    ini.writeInteger(sec, QStringLiteral("Anzahl"), count);
    ini.writeBool(sec, QStringLiteral("Schnittmarken"), cutMarks);
    ini.writeInteger(sec, QStringLiteral("MarkenLaenge"), markStyle.length);
    ini.writeInteger(sec, QStringLiteral("MarkenAbstand"), markStyle.offset);
    if (ini.save())
        return true;
    if (why)
        *why = ini.errorString();
    return false;
}

QSize PaperSettings::paperSize() const
{
    if (paper.compare(QString::fromUtf16(PaperLayout::kCustomKey), Qt::CaseInsensitive) == 0)
        return customSize;
    return PaperLayout::paperSizeForKey(paper);
}

PaperLayout::Request PaperSettings::request(QSize templateSize,
                                            const std::optional<QMargins> &printerMargins) const
{
    PaperLayout::Request r;
    r.paper = paperSize();
    r.margins = printerMargins.value_or(QMargins(margin, margin, margin, margin));
    r.gap = gap;
    r.first = {templateSize, count};
    return r;
}

PaperPage PaperSettings::page(const QImage &cut, int dpi, QSize templateSize,
                              const std::optional<QMargins> &printerMargins) const
{
    PaperPage p;
    p.layout = PaperLayout::layout(request(templateSize, printerMargins));
    if (cutMarks)
        p.marks = PaperLayout::cutMarks(p.layout, markStyle);
    p.photos[0] = cut;
    p.dpi = dpi;
    return p;
}
