#include "printersettings.h"

#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace DeviceBlock {

namespace {

constexpr char kMagic[4] = {'P', 'K', 'P', 'R'};
constexpr quint32 kMaxStringUnits = 1024; // printer names are far shorter

void writeString(QDataStream &out, const QString &s)
{
    const QString cut = s.left(kMaxStringUnits);
    out << quint32(cut.size());
    for (const QChar c : cut)
        out << quint16(c.unicode());
}

bool readString(QDataStream &in, QString &s)
{
    quint32 units = 0;
    in >> units;
    if (in.status() != QDataStream::Ok || units > kMaxStringUnits)
        return false;
    s.resize(units);
    for (quint32 i = 0; i < units; ++i) {
        quint16 c = 0;
        in >> c;
        s[i] = QChar(c);
    }
    return in.status() == QDataStream::Ok;
}

QString damaged() { return QStringLiteral("Die Druckereinstellungen im Profil sind beschädigt."); }

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

QByteArray serialize(const PrinterSettings &s)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out.writeRawData(kMagic, 4);
    out << kVersion;
    writeString(out, s.printerName);
    writeString(out, s.makeAndModel);
    out << qint32(s.pageSizeId) << s.paperSizeMm.width() << s.paperSizeMm.height()
        << qint32(s.paperSource) << qint32(s.orientation) << qint32(s.resolution)
        << qint32(s.colorMode) << qint32(s.duplex) << qint32(s.copies) << quint8(s.collate ? 1 : 0)
        << qint32(s.pageOrder) << s.marginsMm.left() << s.marginsMm.top() << s.marginsMm.right()
        << s.marginsMm.bottom();
    return bytes;
}

std::optional<PrinterSettings> parse(const QByteArray &block, QString *why)
{
    auto fail = [why](const QString &text) -> std::optional<PrinterSettings> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    QDataStream in(block);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    char magic[4] = {};
    quint16 version = 0;
    if (in.readRawData(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0)
        return fail(QStringLiteral("Die Druckereinstellungen im Profil stammen nicht von diesem "
                                   "Programm oder von diesem System."));
    in >> version;
    if (in.status() != QDataStream::Ok)
        return fail(damaged());
    if (version != kVersion)
        return fail(QStringLiteral("Die Druckereinstellungen im Profil haben die Version %1, "
                                   "die dieses Programm nicht kennt.")
                        .arg(version));
    PrinterSettings s;
    qint32 pageSizeId = 0, paperSource = 0, orientation = 0, resolution = 0, colorMode = 0,
           duplex = 0, copies = 0, pageOrder = 0;
    double pw = 0, ph = 0, ml = 0, mt = 0, mr = 0, mb = 0;
    quint8 collate = 0;
    if (!readString(in, s.printerName) || !readString(in, s.makeAndModel))
        return fail(damaged());
    in >> pageSizeId >> pw >> ph >> paperSource >> orientation >> resolution >> colorMode >>
        duplex >> copies >> collate >> pageOrder >> ml >> mt >> mr >> mb;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return fail(damaged());
    const auto sane = [](double mm) { return mm >= 0 && mm <= 10000; }; // NaN fails too
    if (s.printerName.isEmpty() || !inRange(pageSizeId, 0, 200) || !sane(pw) || !sane(ph) ||
        !inRange(paperSource, 0, 1000) || !inRange(orientation, 0, 1) ||
        !inRange(resolution, 0, 100000) || !inRange(colorMode, 0, 1) || !inRange(duplex, 0, 3) ||
        !inRange(copies, 1, 9999) || collate > 1 || !inRange(pageOrder, 0, 1) || !sane(ml) ||
        !sane(mt) || !sane(mr) || !sane(mb))
        return fail(damaged());
    s.pageSizeId = pageSizeId;
    s.paperSizeMm = QSizeF(pw, ph);
    s.paperSource = paperSource;
    s.orientation = orientation;
    s.resolution = resolution;
    s.colorMode = colorMode;
    s.duplex = duplex;
    s.copies = copies;
    s.collate = collate != 0;
    s.pageOrder = pageOrder;
    s.marginsMm = QMarginsF(ml, mt, mr, mb);
    return s;
}

} // namespace DeviceBlock
