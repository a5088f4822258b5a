#include "textcodec.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// 0x80..0x9F of Windows-1252; the rest of the upper half equals Latin-1.
constexpr char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The encoding a byte-order mark names, if the bytes start with one.
bool marked(const QByteArray &bytes, TextCodec::Encoding *out)
{
    if (bytes.startsWith(kUtf8Bom))
        *out = TextCodec::Encoding::Utf8Bom;
    else if (bytes.startsWith("\xFF\xFE"))
        *out = TextCodec::Encoding::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        *out = TextCodec::Encoding::Utf16BE;
    else
        return false;
    return true;
}

// Qt's decoders drop a leading mark of their own accord; the caller has
// dropped ours already, so anything left is text and is kept.
QString decodeKeepingMarks(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless |
                                         QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void appendUtf16(QByteArray &out, const QString &text, bool bigEndian)
{
    out.reserve(out.size() + text.size() * 2);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        out.append(bigEndian ? high : low);
        out.append(bigEndian ? low : high);
    }
}

} // namespace

QString TextCodec::fromWindows1252(const QByteArray &bytes)
{
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *d = s.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return s;
}

QByteArray TextCodec::toWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] == u && u != 0xFFFD) {
                mapped = char(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

TextCodec::Encoding TextCodec::detect(const QByteArray &bytes)
{
    Encoding encoding = Encoding::Ansi;
    if (marked(bytes, &encoding))
        return encoding;
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (ascii)
        return Encoding::Ansi;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: only the conversion to a string finds the errors.
    [[maybe_unused]] const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? Encoding::Ansi : Encoding::Utf8;
}

QString TextCodec::decode(const QByteArray &bytes, Encoding encoding)
{
    const auto withoutMark = [&](QByteArrayView mark) {
        const QByteArrayView view(bytes);
        return view.startsWith(mark) ? view.sliced(mark.size()) : view;
    };
    switch (encoding) {
    case Encoding::Ansi:
        return fromWindows1252(bytes);
    case Encoding::Utf8:
        return decodeKeepingMarks(QStringDecoder::Utf8, bytes);
    case Encoding::Utf8Bom:
        return decodeKeepingMarks(QStringDecoder::Utf8, withoutMark(kUtf8Bom));
    case Encoding::Utf16LE:
        return decodeKeepingMarks(QStringDecoder::Utf16LE, withoutMark("\xFF\xFE"));
    case Encoding::Utf16BE:
        return decodeKeepingMarks(QStringDecoder::Utf16BE, withoutMark("\xFE\xFF"));
    }
    Q_UNREACHABLE();
    return QString();
}

QByteArray TextCodec::encode(const QString &text, Encoding encoding)
{
    QByteArray out;
    switch (encoding) {
    case Encoding::Ansi:
        return toWindows1252(text);
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf8Bom:
        return QByteArray(kUtf8Bom) + text.toUtf8();
    case Encoding::Utf16LE:
        out = QByteArrayLiteral("\xFF\xFE");
        appendUtf16(out, text, false);
        return out;
    case Encoding::Utf16BE:
        out = QByteArrayLiteral("\xFE\xFF");
        appendUtf16(out, text, true);
        return out;
    }
    Q_UNREACHABLE();
    return QByteArray();
}

QString TextCodec::decodeWithBom(const QByteArray &bytes) { return decode(bytes, detect(bytes)); }

QString TextCodec::decodeBomOrAnsi(const QByteArray &bytes)
{
    Encoding encoding = Encoding::Ansi;
    return decode(bytes, marked(bytes, &encoding) ? encoding : Encoding::Ansi);
}
