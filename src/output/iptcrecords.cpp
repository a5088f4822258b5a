#include "iptcrecords.h"

#include "platform/textcodec.h"

#include <QtEndian>

namespace Iptc {

namespace {

quint16 be16(const char *p) { return qFromBigEndian<quint16>(p); }

quint32 be32(const char *p) { return qFromBigEndian<quint32>(p); }

void appendBe16(QByteArray &out, quint16 v) { out.append(char(v >> 8)).append(char(v & 0xFF)); }

void appendBe32(QByteArray &out, quint32 v)
{
    appendBe16(out, quint16(v >> 16));
    appendBe16(out, quint16(v & 0xFFFF));
}

const QByteArray kPhotoshopId("Photoshop 3.0\0", 14);

bool isResourceSignature(const char *p)
{
    // Photoshop writes "8BIM"; a few other makers use their own signatures
    // with the same layout.
    static const char *const ids[] = {"8BIM", "AgHg", "DCSR", "PHUT"};
    for (const char *id : ids) {
        if (memcmp(p, id, 4) == 0)
            return true;
    }
    return false;
}

QByteArray iptcResource(const QByteArray &iim)
{
    QByteArray r("8BIM", 4);
    appendBe16(r, 0x0404);
    r.append('\0').append('\0'); // empty name, padded to even length
    appendBe32(r, quint32(iim.size()));
    r.append(iim);
    if (iim.size() % 2)
        r.append('\0');
    return r;
}

} // namespace

QList<Record> parseRecords(const QByteArray &iim, bool *ok)
{
    QList<Record> records;
    const char *d = iim.constData();
    const qsizetype n = iim.size();
    qsizetype pos = 0;
    bool sound = true;
    while (pos < n) {
        // Some writers pad the block with zero bytes.
        if (d[pos] == 0) {
            ++pos;
            continue;
        }
        if (quint8(d[pos]) != 0x1C || n - pos < 5) {
            sound = false;
            break;
        }
        Record r;
        r.record = quint8(d[pos + 1]);
        r.dataset = quint8(d[pos + 2]);
        quint64 len = be16(d + pos + 3);
        pos += 5;
        if (len & 0x8000) {
            // Extended dataset: the low bits count the bytes of the length.
            const int lenBytes = int(len & 0x7FFF);
            if (lenBytes < 1 || lenBytes > 4 || n - pos < lenBytes) {
                sound = false;
                break;
            }
            len = 0;
            for (int i = 0; i < lenBytes; ++i)
                len = (len << 8) | quint8(d[pos + i]);
            pos += lenBytes;
        }
        if (quint64(n - pos) < len) {
            sound = false;
            break;
        }
        r.value = iim.mid(pos, qsizetype(len));
        pos += qsizetype(len);
        records.append(r);
    }
    if (ok)
        *ok = sound;
    return records;
}

QByteArray buildRecords(const QList<Record> &records, bool skipEmpty)
{
    QByteArray out;
    for (const Record &r : records) {
        if (skipEmpty && r.value.isEmpty())
            continue;
        out.append(char(0x1C)).append(char(r.record)).append(char(r.dataset));
        if (r.value.size() < 0x8000) {
            appendBe16(out, quint16(r.value.size()));
        } else {
            appendBe16(out, 0x8004);
            appendBe32(out, quint32(r.value.size()));
        }
        out.append(r.value);
    }
    return out;
}

void setRecord(QList<Record> &records, quint8 record, quint8 dataset, const QByteArray &value)
{
    for (Record &r : records) {
        if (r.record == record && r.dataset == dataset) {
            r.value = value;
            return;
        }
    }
    records.append(Record{record, dataset, value});
}

QString keywordsValue(const QString &keyWordText)
{
    return QString(keyWordText).replace(QStringLiteral("\r\n"), QStringLiteral(","));
}

QByteArray withTitleAndKeywords(const QByteArray &iim, const QString &firstLine,
                                const QString &keyWords)
{
    QList<Record> records = parseRecords(iim);
    setRecord(records, kApplicationRecord, kObjectName, TextCodec::toWindows1252(firstLine));
    setRecord(records, kApplicationRecord, kKeywords,
              TextCodec::toWindows1252(keywordsValue(keyWords)));
    return buildRecords(records, false);
}

std::optional<QByteArray> setIptcResource(const QByteArray &irb, const QByteArray &iim)
{
    QByteArray out;
    bool placed = false;
    const char *d = irb.constData();
    const qsizetype n = irb.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (n - pos < 4 + 2 + 2 || !isResourceSignature(d + pos)) {
            // Zero padding at the end is harmless; anything else is damage.
            for (qsizetype i = pos; i < n; ++i) {
                if (d[i] != 0)
                    return std::nullopt;
            }
            break;
        }
        const quint16 id = be16(d + pos + 4);
        qsizetype p = pos + 6;
        const int nameLen = quint8(d[p]);
        p += (nameLen + 2) & ~1; // length byte + name, padded to even
        if (n - p < 4)
            return std::nullopt;
        const quint32 size = be32(d + p);
        p += 4;
        const quint64 padded = (quint64(size) + 1) & ~quint64(1);
        if (quint64(n - p) < size)
            return std::nullopt;
        const qsizetype end = p + qsizetype(std::min<quint64>(padded, quint64(n - p)));
        if (id == 0x0404) {
            if (!placed && !iim.isEmpty())
                out.append(iptcResource(iim));
            placed = true;
        } else {
            out.append(irb.mid(pos, end - pos));
            if ((end - p) % 2)
                out.append('\0'); // keep the block's even alignment
        }
        pos = end;
    }
    if (!placed && !iim.isEmpty())
        out.append(iptcResource(iim));
    return out;
}

std::optional<QByteArray> replaceJpegIptc(const QByteArray &jpeg, const QByteArray &iim,
                                          QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const char *d = jpeg.constData();
    const qsizetype n = jpeg.size();
    if (n < 4 || quint8(d[0]) != 0xFF || quint8(d[1]) != 0xD8)
        return fail(QStringLiteral("Die Datei ist kein JPEG-Bild."));

    struct Segment
    {
        qsizetype begin, end; // marker through payload
        quint8 marker;
    };
    QList<Segment> segments;
    qsizetype pos = 2;
    qsizetype scanStart = -1;
    while (pos < n) {
        if (quint8(d[pos]) != 0xFF)
            return fail(QStringLiteral("Die JPEG-Datei ist beschädigt."));
        qsizetype m = pos;
        while (m < n && quint8(d[m]) == 0xFF)
            ++m; // fill bytes
        if (m >= n)
            break;
        const quint8 marker = quint8(d[m]);
        if (marker == 0xD9)
            return fail(QStringLiteral("Die JPEG-Datei enthält keine Bilddaten."));
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.append({pos, m + 1, marker});
            pos = m + 1;
            continue;
        }
        if (n - (m + 1) < 2)
            break;
        const quint16 len = be16(d + m + 1);
        if (len < 2 || n - (m + 1) < len)
            break;
        if (marker == 0xDA) {
            scanStart = pos;
            break;
        }
        segments.append({pos, m + 1 + len, marker});
        pos = m + 1 + len;
    }
    // A file cut off anywhere (headers or compressed data) is not rewritten:
    // copying it would make the damage look intended.
    if (scanStart < 0 || jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2)) < scanStart)
        return fail(QStringLiteral("Die JPEG-Datei ist unvollständig."));

    QByteArray irb;
    qsizetype firstApp13 = -1;
    qsizetype insertAfter = -1; // index of the last leading APPn segment
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment &s = segments.at(i);
        if (s.marker == 0xED && s.end - s.begin >= 4 + kPhotoshopId.size() &&
            jpeg.mid(s.begin + 4, kPhotoshopId.size()) == kPhotoshopId) {
            if (firstApp13 < 0)
                firstApp13 = i;
            irb.append(jpeg.mid(s.begin + 4 + kPhotoshopId.size(),
                                s.end - s.begin - 4 - kPhotoshopId.size()));
        }
        if (s.marker >= 0xE0 && s.marker <= 0xEF && insertAfter == i - 1)
            insertAfter = i;
    }
    const std::optional<QByteArray> newIrb = setIptcResource(irb, iim);
    if (!newIrb)
        return fail(QStringLiteral("Der IPTC-Block der JPEG-Datei ist beschädigt."));

    QByteArray app13;
    constexpr qsizetype maxPayload = 0xFFFF - 2 - 14;
    for (qsizetype p = 0; p < newIrb->size(); p += maxPayload) {
        const QByteArray chunk = newIrb->mid(p, maxPayload);
        app13.append(char(0xFF)).append(char(0xED));
        appendBe16(app13, quint16(2 + kPhotoshopId.size() + chunk.size()));
        app13.append(kPhotoshopId).append(chunk);
    }

    QByteArray out;
    out.reserve(n + app13.size());
    out.append(jpeg.left(2));
    if (firstApp13 < 0 && insertAfter < 0)
        out.append(app13);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment &s = segments.at(i);
        const bool isPhotoshop = s.marker == 0xED && s.end - s.begin >= 4 + kPhotoshopId.size() &&
                                 jpeg.mid(s.begin + 4, kPhotoshopId.size()) == kPhotoshopId;
        if (isPhotoshop) {
            if (i == firstApp13)
                out.append(app13);
            continue;
        }
        out.append(jpeg.mid(s.begin, s.end - s.begin));
        if (firstApp13 < 0 && i == insertAfter)
            out.append(app13);
    }
    out.append(jpeg.mid(scanStart));
    return out;
}

} // namespace Iptc
