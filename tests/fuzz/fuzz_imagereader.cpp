// The photo reader: any bytes under a photo's name.
#include "fuzzsupport.h"

#include "platform/imagereader.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot encode a %s seed", format);
    return bytes;
}

// An APP1 "Exif" segment holding only the orientation, right after SOI.
QByteArray withOrientation(const QByteArray &jpeg, char orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);
    tiff += orientation;
    tiff += QByteArray(7, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 200));
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(5906);  // 150 dpi: the reader evens that out
    QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QByteArray jpeg = encode(image, "jpeg");
    return {
        jpeg,
        withOrientation(jpeg, 6),
        encode(image.convertToFormat(QImage::Format_Grayscale8), "jpeg"),
        encode(alpha, "png"),
        encode(image.convertToFormat(QImage::Format_Indexed8), "png"),
        encode(image, "bmp"),
        encode(alpha, "ico"),
        encode(image, "tiff"),
        // 8 × 6 GIF (Qt writes none)
        QByteArray::fromBase64("R0lGODdhCAAGAIEAAP8AAAAA/wAAAAAAACwAAAAACAAGAAACHAQIMGFCgAATJgQI"
                               "MGHChAkTJkyYMGHChAkTJgUAOw=="),
        // placeable WMF and EMF headers: sniffed, then handed to the helper
        QByteArray("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\xE8\x03\xF4\x01\xE8\x03\0\0\0\0", 20),
        QByteArray("\x01\0\0\0\x6C\0\0\0", 8) + QByteArray(32, '\0') + QByteArray(" EMF", 4),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    static const QString path = fuzzScratchPath(QStringLiteral("foto.jpg"));
    fuzzWriteFile(path, bytes);
    ImageLoadOptions options;
    // The last byte picks the options, so both paths are explored.
    const quint8 pick = bytes.isEmpty() ? 0 : quint8(bytes.back());
    options.adjustOrientation = pick & 1;
    options.equaliseDpi = pick & 2;
    const LoadResult result = loadImageFile(path, options);
    if (!result.ok() && result.error.isEmpty())
        qFatal("no picture and no message");
    if (result.ok() && result.image.format() != QImage::Format_RGB32)
        qFatal("picture not in RGB32");

    // The batch's road: a section, the file read a chunk at a time, every
    // row handed out once in order. Bit 2 asks for a section beyond the
    // top-left corner, else one beyond the bottom-right.
    int nextRow = 0;
    int stripWidth = -1;
    QSize photoSize;
    ImageSectionRequest request;
    request.area = [&](QSize size) -> std::optional<QRect> {
        photoSize = size;
        if (pick & 4)
            return QRect(-3, -2, size.width() / 2 + 3, size.height() / 2 + 2);
        return QRect(size.width() / 3, size.height() / 3, size.width(), size.height());
    };
    request.strip = [&](const uchar *bits, qsizetype bpl, int width, int y, int count) {
        if (y != nextRow || count <= 0 || bpl < qsizetype(width) * 4 ||
            (stripWidth >= 0 && width != stripWidth))
            qFatal("strips out of order");
        stripWidth = width;
        volatile uchar last = bits[qsizetype(count - 1) * bpl + qsizetype(width) * 4 - 1];
        (void)last;
        nextRow += count;
    };
    const SectionLoadResult section = loadImageSection(path, options, request);
    if (section.whole)
        return;
    if (!section.loaded.ok() && section.loaded.error.isEmpty())
        qFatal("no section and no message");
    // The rows come as stored, before the EXIF orientation: across a photo
    // turned by a quarter they are as long as the upright photo is high.
    const QSize stored = stripWidth == photoSize.width() ? photoSize : photoSize.transposed();
    if (section.loaded.ok() &&
        (nextRow != stored.height() || stripWidth != stored.width() ||
         section.loaded.image.format() != QImage::Format_RGB32 ||
         !QRect(QPoint(), photoSize).contains(QRect(section.origin, section.loaded.image.size()))))
        qFatal("section not as asked");

    // The same section with only its rows and columns decoded (the rows
    // above skipped, the columns cropped), bit 3 asking for the mean colour
    // from the blocks: the very pixels of the road above.
    ImageSectionRequest cut;
    cut.area = request.area;
    cut.blockMeans = pick & 8;
    const SectionLoadResult part = loadImageSection(path, options, cut);
    if (part.whole)
        qFatal("a section once, the whole photo the next time");
    if (!part.loaded.ok() && part.loaded.error.isEmpty())
        qFatal("no part and no message");
    if (part.loaded.ok() && section.loaded.ok() &&
        (part.origin != section.origin || part.loaded.image != section.loaded.image))
        qFatal("the part decoded differs from the section of the whole");
}
