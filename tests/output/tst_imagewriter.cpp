#include "filesizelimit.h"
#include "output/imagewriter.h"
#include "output/iptcrecords.h"
#include "pdfprobe.h"
#include "platform/portrikaerror.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>

namespace {

// What libpng itself reads from a PNG file: size, the pHYs chunk and the
// first pixel, independent of Qt's reader that the writer may share code with.
struct PngRead
{
    bool ok = false;
    QSize size;
    bool hasPhys = false;
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = -1;
    QRgb firstPixel = 0;
    QString software;
};

PngRead readWithLibpng(const QString &name)
{
    PngRead r;
    FILE *fp = std::fopen(QFile::encodeName(name).constData(), "rb");
    if (!fp)
        return r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return PngRead{};
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    r.size = QSize(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    int unit = 0;
    r.hasPhys = png_get_pHYs(png, info, &r.ppmX, &r.ppmY, &unit) != 0;
    r.unit = unit;
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (qstrcmp(texts[i].key, "Software") == 0)
            r.software = QString::fromLatin1(texts[i].text);
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    r.firstPixel = qRgb(row[0], row[1], row[2]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    r.ok = true;
    return r;
}

// 64 x 40 px: left half red, right half blue, a green bottom row.
QImage fixture(int w = 64, int h = 40)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = y == h - 1  ? qRgb(0, 200, 0)
                      : x < w / 2 ? qRgb(220, 20, 20)
                                  : qRgb(20, 20, 220);
    }
    return img;
}

QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    quint32 s = 12345;
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            line[x] = 0xFF000000u | (s >> 8);
        }
    }
    return img;
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// EXIF of a camera photo: maker, an orientation that was applied on
// loading, and its own software text.
QByteArray cameraExif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Kamerawerk";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.Software"] = "Firmware 1.0";
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(6000);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(4000);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

struct ExivRead
{
    QString software, make, title, keywords, caption;
    long orientation = 0;
    bool hasTitle = false, hasKeywords = false;
};

ExivRead readWithExiv2(const QString &fileName)
{
    ExivRead r;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(fileName.toStdString());
#pragma GCC diagnostic pop
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    auto exifText = [&](const char *key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? QString() : QString::fromStdString(it->toString());
    };
    r.software = exifText("Exif.Image.Software");
    r.make = exifText("Exif.Image.Make");
    const auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    r.orientation = o == exif.end() ? 0 : o->toLong();
    const Exiv2::IptcData &iptc = image->iptcData();
    auto iptcText = [&](const char *key, bool *has) {
        const auto it = iptc.findKey(Exiv2::IptcKey(key));
        if (has)
            *has = it != iptc.end();
        return it == iptc.end() ? QString() : QString::fromLatin1(it->toString().c_str());
    };
    r.title = iptcText("Iptc.Application2.ObjectName", &r.hasTitle);
    r.keywords = iptcText("Iptc.Application2.Keywords", &r.hasKeywords);
    r.caption = iptcText("Iptc.Application2.Caption", nullptr);
    return r;
}

// JFIF APP0 right after SOI: units 1 = dots per inch.
bool jfifDensity(const QByteArray &jpeg, int *x, int *y)
{
    if (jpeg.size() < 20 || quint8(jpeg[2]) != 0xFF || quint8(jpeg[3]) != 0xE0 ||
        jpeg.mid(6, 5) != QByteArray("JFIF\0", 5) || jpeg[13] != 1)
        return false;
    *x = qFromBigEndian<quint16>(jpeg.constData() + 14);
    *y = qFromBigEndian<quint16>(jpeg.constData() + 16);
    return true;
}

// Walks the JP2 boxes to jp2h/res /resd and turns it back into dpi.
bool jp2DisplayDpi(const QByteArray &file, double *dpiX, double *dpiY)
{
    auto findBox = [&](qsizetype from, qsizetype to, const char *type) -> qsizetype {
        for (qsizetype p = from; p + 8 <= to;) {
            const quint32 len = qFromBigEndian<quint32>(file.constData() + p);
            if (len < 8)
                return -1;
            if (file.mid(p + 4, 4) == type)
                return p;
            p += len;
        }
        return -1;
    };
    const qsizetype jp2h = findBox(0, file.size(), "jp2h");
    if (jp2h < 0)
        return false;
    const qsizetype jp2hEnd = jp2h + qFromBigEndian<quint32>(file.constData() + jp2h);
    const qsizetype res = findBox(jp2h + 8, jp2hEnd, "res ");
    if (res < 0)
        return false;
    const qsizetype resd =
        findBox(res + 8, res + qFromBigEndian<quint32>(file.constData() + res), "resd");
    if (resd < 0)
        return false;
    const char *d = file.constData() + resd + 8;
    auto value = [](quint16 n, quint16 den, qint8 e) {
        return double(n) / den * std::pow(10.0, e);
    };
    const double vppm =
        value(qFromBigEndian<quint16>(d), qFromBigEndian<quint16>(d + 2), qint8(d[8]));
    const double hppm =
        value(qFromBigEndian<quint16>(d + 4), qFromBigEndian<quint16>(d + 6), qint8(d[9]));
    *dpiX = hppm * 0.0254;
    *dpiY = vppm * 0.0254;
    return true;
}

QSize decodeJp2Size(const QString &fileName)
{
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(codec, &p);
    opj_stream_t *stream =
        opj_stream_create_default_file_stream(fileName.toLocal8Bit().constData(), OPJ_TRUE);
    opj_image_t *image = nullptr;
    QSize size;
    if (stream && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
        opj_end_decompress(codec, stream) && image->numcomps == 3) {
        size = QSize(int(image->comps[0].w), int(image->comps[0].h));
        // Top-left pixel must still be the red of the fixture (lossless).
        if (image->comps[0].data[0] != 220 || image->comps[2].data[0] != 20)
            size = QSize();
    }
    if (image)
        opj_image_destroy(image);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return size;
}

// The APPn segments of a JPEG file after its JFIF header, each as marker
// byte and payload, in file order; stops at the first other marker.
QList<QByteArray> appSegments(const QByteArray &jpeg)
{
    QList<QByteArray> segments;
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && quint8(jpeg[p]) == 0xFF) {
        const int marker = quint8(jpeg[p + 1]);
        const int length = qFromBigEndian<quint16>(jpeg.constData() + p + 2);
        if (marker < 0xE0 || marker > 0xEF || p + 2 + length > jpeg.size())
            break;
        if (marker != 0xE0) // JFIF, written by the encoder in both cases
            segments << char(marker) + jpeg.mid(p + 4, length - 2);
        p += 2 + length;
    }
    return segments;
}

// Every EXIF and IPTC datum Exiv2 reads from a file, as "key=value" lines.
QStringList metadataLines(const QByteArray &file)
{
    QStringList lines;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(file.constData()), long(file.size()));
#pragma GCC diagnostic pop
    image->readMetadata();
    for (const Exiv2::Exifdatum &d : image->exifData())
        lines << QString::fromStdString(d.key() + "=" + d.toString());
    for (const Exiv2::Iptcdatum &d : image->iptcData())
        lines << QString::fromStdString(d.key() + "=" + d.toString());
    return lines;
}

} // namespace

class TestImageWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolutionTravels_data();
    void resolutionTravels();
    void jpegCarriesSoftwareAndPhotoExif();
    void iptcInEveryMetadataFormat_data();
    void iptcInEveryMetadataFormat();
    void jpegIs444AtQuality();
    void oversizedExifFallsBackToProducer();
    void jpegMarkersAsExiv2WritesThem_data();
    void jpegMarkersAsExiv2WritesThem();
    void formatBySuffix();
    void qtWriterBySuffix();
    void fullDiskKeepsExistingFile_data();
    void fullDiskKeepsExistingFile();
    void readOnlyFileKeepsItsBytes();
    void missingFolderFails();

private:
    QString folder(const QString &name) { return testEnv().path(name); }
};

void TestImageWriter::resolutionTravels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::addColumn<QSize>("size");
    const QList<QPair<ImageFileFormat, QString>> formats = {
        {ImageFileFormat::Jpeg, "jpg"}, {ImageFileFormat::Jpeg2000, "jp2"},
        {ImageFileFormat::Bmp, "bmp"},  {ImageFileFormat::Tiff, "tif"},
        {ImageFileFormat::Pdf, "pdf"},  {ImageFileFormat::Png, "png"}};
    for (const auto &f : formats) {
        QTest::addRow("%s 300 dpi", qPrintable(f.second))
            << int(f.first) << f.second << 300 << 300 << QSize(64, 40);
        QTest::addRow("%s 254x127 dpi", qPrintable(f.second))
            << int(f.first) << f.second << 254 << 127 << QSize(64, 40);
        QTest::addRow("%s 1200 dpi portrait", qPrintable(f.second))
            << int(f.first) << f.second << 1200 << 1200 << QSize(30, 70);
        // Not a whole number of points: 99.106 x 127.341 pt.
        QTest::addRow("%s 255 dpi odd size", qPrintable(f.second))
            << int(f.first) << f.second << 255 << 255 << QSize(351, 451);
    }
}

void TestImageWriter::resolutionTravels()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(QSize, size);
    const QString name = folder(QStringLiteral("res")) + QStringLiteral("/sheet.") + suffix;
    ImageWriteOptions o;
    o.dpiX = dpiX;
    o.dpiY = dpiY;
    o.software = QStringLiteral("Portrika Test");
    o.exif = cameraExif();
    writeImageFile(name, fixture(size.width(), size.height()), ImageFileFormat(format), o);
    const QByteArray bytes = readFile(name);
    QVERIFY(!bytes.isEmpty());

    switch (ImageFileFormat(format)) {
    case ImageFileFormat::Jpeg: {
        int x = 0, y = 0;
        QVERIFY(jfifDensity(bytes, &x, &y));
        QCOMPARE(x, dpiX);
        QCOMPARE(y, dpiY);
        const QImage back(name);
        QCOMPARE(back.size(), size);
        break;
    }
    case ImageFileFormat::Jpeg2000: {
        double x = 0, y = 0;
        QVERIFY(jp2DisplayDpi(bytes, &x, &y));
        QVERIFY(qAbs(x - dpiX) < 0.01);
        QVERIFY(qAbs(y - dpiY) < 0.01);
        QCOMPARE(decodeJp2Size(name), size);
        break;
    }
    case ImageFileFormat::Bmp: {
        const QImage back(name, "BMP");
        QCOMPARE(back.size(), size);
        QCOMPARE(back.dotsPerMeterX(), qRound(dpiX / 0.0254));
        QCOMPARE(back.dotsPerMeterY(), qRound(dpiY / 0.0254));
        QCOMPARE(back.pixel(0, 0), qRgb(220, 20, 20));
        QCOMPARE(back.pixel(0, size.height() - 1), qRgb(0, 200, 0)); // rows not flipped
        break;
    }
    case ImageFileFormat::Tiff: {
        TIFF *tif = TIFFOpen(name.toLocal8Bit().constData(), "r");
        QVERIFY(tif);
        float x = 0, y = 0;
        uint16_t unit = 0;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(size_t(w) * h);
        const bool decoded =
            TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
        TIFFClose(tif);
        QCOMPARE(unit, uint16_t(RESUNIT_INCH));
        QCOMPARE(qRound(x), dpiX);
        QCOMPARE(qRound(y), dpiY);
        QCOMPARE(QSize(int(w), int(h)), size);
        QVERIFY(decoded);
        QCOMPARE(TIFFGetR(raster[0]), 220u);
        break;
    }
    case ImageFileFormat::Pdf: {
        const QRegularExpression box(
            QStringLiteral("/MediaBox \\[\\s*0 0 ([0-9.]+) ([0-9.]+)\\s*\\]"));
        const QRegularExpressionMatch m = box.match(QString::fromLatin1(bytes));
        QVERIFY2(m.hasMatch(), "no MediaBox");
        // The page is the sheet's physical size to 0.01 mm (fractional points).
        const double tolPt = 0.01 * 72 / 25.4;
        const double wPt = size.width() * 72.0 / dpiX;
        const double hPt = size.height() * 72.0 / dpiY;
        QVERIFY(qAbs(m.captured(1).toDouble() - wPt) <= tolPt);
        QVERIFY(qAbs(m.captured(2).toDouble() - hPt) <= tolPt);
        // ... and the image fills it exactly.
        const std::optional<PdfProbe> probe = probePdf(bytes);
        QVERIFY(probe);
        QCOMPARE(probe->images.size(), 1);
        QCOMPARE(probe->imagePixels, QList<QSize>{size});
        const QRectF placed = probe->images.first();
        QVERIFY(qAbs(placed.left()) <= tolPt && qAbs(placed.top()) <= tolPt);
        QVERIFY(qAbs(placed.width() - wPt) <= tolPt && qAbs(placed.height() - hPt) <= tolPt);
        // An independent reader takes the file as valid and sees the same page.
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        if (!pdfinfo.isEmpty()) {
            QProcess info;
            info.start(pdfinfo, {name});
            QVERIFY(info.waitForFinished(60000));
            const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
            QCOMPARE(info.exitCode(), 0);
            QVERIFY2(info.readAllStandardError().isEmpty(), qPrintable(out));
            const QRegularExpression pageSize(
                QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
            const QRegularExpressionMatch ps = pageSize.match(out);
            QVERIFY2(ps.hasMatch(), qPrintable(out));
            QVERIFY(qAbs(ps.captured(1).toDouble() - wPt) <= tolPt);
            QVERIFY(qAbs(ps.captured(2).toDouble() - hPt) <= tolPt);
        }
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                     bytes.count("/Type /Page "),
                 1);
        break;
    }
    case ImageFileFormat::Png: {
        const PngRead r = readWithLibpng(name);
        QVERIFY(r.ok);
        QCOMPARE(r.size, size);
        QVERIFY(r.hasPhys);
        QCOMPARE(r.unit, PNG_RESOLUTION_METER);
        QCOMPARE(qRound(r.ppmX * 0.0254), dpiX);
        QCOMPARE(qRound(r.ppmY * 0.0254), dpiY);
        QCOMPARE(r.firstPixel, qRgb(220, 20, 20));
        QCOMPARE(r.software, o.software);
        break;
    }
    case ImageFileFormat::QtPlugin:
        QFAIL("not in the table");
    }
}

void TestImageWriter::jpegCarriesSoftwareAndPhotoExif()
{
    const QString name = folder(QStringLiteral("exif")) + QStringLiteral("/s.jpg");
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    o.exif = cameraExif();
    writeImageFile(name, fixture(), ImageFileFormat::Jpeg, o);
    const ExivRead r = readWithExiv2(name);
    QCOMPARE(r.software, o.software);
    QCOMPARE(r.make, QStringLiteral("Kamerawerk")); // the photo's EXIF travels on
    QCOMPARE(r.orientation, 1L);                    // pixels are upright already
    int x = 0, y = 0;
    QVERIFY(jfifDensity(readFile(name), &x, &y)); // Exiv2 kept the JFIF header first
    QCOMPARE(x, 300);

    // A photo without EXIF still gets the producer.
    o.exif.clear();
    writeImageFile(name, fixture(), ImageFileFormat::Jpeg, o);
    QCOMPARE(readWithExiv2(name).software, o.software);

    // A damaged EXIF block of the photo does not stop the save.
    o.exif = QByteArray("II*\0\xff\xff\xff\x7f garbage", 17);
    writeImageFile(name, fixture(), ImageFileFormat::Jpeg, o);
    QCOMPARE(readWithExiv2(name).software, o.software);
}

void TestImageWriter::iptcInEveryMetadataFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("jpeg") << int(ImageFileFormat::Jpeg) << "jpg";
    QTest::newRow("tiff") << int(ImageFileFormat::Tiff) << "tif";
    QTest::newRow("jp2") << int(ImageFileFormat::Jpeg2000) << "jp2";
}

void TestImageWriter::iptcInEveryMetadataFormat()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    const QString name = folder(QStringLiteral("iptc")) + QStringLiteral("/k.") + suffix;
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.software = QStringLiteral("Portrika Test");
    o.exif = cameraExif();
    o.iptc =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    writeImageFile(name, fixture(), ImageFileFormat(format), o);
    ExivRead r = readWithExiv2(name);
    QCOMPARE(r.title, QStringLiteral("Max"));
    QCOMPARE(r.keywords, QStringLiteral("Max,Muster,"));
    QCOMPARE(r.software, o.software);

    // Empty title and keywords: the file holds neither record.
    o.iptc = Iptc::withTitleAndKeywords({}, QString(), QString());
    writeImageFile(name, fixture(), ImageFileFormat(format), o);
    r = readWithExiv2(name);
    QVERIFY(!r.hasTitle);
    QVERIFY(!r.hasKeywords);
}

void TestImageWriter::jpegIs444AtQuality()
{
    QString why;
    const std::optional<QByteArray> jpeg = encodeJpeg(fixture(), 90, 300, 300, &why);
    QVERIFY2(jpeg, qPrintable(why));
    // SOF0: FF C0, length, precision, height, width, components, then per
    // component id and sampling byte (0x11 = 1x1).
    const qsizetype sof = jpeg->indexOf(QByteArray("\xFF\xC0", 2));
    QVERIFY(sof > 0);
    const char *d = jpeg->constData() + sof + 4;
    QCOMPARE(int(quint8(d[5])), 3);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(int(quint8(d[6 + c * 3 + 1])), 0x11);
    // Quality 90 scales the standard luminance table's first entry 16 to 3.
    const qsizetype dqt = jpeg->indexOf(QByteArray("\xFF\xDB", 2));
    QCOMPARE(int(quint8(jpeg->at(dqt + 5))), 3);
}

void TestImageWriter::oversizedExifFallsBackToProducer()
{
    // More EXIF than one JPEG segment holds: the producer and resolution still go in.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Kamerawerk";
    exif["Exif.Photo.UserComment"] = std::string(70000, 'x');
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.software = QStringLiteral("Portrika Test");
    o.exif = QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    const QString name = folder(QStringLiteral("bigexif")) + QStringLiteral("/s.jpg");
    writeImageFile(name, fixture(), ImageFileFormat::Jpeg, o);
    const ExivRead r = readWithExiv2(name);
    QCOMPARE(r.software, o.software);
    QCOMPARE(QImage(name).size(), QSize(64, 40));
}

void TestImageWriter::jpegMarkersAsExiv2WritesThem_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<QByteArray>("iptc");

    const QByteArray title =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    QTest::newRow("camera exif, title and keywords") << cameraExif() << title;
    QTest::newRow("no exif, no iptc") << QByteArray() << QByteArray();
    QTest::newRow("damaged exif") << QByteArray("II*\0\xff\xff\xff\x7f garbage", 17) << title;

    Exiv2::ExifData big;
    big["Exif.Image.Make"] = "Kamerawerk";
    big["Exif.Photo.UserComment"] = std::string(70000, 'x');
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, big);
    QTest::newRow("exif beyond one segment")
        << QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size())) << title;

    // More IPTC than one APP13 segment holds: Exiv2 splits the resource block.
    QList<Iptc::Record> many;
    for (int i = 0; i < 5; ++i)
        many.append(Iptc::Record{Iptc::kApplicationRecord, Iptc::kKeywords,
                                 QByteArray(30000, char('a' + i))});
    QTest::newRow("iptc beyond one segment") << cameraExif() << Iptc::buildRecords(many, true);
}

void TestImageWriter::jpegMarkersAsExiv2WritesThem()
{
    QFETCH(QByteArray, exif);
    QFETCH(QByteArray, iptc);
    ImageWriteOptions o;
    o.dpiX = 300;
    o.dpiY = 301;
    o.software = QStringLiteral("Portrika Test");
    o.exif = exif;
    o.iptc = iptc;
    const QImage image = fixture(77, 51);

    // What Exiv2 makes of the encoded file when it rewrites it.
    QString why;
    std::optional<QByteArray> rewritten = encodeJpeg(image, 90, o.dpiX, o.dpiY, &why);
    QVERIFY2(rewritten, qPrintable(why));
    ExivWriter::Metadata meta;
    meta.exif = exif;
    meta.iptc = iptc;
    meta.software = o.software;
    meta.dpiX = o.dpiX;
    meta.dpiY = o.dpiY;
    meta.width = image.width();
    meta.height = image.height();
    QVERIFY2(ExivWriter::embed(&*rewritten, meta, &why), qPrintable(why));

    const QString name = folder(QStringLiteral("markers")) + QStringLiteral("/m.jpg");
    writeImageFile(name, image, ImageFileFormat::Jpeg, o);
    const QByteArray written = readFile(name);

    const QList<QByteArray> want = appSegments(*rewritten);
    QVERIFY(!want.isEmpty());
    QCOMPARE(appSegments(written), want);
    QCOMPARE(metadataLines(written), metadataLines(*rewritten));
    int x = 0, y = 0;
    QVERIFY(jfifDensity(written, &x, &y));
    QCOMPARE(y, 301);
    QCOMPARE(QImage(name).convertToFormat(QImage::Format_RGB32),
             QImage::fromData(*rewritten).convertToFormat(QImage::Format_RGB32));
}

void TestImageWriter::formatBySuffix()
{
    QCOMPARE(formatForSuffix("JPG"), ImageFileFormat::Jpeg);
    QCOMPARE(formatForSuffix("jpeg"), ImageFileFormat::Jpeg);
    QCOMPARE(formatForSuffix("jp2"), ImageFileFormat::Jpeg2000);
    QCOMPARE(formatForSuffix("tif"), ImageFileFormat::Tiff);
    QCOMPARE(formatForSuffix("pdf"), ImageFileFormat::Pdf);
    QCOMPARE(formatForSuffix("bmp"), ImageFileFormat::Bmp);
    QCOMPARE(formatForSuffix("PNG"), ImageFileFormat::Png);
    QCOMPARE(formatForSuffix("ppm"), ImageFileFormat::QtPlugin); // one of Qt's own writers
    QVERIFY(!formatForSuffix("gif"));                            // Qt reads GIF, writes none
    QVERIFY(!formatForSuffix("exe"));
    QVERIFY(!formatForSuffix(""));
    QCOMPARE(formatForReader("tiff"), ImageFileFormat::Tiff);
    QCOMPARE(formatForReader("png"), ImageFileFormat::Png);
    // GIF keeps no resolution, so a GIF-born sheet goes out as PNG.
    QCOMPARE(formatForReader("gif"), ImageFileFormat::Png);
    QVERIFY(!formatForReader("svg"));
}

void TestImageWriter::qtWriterBySuffix()
{
    const QString name = folder(QStringLiteral("qt")) + QStringLiteral("/sheet.ppm");
    writeImageFile(name, fixture(), ImageFileFormat::QtPlugin, ImageWriteOptions{});
    QVERIFY(readFile(name).startsWith("P6"));
    const QImage back(name, "PPM");
    QCOMPARE(back.size(), QSize(64, 40));
    QCOMPARE(back.pixel(0, 0), qRgb(220, 20, 20));
}

void TestImageWriter::fullDiskKeepsExistingFile_data()
{
    QTest::addColumn<int>("side");  // px of a noise picture
    QTest::addColumn<int>("limit"); // bytes the "disk" takes
    QTest::newRow("large file") << 300 << 4096;
    // Fits the write buffer: only the flush before the rename can notice.
    QTest::newRow("small file") << 40 << 1024;
}

void TestImageWriter::fullDiskKeepsExistingFile()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    QFETCH(int, side);
    QFETCH(int, limit);
    const QString dir = folder(QStringLiteral("full") + QString::number(side));
    const QString name = dir + QStringLiteral("/sheet.jpg");
    const QByteArray old("old sheet bytes");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // A file-size limit stands in for a full disk: writes past it fail.
    auto full = std::make_unique<FileSizeLimit>(limit);
    QVERIFY(full->active());
    ImageWriteOptions o;
    o.software = QStringLiteral("Portrika Test");
    bool threw = false;
    QString message;
    try {
        writeImageFile(name, noise(side, side), ImageFileFormat::Jpeg, o);
    } catch (const PortrikaError &e) {
        threw = true;
        message = e.message();
    }
    full.reset();
    QVERIFY(threw);
    QVERIFY2(message.startsWith(QStringLiteral("Das Bild konnte nicht unter")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("nicht genügend Platz")) ||
                 message.contains(QStringLiteral("nicht geschrieben werden")),
             qPrintable(message));
    QCOMPARE(readFile(name), old);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("sheet.jpg")});
}

void TestImageWriter::readOnlyFileKeepsItsBytes()
{
    const QString dir = folder(QStringLiteral("readonly"));
    const QString name = dir + QStringLiteral("/sheet.tif");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("locked");
    }
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    ImageWriteOptions o;
    QVERIFY_THROWS_EXCEPTION(PortrikaError,
                             writeImageFile(name, fixture(), ImageFileFormat::Tiff, o));
    QCOMPARE(readFile(name), QByteArray("locked"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("sheet.tif")});
}

void TestImageWriter::missingFolderFails()
{
    ImageWriteOptions o;
    const QString name = folder(QStringLiteral("gone")) + QStringLiteral("/nope/sheet.bmp");
    QVERIFY_THROWS_EXCEPTION(PortrikaError,
                             writeImageFile(name, fixture(), ImageFileFormat::Bmp, o));
    QVERIFY(!QFile::exists(name));
}

PORTRIKA_TEST_MAIN(TestImageWriter)
#include "tst_imagewriter.moc"
