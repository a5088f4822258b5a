#include "exivwriter.h"

#include "iptcrecords.h"
#include "platform/metadata.h"

#include <QSet>

// Exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <exception>
#include <limits>
#include <mutex>

namespace ExivWriter {

namespace {

// Tags of IFD0 that describe how the original file stored its pixels; they
// are wrong for the saved picture and must not reach a TIFF writer.
bool isLayoutTag(uint16_t tag)
{
    static const QSet<uint16_t> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0122, 0x0123, 0x0124, 0x0125,
        0x013d, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015b, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211,
        0x0212, 0x0213, 0x0214, 0x02bc, 0x83bb, 0x8773, 0x8769, 0x8825, 0xa005};
    return tags.contains(tag);
}

void decodeExif(Exiv2::ExifData &exif, const QByteArray &blob)
{
    if (blob.isEmpty() || blob.size() > std::numeric_limits<uint32_t>::max())
        return;
    try {
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(blob.constData()),
                                  uint32_t(blob.size()));
    } catch (...) {
        // A damaged EXIF block of the photo is dropped, not the save.
        exif.clear();
    }
}

void prepareExif(Exiv2::ExifData &exif, const Metadata &meta)
{
    Exiv2::ExifThumb(exif).erase(); // showed the whole photo, not the sheet
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        const bool drop = group == "Thumbnail" || group.rfind("SubImage", 0) == 0 ||
                          group.rfind("Image2", 0) == 0 || group.rfind("Image3", 0) == 0 ||
                          (group == "Image" && isLayoutTag(it->tag()));
        it = drop ? exif.erase(it) : std::next(it);
    }
    exif["Exif.Image.Software"] = meta.software.toStdString();
    // The pixels are upright; a reader must not turn them again.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.XResolution"] = Exiv2::URational(uint32_t(meta.dpiX), 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(uint32_t(meta.dpiY), 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2); // inch
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end() ||
        exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(meta.width);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(meta.height);
    }
}

void minimalExif(Exiv2::ExifData &exif, const Metadata &meta)
{
    exif.clear();
    prepareExif(exif, meta);
}

QByteArray readAll(Exiv2::BasicIo &io)
{
    if (io.open() != 0)
        throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, io.path(), "");
    Exiv2::IoCloser closer(io);
    const long size = io.size();
    QByteArray out(size, Qt::Uninitialized);
    io.seek(0, Exiv2::BasicIo::beg);
    if (io.read(reinterpret_cast<Exiv2::byte *>(out.data()), size) != size)
        throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    return out;
}

QByteArray write(const QByteArray &file, const Exiv2::ExifData &exif, const Exiv2::IptcData &iptc)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(file.constData()), long(file.size()));
    if (!image.get())
        throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->writeMetadata();
    return readAll(image->io());
}

Exiv2::IptcData iptcOf(const Metadata &meta)
{
    Exiv2::IptcData iptc;
    const QByteArray iim = Iptc::buildRecords(Iptc::parseRecords(meta.iptc), true);
    if (!iim.isEmpty()) {
        if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte *>(iim.constData()),
                                      uint32_t(iim.size())) != 0)
            iptc.clear();
    }
    return iptc;
}

QString failureText(const QString &reason)
{
    return QStringLiteral("Die Metadaten konnten nicht geschrieben werden (%1).").arg(reason);
}

// What fits into one APP1 segment besides its length field and "Exif\0\0".
constexpr size_t kMaxExifBlock = 0xffff - 8;

Exiv2::Blob exifBlock(const Exiv2::ExifData &exif)
{
    Exiv2::Blob blob;
    // A file without EXIF gets the byte order Exiv2 gives such a file.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    if (blob.size() > kMaxExifBlock)
        throw Exiv2::Error(Exiv2::kerTooLargeJpegSegment, "Exif");
    return blob;
}

} // namespace

std::optional<QList<JpegSegment>> jpegSegments(const Metadata &meta, QString *error)
{
    prepareExiv2();
    QString reason;
    try {
        const Exiv2::IptcData iptc = iptcOf(meta);
        Exiv2::ExifData exif;
        decodeExif(exif, meta.exif);
        prepareExif(exif, meta);
        Exiv2::Blob blob;
        try {
            blob = exifBlock(exif);
        } catch (const Exiv2::AnyError &) {
            // The photo's own EXIF does not fit into a JPEG segment; the
            // producer and the resolution must still go in.
            Exiv2::ExifData small;
            minimalExif(small, meta);
            blob = exifBlock(small);
        }
        QList<JpegSegment> segments;
        QByteArray app1("Exif\0\0", 6);
        app1.append(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        segments.append(JpegSegment{0xE1, app1});

        if (iptc.count() > 0) {
            const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
            // Chunks as Exiv2 writes them: at most 0xffff - 16 bytes each,
            // and a chunk never ends on a resource boundary.
            constexpr long kMaxChunk = 0xffff - 16;
            const Exiv2::byte *start = irb.pData_;
            const Exiv2::byte *end = start + irb.size_;
            while (start < end) {
                long chunk = long(end - start);
                if (chunk > kMaxChunk) {
                    chunk = kMaxChunk;
                    if (Exiv2::Photoshop::valid(irb.pData_, long(start - irb.pData_) + chunk))
                        chunk -= 8;
                }
                QByteArray app13(Exiv2::Photoshop::ps3Id_, 14);
                app13.append(reinterpret_cast<const char *>(start), qsizetype(chunk));
                segments.append(JpegSegment{0xED, app13});
                start += chunk;
            }
        }
        return segments;
    } catch (const Exiv2::AnyError &e) {
        reason = QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    if (error)
        *error = failureText(reason);
    return std::nullopt;
}

bool embed(QByteArray *file, const Metadata &meta, QString *error)
{
    prepareExiv2();
    if (file->size() > std::numeric_limits<long>::max() / 2) {
        if (error)
            *error = QStringLiteral("Das Bild ist zu groß für die Metadaten.");
        return false;
    }
    QString reason;
    try {
        const Exiv2::IptcData iptc = iptcOf(meta);
        Exiv2::ExifData exif;
        decodeExif(exif, meta.exif);
        prepareExif(exif, meta);
        try {
            *file = write(*file, exif, iptc);
            return true;
        } catch (const Exiv2::AnyError &) {
            // The photo's own EXIF may not fit (JPEG segments end at 64 KB);
            // the producer and the resolution must still go in.
            Exiv2::ExifData small;
            minimalExif(small, meta);
            *file = write(*file, small, iptc);
            return true;
        }
    } catch (const Exiv2::AnyError &e) {
        reason = QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    if (error)
        *error = failureText(reason);
    return false;
}

QByteArray srgbExifBlock()
{
    prepareExiv2();
    try {
        Exiv2::ExifData exif;
        exif["Exif.Photo.ColorSpace"] = uint16_t(1); // sRGB
        const Exiv2::Blob blob = exifBlock(exif);
        return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    // Without the tag the file still holds sRGB pixels, which readers assume.
    return QByteArray();
}

} // namespace ExivWriter

#pragma GCC diagnostic pop
