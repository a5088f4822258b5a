// The template file reader.
#include "fuzzsupport.h"

#include "platform/portrikaerror.h"
#include "template/maskfile.h"
#include "template/tmask.h"

#include <QtEndian>

namespace {

QByteArray le32(qint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(v, out.data());
    return out;
}

// One 59-byte element record.
QByteArray record(quint8 drawType, qint32 brushStyle, qint32 penWidth, qint32 x1, qint32 y1,
                  qint32 x2, qint32 y2, const QByteArray &label)
{
    QByteArray r = le32(0x000000FF) + le32(0x0000FF00) + le32(brushStyle) + le32(penWidth) +
                   le32(x1) + le32(x2) + le32(y1) + le32(y2);
    r += char(drawType);
    r += char(label.size());
    r += label.left(kMaskLabelChars).leftJustified(kMaskLabelChars, '\0');
    return r;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    // A frame, a face ellipse and a hatched eye line, as real templates hold.
    const QByteArray passport = le32(3) + record(Rec, 1, 3, 0, 0, 350, 450, "Rahmen") +
                                record(Elli, 1, 2, 60, 50, 290, 380, "Gesicht") +
                                record(Rec, 2, 1, 0, 180, 350, 200, "Augen\xE4");
    return {
        passport,
        passport + QByteArray("trailing bytes"),
        le32(0),
        le32(2) + record(Rec, 0, 0, 0, 0, 10, 10, ""), // one record short
        le32(1) + record(7, 0, -5, -2147483647, 0, 2147483647, 5, QByteArray(30, 'x')),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    try {
        const std::vector<TMask> mask = parseMaskFile(bytes, QStringLiteral("Visum_35x45.pkx"));
        if (qsizetype(mask.size()) > kMaxMaskElements)
            qFatal("more elements than the limit");
        for (const TMask &m : mask) {
            if (m.MaskName.size() > kMaskLabelChars)
                qFatal("label longer than its field");
        }
    } catch (const PortrikaError &e) {
        if (e.message().isEmpty())
            qFatal("refused without a message");
    }
}
