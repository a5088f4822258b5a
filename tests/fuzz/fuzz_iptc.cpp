// The IPTC rewrite of a saved JPEG, and the IPTC block parser under it.
#include "fuzzsupport.h"

#include "output/iptcrecords.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace {

QByteArray be16(int v)
{
    QByteArray out;
    out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
    return out;
}

// An APP13 segment carrying iim as Photoshop resource 0x0404.
QByteArray app13(const QByteArray &iim)
{
    QByteArray irb = QByteArray("8BIM\x04\x04\0\0", 8);
    irb += QByteArray(2, '\0') + be16(iim.size()) + iim;
    if (iim.size() % 2)
        irb += '\0';
    const QByteArray payload = QByteArray("Photoshop 3.0\0", 14) + irb;
    return QByteArray("\xFF\xED", 2) + be16(payload.size() + 2) + payload;
}

} // namespace

// Input: one byte n, n bytes of IPTC records, then the JPEG file.
QList<QByteArray> fuzzSeeds()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "jpeg").write(image))
        qFatal("cannot encode the seed");
    const QByteArray iim = Iptc::withTitleAndKeywords({}, QStringLiteral("Müller, Anna"),
                                                      QStringLiteral("Pass\r\nVisum"));
    const QByteArray withIptc = jpeg.left(2) + app13(iim) + jpeg.mid(2);
    return {
        char(iim.size()) + iim + jpeg, char(iim.size()) + iim + withIptc, char(0) + withIptc,
        char(5) + QByteArray("\x1C\x02\x05\0\x10", 5) + withIptc, // length past the end
    };
}

void fuzzOne(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const qsizetype n = qMin<qsizetype>(quint8(bytes.at(0)), bytes.size() - 1);
    const QByteArray iim = bytes.mid(1, n);
    const QByteArray jpeg = bytes.mid(1 + n);

    bool ok = false;
    const QList<Iptc::Record> records = Iptc::parseRecords(iim, &ok);
    if (Iptc::parseRecords(Iptc::buildRecords(records, false)) != records)
        qFatal("parsed records do not survive a rebuild");
    (void)Iptc::withTitleAndKeywords(iim, QString::fromLatin1(iim.left(8)),
                                     QString::fromLatin1(iim.mid(8)));
    (void)Iptc::setIptcResource(jpeg, iim);

    QString why;
    const std::optional<QByteArray> rewritten = Iptc::replaceJpegIptc(jpeg, iim, &why);
    if (!rewritten) {
        if (why.isEmpty())
            qFatal("refused without a reason");
        return;
    }
    // Putting the same records into the result again changes nothing.
    const std::optional<QByteArray> twice = Iptc::replaceJpegIptc(*rewritten, iim, &why);
    if (!twice || *twice != *rewritten)
        qFatal("a second rewrite changed the file");
}
