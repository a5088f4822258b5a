#include "batch/paperoptions.h"

#include "batch/batchoptions.h"
#include "platform/imagecount.h"
#include "sheet/paperlayout.h"
#include "sheet/papersettings.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

// Millimetres with at most one decimal, as whole tenths from 0 to maxTenths.
std::optional<int> tenthsFromText(const QString &text, int maxTenths)
{
    bool ok = false;
    const double mm = QString(text).trimmed().replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(mm) || mm < 0)
        return std::nullopt;
    const double tenths = mm * 10.0;
    if (std::abs(tenths - std::round(tenths)) > 1e-6 || tenths > maxTenths)
        return std::nullopt;
    return int(std::lround(tenths));
}

std::optional<int> countFromText(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > PaperValues::kMaxCount)
        return std::nullopt;
    return n;
}

} // namespace

std::optional<QString> BatchPaperOptions::read(const QCommandLineParser &parser,
                                               BatchOptions &o) const
{
    if (!parser.isSet(paper)) {
        for (const QCommandLineOption &option : all())
            if (parser.isSet(option))
                return QStringLiteral("Die Option --%1 gilt nur mit --paper.")
                    .arg(option.names().constFirst());
        return std::nullopt;
    }
    PaperSettings v;
    const QString key = parser.value(paper).trimmed();
    if (const int i = PaperLayout::paperIndex(key); i >= 0) {
        v.paper = QString::fromUtf16(PaperLayout::kPapers[i].key);
    } else if (const QSize size = PaperLayout::paperSizeForKey(key); size.isValid()) {
        v.paper = QString::fromUtf16(PaperLayout::kCustomKey);
        v.customSize = size;
    } else {
        QStringList keys;
        for (const PaperLayout::PaperEntry &e : PaperLayout::kPapers)
            keys << QString::fromUtf16(e.key);
        return QStringLiteral("Das Papier \"%1\" gibt es nicht; möglich sind %2 oder eine eigene "
                              "Größe in Millimetern wie \"100x150\".")
            .arg(key, keys.join(QStringLiteral(", ")));
    }
    v.enabled = true;
    v.cutMarks = parser.isSet(cutMarks);
    if (parser.isSet(margin)) {
        const std::optional<int> t = tenthsFromText(parser.value(margin), PaperValues::kMaxMargin);
        if (!t)
            return QStringLiteral("Der Rand \"%1\" ist keine Länge von 0 bis %2 mm (mit höchstens "
                                  "einer Nachkommastelle).")
                .arg(parser.value(margin))
                .arg(PaperValues::kMaxMargin / 10);
        v.margin = *t;
    }
    if (parser.isSet(gap)) {
        const std::optional<int> t = tenthsFromText(parser.value(gap), PaperValues::kMaxGap);
        if (!t)
            return QStringLiteral("Der Abstand \"%1\" ist keine Länge von 0 bis %2 mm (mit "
                                  "höchstens einer Nachkommastelle).")
                .arg(parser.value(gap))
                .arg(PaperValues::kMaxGap / 10);
        v.gap = *t;
    }
    const auto readCount = [&parser](const QCommandLineOption &option,
                                     int &into) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const std::optional<int> n = countFromText(parser.value(option));
        if (!n)
            return QStringLiteral("Bei --%1 ist eine Anzahl von 1 bis %2 nötig, nicht \"%3\".")
                .arg(option.names().constFirst())
                .arg(PaperValues::kMaxCount)
                .arg(parser.value(option));
        into = *n;
        return std::nullopt;
    };
    if (auto why = readCount(count, v.count))
        return why;
    v.secondTemplate = parser.value(second).trimmed();
    if (parser.isSet(second) && v.secondTemplate.isEmpty())
        return QStringLiteral("Bei --second-template fehlt der Name der Schablone.");
    if (parser.isSet(secondCount) && !parser.isSet(second))
        return QStringLiteral("Die Option --second-count gilt nur mit --second-template.");
    if (auto why = readCount(secondCount, v.secondCount))
        return why;
    // The paper holds single photos and turns them itself.
    for (const QString &other :
         {QStringLiteral("count"), QStringLiteral("digital"), QStringLiteral("print-turn")})
        if (parser.isSet(other))
            return QStringLiteral("--paper ordnet einzelne Passbilder auf dem Papier an und geht "
                                  "nicht zusammen mit --%1.")
                .arg(other);
    if (v.paperSize().isEmpty())
        return QStringLiteral("Das Papier \"%1\" hat keine Fläche.").arg(key);
    o.paper = v;
    return std::nullopt;
}

QString BatchPaperOptions::helpText()
{
    return QStringLiteral(
        "      --paper PAPIER     Jedes Foto als ganzer Druckbogen: so viele Passbilder,\n"
        "                         wie auf das Papier passen. PAPIER: 10x15, 13x18, 9x13,\n"
        "                         4x6in, 5x7in, A6, A5, A4, Letter oder BxH in mm\n"
        "                         (\"100x150\"); als PDF genau in der Größe des Papiers\n"
        "      --cut-marks        Mit Schnittmarken (nur mit --paper)\n"
        "      --paper-margin MM  Rand rundum in mm (Standard 3)\n"
        "      --paper-gap MM     Abstand zwischen den Passbildern in mm (Standard 2)\n"
        "      --paper-count N    Höchstens N Passbilder (Standard: so viele wie passen)\n"
        "      --second-template NAME\n"
        "                         Eine zweite Schablone füllt den übrigen Platz; sie wird\n"
        "                         wie die erste gespeichert oder auf das Gesicht gesetzt\n"
        "      --second-count N   Höchstens N Passbilder der zweiten Schablone\n");
}
