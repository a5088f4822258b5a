// Reading the binary template files.
#include "template/maskfile.h"

#include "platform/portrikaerror.h"
#include "platform/textcodec.h"
#include "template/tmask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

qint32 readInt32(const char *p) { return qFromLittleEndian<qint32>(p); }

TMask decodeRecord(const char *rec)
{
    TMask m;
    m.PenColor = quint32(readInt32(rec + 0));
    m.BrushColor = quint32(readInt32(rec + 4));
    m.BrushStyle = readInt32(rec + 8);
    m.PenWidth = readInt32(rec + 12);
    m.X1 = readInt32(rec + 16);
    m.X2 = readInt32(rec + 20);
    m.Y1 = readInt32(rec + 24);
    m.Y2 = readInt32(rec + 28);
    m.DrawType = quint8(rec[32]);
    // A length byte above 25 does not occur in valid files; the label cannot
    // hold more than its 25 character bytes anyway.
    const int len = qMin(int(quint8(rec[33])), kMaskLabelChars);
    m.MaskName = TextCodec::fromWindows1252(QByteArray(rec + 34, len));
    return m;
}

[[noreturn]] void fail(const QString &text) { throw PortrikaError(text); }

} // namespace

std::vector<TMask> parseMaskFile(const QByteArray &bytes, const QString &shownName)
{
    const QString &shown = shownName;
    if (bytes.size() < kMaskCountSize)
        fail(QStringLiteral("Die Schablonendatei \"%1\" ist beschädigt: sie ist zu kurz.")
                 .arg(shown));
    const qint32 count = qMax<qint32>(0, readInt32(bytes.constData()));
    if (count > kMaxMaskElements)
        fail(QStringLiteral("Die Schablonendatei \"%1\" ist beschädigt oder zu groß: sie gibt %2 "
                            "Elemente an.")
                 .arg(shown)
                 .arg(count));

    // Check the announced length before allocating anything for it; bytes
    // after the last element are ignored.
    const qint64 need = qint64(count) * kMaskRecordSize;
    if (bytes.size() - kMaskCountSize < need)
        fail(QStringLiteral("Die Schablonendatei \"%1\" ist beschädigt: sie ist kürzer, als ihre "
                            "%2 Elemente verlangen.")
                 .arg(shown)
                 .arg(count));

    std::vector<TMask> elements;
    elements.reserve(size_t(count));
    const char *body = bytes.constData() + kMaskCountSize;
    for (qint32 i = 0; i < count; ++i)
        elements.push_back(decodeRecord(body + qint64(i) * kMaskRecordSize));

    // Element 0 is the frame; its size becomes the overlay's size and the
    // divisor of the stored-size and print-resolution arithmetic.
    if (!elements.empty()) {
        const TMask &f = elements.front();
        const qint64 w = qint64(f.X1) - f.X2;
        const qint64 h = qint64(f.Y1) - f.Y2;
        if (w <= 0 || h <= 0)
            fail(QStringLiteral("Die Schablone \"%1\" kann nicht verwendet werden: ihr Rahmen "
                                "(erstes Element) hat keine Fläche (X1 muss größer als X2 und "
                                "Y1 größer als Y2 sein).")
                     .arg(shown));
        if (!maskFrameFits(w, h))
            fail(QStringLiteral("Die Schablone \"%1\" kann nicht verwendet werden: ihr Rahmen ist "
                                "mit %2 x %3 mm zu groß.")
                     .arg(shown)
                     .arg(double(w) / 10.0, 0, 'f', 1)
                     .arg(double(h) / 10.0, 0, 'f', 1));
        // Bound the overlay's drawing before it starts.
        const qint64 maxPen = maxMaskPenWidth(w, h);
        qint64 painted = 0;
        for (qint32 i = 0; i < count; ++i) {
            const TMask &e = elements[size_t(i)];
            if (e.PenWidth > maxPen)
                fail(QStringLiteral("Die Schablone \"%1\" kann nicht verwendet werden: Element %2 "
                                    "hat einen %3 Einheiten breiten Rand, mehr als die Hälfte "
                                    "des Rahmens.")
                         .arg(shown)
                         .arg(i + 1)
                         .arg(e.PenWidth));
            painted += maskElementArea(e, w, h);
        }
        if (painted > kMaxMaskPaintedArea)
            fail(QStringLiteral("Die Schablone \"%1\" kann nicht verwendet werden: ihre %2 "
                                "Elemente bedecken den Rahmen zusammen mehr als %3-mal.")
                     .arg(shown)
                     .arg(count)
                     .arg(qMax<qint64>(1, kMaxMaskPaintedArea / (w * h))));
    }
    return elements;
}
