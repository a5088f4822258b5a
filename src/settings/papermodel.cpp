#include "papermodel.h"

#include "platform/inifile.h"

int PaperModel::paperIndex(const QString &key) const
{
    for (qsizetype i = 0; i < m_papers.size(); ++i)
        if (m_papers.at(i).key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

namespace PaperStore {

namespace {

int bounded(const IniFile &ini, const QString &key, int fallback, int lo, int hi)
{
    const int v = ini.readInteger(kSection, key, fallback);
    return v >= lo && v <= hi ? v : fallback;
}

} // namespace

void restore(PaperModel &model, const QString &iniPath)
{
    const IniFile ini(iniPath);
    PaperValues s = model.values();
    using V = PaperValues;
    s.enabled = ini.readBool(kSection, QStringLiteral("Aktiv"), s.enabled);
    const QString paper = ini.readString(kSection, QStringLiteral("Papier"), s.paper);
    if (const int i = model.paperIndex(paper); i >= 0)
        s.paper = model.papers().at(i).key;
    s.customSize =
        QSize(bounded(ini, QStringLiteral("Breite"), s.customSize.width(), 1, V::kMaxPaper),
              bounded(ini, QStringLiteral("Hoehe"), s.customSize.height(), 1, V::kMaxPaper));
    s.margin = bounded(ini, QStringLiteral("Rand"), s.margin, 0, V::kMaxMargin);
    s.gap = bounded(ini, QStringLiteral("Abstand"), s.gap, 0, V::kMaxGap);
    s.count = bounded(ini, QStringLiteral("Anzahl"), s.count, 0, V::kMaxCount);
    s.secondTemplate =
        ini.readString(kSection, QStringLiteral("ZweiteSchablone"), s.secondTemplate).trimmed();
    s.secondCount = bounded(ini, QStringLiteral("ZweiteAnzahl"), s.secondCount, 0, V::kMaxCount);
    s.cutMarks = ini.readBool(kSection, QStringLiteral("Schnittmarken"), s.cutMarks);
    s.markLength = bounded(ini, QStringLiteral("MarkenLaenge"), s.markLength, V::kMinMarkLength,
                           V::kMaxMarkLength);
    s.markOffset =
        bounded(ini, QStringLiteral("MarkenAbstand"), s.markOffset, 0, V::kMaxMarkOffset);
    model.setValues(s);
}

bool store(const PaperModel &model, const QString &iniPath, QString *why)
{
    const PaperValues &s = model.values();
    IniFile ini(iniPath);
    ini.setAutoSave(false);
    ini.writeBool(kSection, QStringLiteral("Aktiv"), s.enabled);
    ini.writeString(kSection, QStringLiteral("Papier"), s.paper);
    ini.writeInteger(kSection, QStringLiteral("Breite"), s.customSize.width());
    ini.writeInteger(kSection, QStringLiteral("Hoehe"), s.customSize.height());
    ini.writeInteger(kSection, QStringLiteral("Rand"), s.margin);
    ini.writeInteger(kSection, QStringLiteral("Abstand"), s.gap);
    ini.writeInteger(kSection, QStringLiteral("Anzahl"), s.count);
    ini.writeString(kSection, QStringLiteral("ZweiteSchablone"), s.secondTemplate);
    ini.writeInteger(kSection, QStringLiteral("ZweiteAnzahl"), s.secondCount);
    ini.writeBool(kSection, QStringLiteral("Schnittmarken"), s.cutMarks);
    ini.writeInteger(kSection, QStringLiteral("MarkenLaenge"), s.markLength);
    ini.writeInteger(kSection, QStringLiteral("MarkenAbstand"), s.markOffset);
    if (ini.save())
        return true;
    if (why)
        *why = ini.errorString();
    return false;
}

} // namespace PaperStore
