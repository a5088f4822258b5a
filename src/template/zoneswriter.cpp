// Writing the ".zones" file beside a template.
#include "template/zoneswriter.h"

#include <QString>

namespace {
// Named inside, as the library compiles several files as one.
namespace zoneswriter {

QByteArray fraction(qint32 value, int size)
{
    return QByteArray::number(double(value) / size, 'f', 4);
}

} // namespace zoneswriter
} // namespace

QByteArray formatZonesFile(QSize frame, const TemplateMarks &marks, const TemplateRules &rules)
{
    using zoneswriter::fraction;
    Q_ASSERT(frame.width() > 0 && frame.height() > 0);
    QByteArray out = "# Kopfzonen der Schablone als Anteile des Rahmens (0 = oben bzw. links,\r\n"
                     "# 1 = unten bzw. rechts), erzeugt aus Schablonen.txt.\r\n[Zonen]\r\n";
    const auto band = [&](const char *key, const std::optional<TemplateBand> &b) {
        if (b)
            out += key + ('=' + fraction(b->from, frame.height()) + ' ' +
                          fraction(b->to, frame.height()) + "\r\n");
    };
    band("Scheitel", marks.crown);
    band("Kinn", marks.chin);
    band("Augen", marks.eyes);
    if (marks.centre)
        out += "Mitte=" + fraction(*marks.centre, frame.width()) + "\r\n";

    if (const auto &d = rules.digital) {
        out += "[Digital]\r\n";
        out += "Pixel=" + QByteArray::number(d->minWidth) + ' ' + QByteArray::number(d->minHeight) +
               ' ' + QByteArray::number(d->maxWidth) + ' ' + QByteArray::number(d->maxHeight) +
               "\r\n";
        if (!d->format.isEmpty())
            out += "Format=" + d->format.toUtf8() + "\r\n";
        if (d->maxKilobytes > 0)
            out += "MaxKB=" + QByteArray::number(d->maxKilobytes) + "\r\n";
        if (!d->colourSpace.isEmpty())
            out += "Farbraum=" + d->colourSpace.toUtf8() + "\r\n";
    }
    if (!rules.background.isEmpty() || rules.headMax > 0) {
        out += "[Vorgaben]\r\n";
        if (!rules.background.isEmpty())
            out += "Hintergrund=" + rules.background.join(u' ').toUtf8() + "\r\n";
        if (rules.headMax > 0)
            out += "Kopfhoehe=" + QByteArray::number(rules.headMin) + ' ' +
                   QByteArray::number(rules.headMax) + "\r\n";
    }
    return out;
}
