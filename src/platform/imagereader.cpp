#include "platform/imagereader.h"

#include "platform/clientroutines.h"
#include "platform/imagebuffer.h"
#include "platform/jpegdecoder.h"
#include "platform/metadata.h"
#include "platform/metafilehelper.h"
#include "platform/quarterturn.h"
#include "platform/readablefile.h"
#include "platform/tiffcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QtEndian>

#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// A compressed file bigger than this is no photo we could show anyway.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;
constexpr int kHelperTimeoutMs = 30000;
// The helper's PNG of the largest picture it draws stays far below this.
constexpr qint64 kMaxHelperOutputBytes = kMaxDecodedImageBytes;
constexpr double kDefaultDpi = 96;
// Longest side of a picture we read, in pixels: well beyond what cameras and
// scanners make (JPEG itself stops at 65 535).
constexpr int kMaxSide = 100000;

QString msgCannotOpen(const QString &name)
{
    return QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(name);
}

QString msgEmpty(const QString &name)
{
    return QStringLiteral("Die Datei \"%1\" ist leer.").arg(name);
}

QString msgDamaged(const QString &name)
{
    return QStringLiteral("Die Datei \"%1\" ist beschädigt oder unvollständig.").arg(name);
}

QString msgUnsupported(const QString &name)
{
    return QStringLiteral("Das Bildformat der Datei \"%1\" wird nicht unterstützt.").arg(name);
}

QString msgTooLarge(const QString &name, qint64 width, qint64 height)
{
    return QStringLiteral("Das Bild \"%1\" ist mit %2 × %3 Pixeln zu groß.")
        .arg(name)
        .arg(width)
        .arg(height);
}

QString msgFileTooLarge(const QString &name)
{
    return QStringLiteral("Die Datei \"%1\" ist zu groß.").arg(name);
}

// Real files differ at most by a factor of two or so between the axes (fax
// modes, some scanners); beyond this the stored resolution is broken and
// stretching by it would blow a small picture up to an absurd size.
constexpr double kMaxDpiRatio = 4;

bool fitsLimit(qint64 width, qint64 height, qint64 bytesPerPixel = 4)
{
    // Divided, not multiplied: two declared 31-bit sides overflow 64 bits.
    return width > 0 && height > 0 && bytesPerPixel > 0 &&
           width <= kMaxDecodedImageBytes / bytesPerPixel / height;
}

// Layer 0 is always RGB32; transparency is shown on the view's white paper.
QImage toRgb32(QImage image)
{
    if (image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

// EXIF orientation 1..8: how the stored pixels must be turned to stand upright.
// Mirrors work in the decoded buffer and turns write into one from the same
// allocator, so no full-size copy is made beyond the turned picture itself.
QImage applyOrientation(QImage image, int orientation)
{
    switch (orientation) {
    case 2:
        ImageBuffer::mirror(image, true, false);
        return image;
    case 3:
        ImageBuffer::mirror(image, true, true);
        return image;
    case 4:
        ImageBuffer::mirror(image, false, true);
        return image;
    case 5: // transpose
        image = rotateQuarterTurns(image, -90);
        ImageBuffer::mirror(image, true, false);
        return image;
    case 6:
        return rotateQuarterTurns(image, -90);
    case 7: // transverse
        image = rotateQuarterTurns(image, -90);
        ImageBuffer::mirror(image, false, true);
        return image;
    case 8:
        return rotateQuarterTurns(image, 90);
    default:
        return image;
    }
}

struct Loaded
{
    QImage image;
    double dpiX = 0; // 0: the file gives none
    double dpiY = 0;
    PhotoMetadata meta;
    QString format;
    QString error;
    std::optional<JpegBlockMeans> means; // a section's, when asked for
};

// The resolution a photo is shown and cut at: the file's own, or the
// default where it gives none or an implausible one; whole dots per inch.
QPoint effectiveDpi(double dpiX, double dpiY)
{
    if (dpiX <= 0 || dpiY <= 0 || qMax(dpiX, dpiY) > kMaxDpiRatio * qMin(dpiX, dpiY))
        dpiX = dpiY = kDefaultDpi;
    return {qMax(1, int(std::lround(dpiX))), qMax(1, int(std::lround(dpiY)))};
}

// A section load on its way: the caller's request, and what came of it.
struct SectionState
{
    const ImageSectionRequest *request = nullptr;
    QString path;
    QPoint origin;      // upright
    QSize photoSize;    // upright
    bool whole = false; // the photo must be loaded whole after all
};

// The pixels as stored under rect of the photo turned upright by the EXIF
// orientation (see applyOrientation); stored: the picture's size as stored.
QRect storedRect(const QRect &r, int orientation, QSize stored)
{
    const int W = stored.width(), H = stored.height();
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (orientation) {
    case 2:
        return {W - x - w, y, w, h};
    case 3:
        return {W - x - w, H - y - h, w, h};
    case 4:
        return {x, H - y - h, w, h};
    case 5:
        return {y, x, h, w};
    case 6:
        return {y, H - x - w, h, w};
    case 7:
        return {W - y - h, H - x - w, h, w};
    case 8:
        return {W - y - h, x, h, w};
    default:
        return r;
    }
}

Loaded loadJpeg(QFile &file, const QString &name, const ImageLoadOptions &options,
                SectionState *section = nullptr)
{
    Loaded out;
    out.format = QStringLiteral("jpeg");
    if (file.size() > kMaxFileBytes) {
        out.error = msgFileTooLarge(name);
        return out;
    }
    JpegDecodeResult decoded;
    if (section) {
        // The file is read a chunk at a time while it is decoded; Exiv2 reads
        // only the segments before the picture data.
        out.meta = readPhotoMetadata(section->path, options.adjustOrientation);
        // Only photos that need no resampling can be cut while they are
        // decoded. A turned one is cut where its upright area lies as stored.
        const int orientation = options.adjustOrientation ? out.meta.orientation : 1;
        JpegSectionRequest request;
        request.area = [&](QSize size, double jfifX, double jfifY) -> std::optional<QRect> {
            const QPoint dpi = jfifX > 0 && jfifY > 0 ? effectiveDpi(jfifX, jfifY)
                                                      : effectiveDpi(out.meta.dpiX, out.meta.dpiY);
            if (options.equaliseDpi && dpi.x() != dpi.y())
                return std::nullopt;
            const QSize upright = orientation >= 5 ? size.transposed() : size;
            section->photoSize = upright;
            const std::optional<QRect> area =
                section->request->area ? section->request->area(upright) : QRect(QPoint(), upright);
            if (!area)
                return std::nullopt;
            const QRect kept = *area & QRect(QPoint(), upright);
            section->origin = kept.topLeft();
            return kept.isEmpty() ? kept : storedRect(kept, orientation, size);
        };
        request.strip = section->request->strip;
        request.blockMeans = section->request->blockMeans;
        decoded = decodeJpegSection(file, kMaxDecodedImageBytes, request);
        if (decoded.status == JpegDecodeResult::Declined) {
            section->whole = true;
            return out;
        }
        out.means = decoded.means;
    } else {
        const QByteArray bytes = file.readAll();
        if (bytes.size() != file.size()) {
            out.error = msgCannotOpen(name);
            return out;
        }
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        out.meta = readPhotoMetadata(data, bytes.size(), options.adjustOrientation);
        decoded = decodeJpeg(data, bytes.size(), kMaxDecodedImageBytes);
    }
    if (decoded.status == JpegDecodeResult::TooLarge && decoded.width > 0 && decoded.height > 0) {
        out.error = msgTooLarge(name, decoded.width, decoded.height);
        return out;
    }
    if (decoded.status == JpegDecodeResult::Unsupported) {
        out.error = msgUnsupported(name);
        return out;
    }
    if (decoded.status != JpegDecodeResult::Ok) {
        out.error = msgDamaged(name);
        return out;
    }
    out.image = std::move(decoded.image);
    out.dpiX = decoded.dpiX;
    out.dpiY = decoded.dpiY;
    if (out.dpiX <= 0 || out.dpiY <= 0) {
        out.dpiX = out.meta.dpiX;
        out.dpiY = out.meta.dpiY;
    }

    if (options.adjustOrientation && out.meta.orientation != 1) {
        out.image = applyOrientation(std::move(out.image), out.meta.orientation);
        if (out.image.isNull()) {
            out.error = msgTooLarge(name, decoded.width, decoded.height);
            return out;
        }
        if (out.meta.orientation >= 5)
            std::swap(out.dpiX, out.dpiY);
    }
    return out;
}

// Qt's BMP reader fills whatever is missing at the end of an uncompressed
// file and calls that a success; the header tells how long the file must be.
bool bmpPixelDataMissing(const QByteArray &head, qint64 fileSize)
{
    if (head.size() < 34)
        return false;
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    const qint64 offset = qFromLittleEndian<quint32>(h + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(h + 14);
    qint64 width = 0, height = 0, bitsPerPixel = 0;
    if (headerSize == 12) { // OS/2 core header, never compressed
        width = qFromLittleEndian<quint16>(h + 18);
        height = qFromLittleEndian<quint16>(h + 20);
        bitsPerPixel = qFromLittleEndian<quint16>(h + 24);
    } else if (headerSize >= 40) {
        const quint32 compression = qFromLittleEndian<quint32>(h + 30);
        if (compression != 0 && compression != 3 && compression != 6)
            return false; // run-length or embedded data: no fixed length
        width = qFromLittleEndian<qint32>(h + 18);
        height = qAbs(qint64(qFromLittleEndian<qint32>(h + 22))); // negative: top-down
        bitsPerPixel = qFromLittleEndian<quint16>(h + 28);
    } else {
        return false;
    }
    // Only sizes that passed the decoded-size bound get here, so no overflow.
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 64 ||
        !fitsLimit(width, height))
        return false;
    const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
    // The last row's padding is often left out by writers.
    const qint64 needed = offset + stride * (height - 1) + (width * bitsPerPixel + 7) / 8;
    return fileSize < needed;
}

// Qt's default of 128 MB refuses ordinary 50-megapixel photos. Set on every
// load, as it is a process-wide value anyone may change.
void allowLargePhotos() { QImageReader::setAllocationLimit(int(kMaxDecodedImageBytes >> 20)); }

// Qt's GIF reader returns a cut-off file as a whole picture with the rest
// blank. Walks the blocks up to the end of the first image's data, which is
// all Qt shows; false when the file ends before that.
bool gifFirstImageComplete(QFile &file)
{
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    if (!data)
        return true; // cannot tell; leave it to the reader
    qint64 pos = 13;
    const auto skipColourTable = [&](uchar flags) {
        if (flags & 0x80)
            pos += qint64(3) << ((flags & 0x07) + 1);
    };
    // Data sub-blocks up to the zero-length terminator.
    const auto skipSubBlocks = [&] {
        while (pos < size) {
            const uchar length = data[pos++];
            if (length == 0)
                return true;
            pos += length;
        }
        return false;
    };
    bool complete = false;
    if (size >= 13) {
        skipColourTable(data[10]);
        while (pos < size) {
            const uchar introducer = data[pos++];
            if (introducer == 0x21) { // extension: label, then sub-blocks
                ++pos;
                if (!skipSubBlocks())
                    break;
            } else if (introducer == 0x2C) { // image descriptor
                if (pos + 9 > size)
                    break;
                const uchar flags = data[pos + 8];
                pos += 9;
                skipColourTable(flags);
                ++pos; // LZW minimum code size
                complete = skipSubBlocks();
                break;
            } else {
                break; // trailer or garbage before any image
            }
        }
    }
    file.unmap(const_cast<uchar *>(data));
    return complete;
}

// libpng sets aside the memory a chunk declares before reading it, so a few
// hundred bytes declaring a text chunk of half a gigabyte would take that
// much. No chunk of a sound file runs past the file's end.
bool pngChunksFit(QFile &file)
{
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    if (!data)
        return true; // cannot tell; leave it to the reader
    bool fit = true;
    qint64 pos = 8;
    while (pos + 8 <= size) {
        const qint64 length = qFromBigEndian<quint32>(data + pos);
        if (length > 0x7fffffff || pos + 12 + length > size) {
            fit = false;
            break;
        }
        if (memcmp(data + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    file.unmap(const_cast<uchar *>(data));
    return fit;
}

// Reads from the already opened file, never again by name: the name might
// meanwhile stand for something that blocks.
Loaded loadWithQt(QFile &file, const QString &name, const QByteArray &format,
                  const QByteArray &head)
{
    allowLargePhotos();
    Loaded out;
    out.format = QString::fromLatin1(format);
    const qint64 fileSize = file.size();
    file.seek(0);
    QImageReader reader(&file, format);
    reader.setAutoTransform(false);

    // Icons hold several pictures; take the largest.
    if (format == "ico") {
        int best = 0;
        qint64 bestArea = -1;
        for (int i = 0; i < reader.imageCount() && i < 256; ++i) {
            if (!reader.jumpToImage(i))
                break;
            const QSize s = reader.size();
            if (qint64(s.width()) * s.height() > bestArea) {
                bestArea = qint64(s.width()) * s.height();
                best = i;
            }
        }
        reader.jumpToImage(best);
    }

    // Check the declared size before anything is allocated.
    QSize declared = reader.size();
    if (!declared.isValid() && format == "png" && head.size() >= 24 && head.mid(12, 4) == "IHDR")
        declared = QSize(qFromBigEndian<qint32>(head.constData() + 16),
                         qFromBigEndian<qint32>(head.constData() + 20));
    if (declared.isValid() && declared.isEmpty()) {
        out.error = msgDamaged(name); // a picture without pixels
        return out;
    }
    if (declared.isValid()) {
        qint64 bytesPerPixel = 4;
        const QImage::Format f = reader.imageFormat();
        if (f != QImage::Format_Invalid)
            bytesPerPixel = qMax<qint64>(4, QImage::toPixelFormat(f).bitsPerPixel() / 8);
        if (!fitsLimit(declared.width(), declared.height(), bytesPerPixel)) {
            out.error = msgTooLarge(name, declared.width(), declared.height());
            return out;
        }
    }
    if (format == "bmp" && bmpPixelDataMissing(head, fileSize)) {
        out.error = msgDamaged(name);
        return out;
    }
    TiffCheck tiff = TiffCheck::Readable;
    if (format == "tiff") {
        if (const uchar *mapped = file.map(0, fileSize)) {
            tiff = checkTiff(mapped, fileSize);
            file.unmap(const_cast<uchar *>(mapped));
        }
        if (tiff == TiffCheck::Damaged) {
            out.error = msgDamaged(name);
            return out;
        }
    }
    // No camera or scanner makes such sides; a few hundred bytes declaring
    // them would decode to padding for seconds.
    if (declared.isValid() && (declared.width() > kMaxSide || declared.height() > kMaxSide)) {
        out.error = msgTooLarge(name, declared.width(), declared.height());
        return out;
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        switch (reader.error()) {
        case QImageReader::FileNotFoundError:
        case QImageReader::DeviceError:
            out.error = msgCannotOpen(name);
            break;
        case QImageReader::UnsupportedFormatError:
            out.error = msgUnsupported(name);
            break;
        default:
            out.error = tiff == TiffCheck::Unsupported ? msgUnsupported(name) : msgDamaged(name);
            break;
        }
        return out;
    }

    // Qt gives an image without resolution the screen's default; only a value
    // that differs from it came from the file.
    const QImage probe(1, 1, QImage::Format_RGB32);
    if (image.dotsPerMeterX() != probe.dotsPerMeterX() ||
        image.dotsPerMeterY() != probe.dotsPerMeterY()) {
        out.dpiX = image.dotsPerMeterX() * 0.0254;
        out.dpiY = image.dotsPerMeterY() * 0.0254;
    }
    if (const uchar *mapped = file.map(0, fileSize)) {
        out.meta = readPhotoMetadata(mapped, fileSize, false);
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        file.seek(0);
        const QByteArray bytes = ReadableFile::readAtMost(file, kMaxFileBytes).left(kMaxFileBytes);
        out.meta = readPhotoMetadata(reinterpret_cast<const uchar *>(bytes.constData()),
                                     bytes.size(), false);
    }
    if ((out.dpiX <= 0 || out.dpiY <= 0) && out.meta.dpiX > 0) {
        out.dpiX = out.meta.dpiX;
        out.dpiY = out.meta.dpiY;
    }
    out.image = toRgb32(std::move(image));
    if (out.image.isNull())
        out.error = msgTooLarge(name, declared.width(), declared.height());
    return out;
}

Loaded loadMetafile(const QString &path, const QString &name, ImageFileKind kind)
{
    Loaded out;
    out.format = kind == ImageFileKind::Emf ? QStringLiteral("emf") : QStringLiteral("wmf");
    const QString helper = metafileHelperPath();
    const QString missing =
        QStringLiteral("Die Metadatei \"%1\" kann nicht gelesen werden, weil das "
                       "Hilfsprogramm \"portrika-metafile\" fehlt.")
            .arg(name);
    if (!QFileInfo(helper).isExecutable()) {
        out.error = missing;
        return out;
    }

    // The metafile parsers are the least trusted code we run: a separate
    // process with bounded memory and CPU time keeps the program alive.
    QProcess process;
    process.setProgram(helper);
    process.setArguments(
        {kind == ImageFileKind::Emf ? QStringLiteral("--emf") : QStringLiteral("--wmf"),
         QDir::toNativeSeparators(path)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    process.setChildProcessModifier([] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
        const rlimit cpu{20, 25};
        const rlimit core{0, 0};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        setrlimit(RLIMIT_CORE, &core);
    });
#endif
    process.start();
    if (!process.waitForStarted(10000)) {
        out.error = missing;
        return out;
    }
    // Its output is bounded too: a helper gone wrong must not fill our memory.
    QElapsedTimer clock;
    clock.start();
    bool overlong = false;
    while (!process.waitForFinished(100)) {
        if (process.bytesAvailable() > kMaxHelperOutputBytes) {
            overlong = true;
            break;
        }
        if (clock.elapsed() > kHelperTimeoutMs || process.state() == QProcess::NotRunning)
            break;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        out.error = overlong ? msgDamaged(name)
                             : QStringLiteral("Das Lesen der Datei \"%1\" dauerte zu lange und "
                                              "wurde abgebrochen.")
                                   .arg(name);
        return out;
    }
    if (process.bytesAvailable() > kMaxHelperOutputBytes) {
        out.error = msgDamaged(name);
        return out;
    }
    const QByteArray png = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit) {
        out.error = msgDamaged(name); // killed by its limits or crashed on the file
        return out;
    }
    switch (process.exitCode()) {
    case MetafileHelperExit::Ok:
        break;
    case MetafileHelperExit::Unsupported:
        out.error = msgUnsupported(name);
        return out;
    case MetafileHelperExit::TooLarge:
        out.error = msgFileTooLarge(name);
        return out;
    case MetafileHelperExit::Empty:
        out.error = QStringLiteral("Die Datei \"%1\" enthält kein Bild.").arg(name);
        return out;
    default:
        out.error = msgDamaged(name);
        return out;
    }

    allowLargePhotos();
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.isNull()) {
        out.error = msgDamaged(name);
        return out;
    }
    out.dpiX = image.dotsPerMeterX() * 0.0254;
    out.dpiY = image.dotsPerMeterY() * 0.0254;
    out.image = toRgb32(std::move(image));
    return out;
}

} // namespace

ImageFileKind sniffImageKind(const QByteArray &head)
{
    const auto starts = [&](const char *magic, qsizetype length) {
        return head.size() >= length && memcmp(head.constData(), magic, size_t(length)) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return ImageFileKind::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return ImageFileKind::Png;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return ImageFileKind::Gif;
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return ImageFileKind::Tiff;
    if (starts("\0\0\1\0", 4) && head.size() >= 6 && (head[4] | head[5]) != 0)
        return ImageFileKind::Ico; // reserved 0, type 1 (icon), at least one entry
    if (starts("BM", 2) && head.size() >= 14)
        return ImageFileKind::Bmp;
    // EMF: an EMR_HEADER record whose signature at offset 40 reads " EMF".
    if (starts("\1\0\0\0", 4) && head.size() >= 44 && memcmp(head.constData() + 40, " EMF", 4) == 0)
        return ImageFileKind::Emf;
    // WMF: Aldus placeable header, or a plain header (type 1 or 2, 9 words long).
    if (starts("\xD7\xCD\xC6\x9A", 4) || starts("\1\0\x09\0", 4) || starts("\2\0\x09\0", 4))
        return ImageFileKind::Wmf;
    return ImageFileKind::Unknown;
}

QString metafileHelperPath()
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("portrika-metafile.exe");
#else
    const QString program = QStringLiteral("portrika-metafile");
#endif
    return ClientRoutines::ShippedFile("PORTRIKA_METAFILE_HELPER", program);
}

namespace {

// Opens a photo file for reading; false with the German message when it
// cannot be read or is empty.
bool openPhotoFile(QFile &file, const QString &path, const QString &name, QString &error)
{
    if (const ReadableFile::Status opened = ReadableFile::open(file);
        opened != ReadableFile::Status::Ok) {
        error = opened == ReadableFile::Status::NotRegular
                    ? ReadableFile::message(opened, path, name)
                    : msgCannotOpen(name);
        return false;
    }
    if (file.size() == 0) {
        error = msgEmpty(name);
        return false;
    }
    return true;
}

// The decoded picture as the view takes it: one resolution for both axes
// (resampled where they differ and the options ask for it) and the file's
// metadata.
LoadResult finishLoad(Loaded loaded, const QString &name, const ImageLoadOptions &options)
{
    LoadResult result;
    const QPoint dpi = effectiveDpi(loaded.dpiX, loaded.dpiY);
    int roundedX = dpi.x();
    int roundedY = dpi.y();
    QImage image = std::move(loaded.image);
    if (options.equaliseDpi && roundedX != roundedY) {
        // Stretch the axis with the lower resolution, so no detail is lost and
        // the printed size stays the same.
        qint64 width = image.width();
        qint64 height = image.height();
        if (roundedX < roundedY)
            width = std::llround(double(width) * roundedY / roundedX);
        else
            height = std::llround(double(height) * roundedX / roundedY);
        if (!fitsLimit(width, height) || width > INT_MAX || height > INT_MAX) {
            result.error = msgTooLarge(name, width, height);
            return result;
        }
        image =
            image.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) {
            result.error = msgTooLarge(name, width, height);
            return result;
        }
        roundedX = roundedY = qMax(roundedX, roundedY);
    }
    image.setDotsPerMeterX(qRound(roundedX / 0.0254));
    image.setDotsPerMeterY(qRound(roundedY / 0.0254));

    result.image = std::move(image);
    result.params.DpiX = roundedX;
    result.params.DpiY = roundedY;
    result.params.exif = std::move(loaded.meta.exif);
    result.params.iptc = std::move(loaded.meta.iptc);
    result.params.xmp = std::move(loaded.meta.xmp);
    result.params.fileFormat = loaded.format;
    return result;
}

} // namespace

LoadResult loadImageFile(const QString &path, const ImageLoadOptions &options)
{
    LoadResult result;
    const QString name = QFileInfo(path).fileName();

    QFile file(path);
    if (!openPhotoFile(file, path, name, result.error))
        return result;

    const QByteArray head = file.peek(64);
    const ImageFileKind kind = sniffImageKind(head);
    Loaded loaded;
    switch (kind) {
    case ImageFileKind::Jpeg:
        loaded = loadJpeg(file, name, options);
        break;
    case ImageFileKind::Png:
        if (!pngChunksFit(file)) {
            result.error = msgDamaged(name);
            return result;
        }
        loaded = loadWithQt(file, name, "png", head);
        break;
    case ImageFileKind::Gif:
        if (!gifFirstImageComplete(file)) {
            result.error = msgDamaged(name);
            return result;
        }
        loaded = loadWithQt(file, name, "gif", head);
        break;
    case ImageFileKind::Bmp:
        loaded = loadWithQt(file, name, "bmp", head);
        break;
    case ImageFileKind::Ico:
        loaded = loadWithQt(file, name, "ico", head);
        break;
    case ImageFileKind::Tiff:
        loaded = loadWithQt(file, name, "tiff", head);
        break;
    case ImageFileKind::Emf:
    case ImageFileKind::Wmf:
        file.close();
        loaded = loadMetafile(path, name, kind);
        break;
    case ImageFileKind::Unknown:
        result.error = msgUnsupported(name);
        return result;
    }
    if (!loaded.error.isEmpty()) {
        result.error = loaded.error;
        return result;
    }

    return finishLoad(std::move(loaded), name, options);
}

SectionLoadResult loadImageSection(const QString &path, const ImageLoadOptions &options,
                                   const ImageSectionRequest &request)
{
    SectionLoadResult out;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!openPhotoFile(file, path, name, out.loaded.error))
        return out;
    if (sniffImageKind(file.peek(64)) != ImageFileKind::Jpeg) {
        out.whole = true;
        return out;
    }
    SectionState state;
    state.request = &request;
    state.path = path;
    Loaded loaded = loadJpeg(file, name, options, &state);
    if (state.whole) {
        out.whole = true;
        return out;
    }
    if (!loaded.error.isEmpty()) {
        out.loaded.error = loaded.error;
        return out;
    }
    out.means = loaded.means;
    out.loaded = finishLoad(std::move(loaded), name, options);
    out.origin = state.origin;
    out.photoSize = state.photoSize;
    return out;
}
