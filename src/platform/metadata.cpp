#include "platform/metadata.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <exception>
#include <limits>
#include <mutex>

namespace {

double rationalValue(const Exiv2::Exifdatum &datum)
{
    if (datum.count() < 1)
        return 0;
    const Exiv2::Rational r = datum.toRational(0);
    if (r.second <= 0 || r.first <= 0)
        return 0;
    return double(r.first) / r.second;
}

void readResolution(Exiv2::ExifData &exif, PhotoMetadata &meta)
{
    const auto xRes = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto yRes = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (xRes == exif.end() || yRes == exif.end())
        return;
    double perInch = 1; // unit 2 (inch) is the default
    const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (unit != exif.end() && unit->count() > 0) {
        const long u = unit->toLong(0);
        if (u == 3)
            perInch = 2.54;
        else if (u != 2)
            return; // no absolute unit
    }
    meta.dpiX = rationalValue(*xRes) * perInch;
    meta.dpiY = rationalValue(*yRes) * perInch;
    if (meta.dpiX <= 0 || meta.dpiY <= 0 || meta.dpiX > 100000 || meta.dpiY > 100000)
        meta.dpiX = meta.dpiY = 0;
}

void readFrom(Exiv2::Image &image, PhotoMetadata &meta, bool uprightExif)
{
    image.readMetadata();

    Exiv2::ExifData &exif = image.exifData();
    if (!exif.empty()) {
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end() && orientation->count() > 0) {
            const long o = orientation->toLong(0);
            if (o >= 1 && o <= 8)
                meta.orientation = int(o);
            if (uprightExif && o != 1)
                orientation->setValue("1");
        }
        readResolution(exif, meta);
        Exiv2::ByteOrder order = image.byteOrder();
        if (order == Exiv2::invalidByteOrder)
            order = Exiv2::littleEndian;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        meta.exif = QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    }

    if (!image.iptcData().empty()) {
        const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(image.iptcData());
        meta.iptc = QByteArray(reinterpret_cast<const char *>(buf.pData_), buf.size_);
    }

    const std::string &packet = image.xmpPacket();
    meta.xmp = QByteArray(packet.data(), qsizetype(packet.size()));
}

template <typename Open> PhotoMetadata readGuarded(Open open, bool uprightExif)
{
    prepareExiv2();
    PhotoMetadata meta;
    try {
        auto image = open();
        if (image.get())
            readFrom(*image, meta, uprightExif);
    } catch (const std::exception &) {
        // Broken or hostile metadata: the pixels still load.
        meta = PhotoMetadata();
    } catch (...) {
        meta = PhotoMetadata();
    }
    return meta;
}

} // namespace

PhotoMetadata readPhotoMetadata(const uchar *data, qsizetype size, bool uprightExif)
{
    if (size <= 0 || size > std::numeric_limits<long>::max())
        return {};
    return readGuarded([&] { return Exiv2::ImageFactory::open(data, static_cast<long>(size)); },
                       uprightExif);
}

PhotoMetadata readPhotoMetadata(const QString &path, bool uprightExif)
{
    const std::string name = QFile::encodeName(path).toStdString();
    return readGuarded([&] { return Exiv2::ImageFactory::open(name); }, uprightExif);
}

void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}
