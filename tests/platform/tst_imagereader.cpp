/*
 * Checks loadImageFile and loadImageSection against image files that are built in code and written
 * to a scratch directory. The helpers in the anonymous namespace produce encoded pictures,
 * hand-made headers and deliberately cut or falsified files; the test slots write them out, load
 * them and compare pixels, size, resolution, metadata and the exact German error text. Most slots
 * are paired with a _data slot that fills a table, and Qt Test runs the slot once per row. The
 * fixtures share one directory and some file names recur, so a test writes its own file before it
 * loads it. The metafile helper is swapped through a process-wide environment variable, which has
 * to be put back before a check can end the test early.
 */
#include "fifo.h"
#include "platform/imagereader.h"
#include "testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <jpeglib.h>
#include <tiffio.h>

namespace {

// Gives back the full path, so a call can be nested straight inside loadImageFile. Truncate lets
// rows of one test reuse a name without leftovers of a longer earlier file. A short write counts
// as failure too and ends the process, because a half-written fixture would look like a
// broken-file case.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = testEnv().path(QStringLiteral("img")) + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    // The QFile goes out of scope here, which flushes and closes it before the caller opens the
    // path.
    return path;
}

// Encodes in memory, so that a test can cut or patch the bytes before they reach the disk. The
// format comes from the argument alone, whatever file name is chosen later. The resolution set on
// the image goes into the file, so setDpi has to be called before this.
QByteArray encode(const QImage &image, const char *format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot encode fixture");
    return bytes;
}

// Stored picture: red top-left quadrant, blue elsewhere.
QImage markedImage(int width, int height)
{
    // For 40 × 20 the red part covers x 0 to 19 and y 0 to 9. A single odd quadrant makes all
    // eight orientations distinguishable, which a half-and-half picture would not.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, Qt::red);
    return image;
}

// Noise that JPEG cannot squeeze into a few bytes, so truncation cuts pixel data.
QImage noisyImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on each call, so a failure can be repeated and two
    // pictures of equal size are identical.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The shift takes the upper 24 bits of the generator, as the low bits of such a
            // sequence repeat after few steps; the top byte stays opaque.
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

void setDpi(QImage &image, double dpiX, double dpiY)
{
    image.setDotsPerMeterX(qRound(dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(dpiY / 0.0254));
}

// An EXIF block (TIFF header onwards) holding only the orientation.
QByteArray exifWithOrientation(int orientation)
{
    // Little-endian header whose last four bytes say that the first directory starts at byte 8,
    // directly behind it. The explicit lengths here and below are needed because the literals
    // contain zero bytes, at which a plain QByteArray constructor would stop.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                   // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // 0x0112 SHORT, count 1
    // The value field is four bytes wide and a little-endian SHORT sits at its start, so the
    // orientation goes first and three zero bytes fill it up. With the link that follows, the
    // block comes to 26 bytes.
    tiff += char(orientation);
    tiff += QByteArray(3, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    return tiff;
}

// Puts an APP1 "Exif" segment right after the SOI marker.
QByteArray insertExif(const QByteArray &jpeg, const QByteArray &tiff)
{
    // The six-byte identifier belongs to the JPEG segment, not to the TIFF data, so offsets inside
    // the block count from behind it.
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The big-endian length counts its own two bytes but not the marker. For the 26-byte block of
    // exifWithOrientation the payload is 32 bytes, so the field holds 34, that is 0x00 0x22. The
    // payload must stay below 65534 bytes to fit.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    segment += payload;
    // The first two bytes are taken to be SOI without a check, so the input has to be a complete
    // JPEG as encode delivers it.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The CRC-32 that PNG uses, computed bit by bit without a table. 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in just when a one is shifted
// out. The start value and the final inversion are part of the definition.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds length, type, data and checksum. The type must supply four characters. An empty chunk
// comes to 12 bytes, the figure withHugeTextChunk counts back from the end of a file.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    // The checksum covers type and data but not the length, so the two are joined before crc32
    // sees them.
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + crc;
}

// A PNG header that declares width × height RGB pixels and holds none.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // Starting from zeros leaves the three trailing bytes, which are not set below, at their
    // defaults. Both checksums in the result are correct, so a reader has to judge the file by its
    // declared size and the absent pixel data.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IEND", {});
}

// Rewrites the frame size in the SOF0 header of a baseline JPEG.
QByteArray jpegDeclaring(QByteArray jpeg, quint16 width, quint16 height)
{
    // The header is found by its marker, which suits the baseline files of encode; a progressive
    // file carries another marker and ends in the qFatal below. The array is a by-value parameter,
    // so the caller's picture stays as it was and can be used for further rows.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        qFatal("no SOF0");
    // Height precedes width in this header. Counted from the marker, they follow two marker bytes,
    // two length bytes and one precision byte, hence offsets 5 and 7. The compressed data is left
    // alone and so no longer matches the declared size.
    qToBigEndian<quint16>(height, jpeg.data() + sof + 5);
    qToBigEndian<quint16>(width, jpeg.data() + sof + 7);
    return jpeg;
}

// 8 × 6 GIF made by hand (Qt writes none): palette red, blue; top-left quadrant red.
QByteArray tinyGif()
{
    return QByteArray::fromBase64(
        "R0lGODdhCAAGAIEAAP8AAAAA/wAAAAAAACwAAAAACAAGAAACHAQIMGFCgAATJgQIMGHC"
        "hAkTJkyYMGHChAkTJgUAOw==");
}

// A few hundred bytes whose last chunk declares 512 MB of text.
QByteArray withHugeTextChunk(QByteArray png)
{
    // The closing IEND chunk is 12 bytes long, so the insertion lands right before it. The length
    // field reads 0x20000025 = 536 870 949 bytes while a mere nine bytes of text data follow, and
    // the chunk has no checksum of its own.
    png.insert(png.size() - 12, QByteArray("\x20\x00\x00\x25tEXtComment\0x", 17));
    return png;
}

// Placeable WMF, 1000 × 500 units at 1000 per inch: a red square over the left half.
QByteArray tinyWmf()
{
    QByteArray records;
    // Low byte first, since WMF is little-endian; dword builds on this and writes the low word
    // first.
    const auto word = [](QByteArray &b, quint16 v) {
        b += char(v & 0xff);
        b += char(v >> 8);
    };
    const auto dword = [&](QByteArray &b, quint32 v) {
        word(b, quint16(v & 0xffff));
        word(b, quint16(v >> 16));
    };
    const auto record = [&](quint16 function, std::initializer_list<quint16> params) {
        // A record's size is counted in 16-bit words and includes the size field (two words) and
        // the function number (one). Rectangle with four parameters therefore says 7.
        dword(records, quint32(3 + params.size()));
        word(records, function);
        for (quint16 p : params)
            word(records, p);
    };
    record(0x020B, {0, 0});                 // SetWindowOrg
    // Parameters are stored in reverse of the drawing call, so the height of 500 comes before the
    // width of 1000.
    record(0x020C, {500, 1000});            // SetWindowExt
    record(0x02FC, {0, 0x00FF, 0x0000, 0}); // CreateBrushIndirect: solid red
    record(0x012D, {0});                    // SelectObject
    record(0x041B, {500, 500, 0, 0});       // Rectangle bottom, right, top, left
    record(0x0000, {});                     // EOF

    QByteArray header;
    word(header, 1);
    word(header, 9);
    word(header, 0x0300);
    // The file size is also given in words and covers this 18-byte header plus the records,
    // without the placeable part. The records hold 5 + 5 + 7 + 4 + 7 + 3 = 31 words or 62 bytes,
    // so the field says (18 + 62) / 2 = 40.
    dword(header, quint32((18 + records.size()) / 2));
    word(header, 1);
    // The largest record, in words: the brush and the rectangle both take 7. A longer record added
    // above would have to raise this.
    dword(header, 7);
    word(header, 0);

    QByteArray placeable;
    dword(placeable, 0x9AC6CDD7);
    for (quint16 v : {0, 0, 0, 1000, 500, 1000})
        word(placeable, v);
    dword(placeable, 0);
    quint16 checksum = 0;
    // The checksum is the XOR of the ten words written so far, so it has to be computed after all
    // other fields. Together with it the placeable header is 22 bytes, the number sniff_data skips
    // to get at a plain WMF.
    for (int i = 0; i < 20; i += 2)
        checksum ^= qFromLittleEndian<quint16>(placeable.constData() + i);
    word(placeable, checksum);
    return placeable + header + records;
}

// An EMF on a 96 dpi reference device whose header claims bounds of
// (0, 0)-(right, bottom) device pixels (inclusive) and a frame of frameW ×
// frameH (0.01 mm), drawing a red rectangle over `red` (device pixels) when
// it is not empty.
QByteArray emfDrawing(qint32 right, qint32 bottom, qint32 frameW, qint32 frameH, QRect red,
                      bool damaged = false)
{
    QByteArray body;
    // An EMF record is its type, its size in bytes including these two fields, and its data. Six
    // values thus go with a size of 24 and three with 12, which has to be kept in step when a
    // record is changed.
    const auto dwords = [&body](std::initializer_list<qint32> values) {
        for (qint32 v : values) {
            QByteArray b(4, '\0');
            qToLittleEndian<qint32>(v, b.data());
            body += b;
        }
    };
    // The brush is also written for a damaged file, so the reader meets sound records before the
    // broken one.
    if (!red.isEmpty() || damaged) {
        dwords({39, 24, 1, 0, 0x000000FF, 0}); // CreateBrushIndirect: solid red
        dwords({37, 12, 1});                   // SelectObject
    }
    // damaged takes precedence over the rectangle. The record is 16 bytes long in the file but
    // claims 0x7fffff00, so a reader that trusts the size would step far outside the data.
    if (damaged)
        dwords({43, 0x7fffff00, 0, 0}); // a record claiming 2 GB
    else if (!red.isEmpty())
        dwords({43, 24, red.left(), red.top(), red.right(), red.bottom()}); // Rectangle
    dwords({14, 20, 0, 16, 20});                                            // EOF

    // The body was built first because the header states the size of the whole file.
    QByteArray head;
    const auto put = [&head](qint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<qint32>(v, b.data());
        head += b;
    };
    // The header is 22 values of four bytes, 14 here, one below and seven in the last loop, which
    // makes the 88 that its own size field and the total size use. The signature is the eleventh
    // value, at byte 40, so a sniffer needs at least 44 bytes to see it.
    for (qint32 v : {1, 88, 0, 0, right, bottom, 0, 0, frameW, frameH, 0x464D4520, 0x10000,
                     qint32(88 + body.size()), 5})
        put(v);
    put(2); // handles (16 bit) + reserved
    // The last four values are the reference device in pixels and in millimetres: 1024 / 271 ×
    // 25.4 = 95.98 dpi across and 768 / 203 × 25.4 = 96.09 down. Neither is exactly 96, which is
    // why the tests accept a difference of one.
    for (qint32 v : {0, 0, 0, 1024, 768, 271, 203})
        put(v);
    return head + body;
}

// EMF 100 × 50 device pixels on a 96 dpi reference: a red square at the left.
QByteArray tinyEmf(bool damaged = false)
{
    // Bounds are inclusive, so 99 and 49 mean 100 × 50 pixels. The frame matches them: 100 pixels
    // at 96 dpi are 26.46 mm, or about 2645 hundredths.
    return emfDrawing(99, 49, 2645, 1322, QRect(0, 0, 50, 50), damaged);
}

// A CMYK JPEG as Adobe programs write it (inverted values, Adobe marker):
// the left half red ink, the right half blue ink.
QByteArray cmykJpeg(int width, int height)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The standard error manager ends the process on a fatal error, which suits a fixture and
    // needs no setjmp.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults are derived from the input colour space, so that has to be set beforehand. For
    // CMYK input they also switch on the marker segment this variant is about.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    QByteArray row(width * 4, '\0');
    for (int x = 0; x < width; ++x) {
        const bool red = x < width / 2;
        // Stored inverted, 255 means no ink and 0 full ink. Red is full magenta and yellow, giving
        // 255, 0, 0, 255; blue is full cyan and magenta, giving 0, 0, 255, 255. A loader that
        // missed the inversion would show quite different colours.
        const uchar px[4] = {uchar(red ? 255 : 0), 0, uchar(red ? 0 : 255), 255};
        memcpy(row.data() + x * 4, px, 4);
    }
    // One row serves for the whole picture because it varies just from left to right. The library
    // advances next_scanline with each call.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The size is final after jpeg_finish_compress. Destroying the compressor does not release the
    // memory destination, so the bytes are copied here and the malloc'ed buffer is freed
    // afterwards.
    const QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// A grey TIFF written by libtiff with the given sample layout; every sample
// is zero, so deflate packs even a huge picture into a few hundred bytes.
QByteArray tiffWith(quint32 width, quint32 height, int bitsPerSample, int sampleFormat,
                    int compression = COMPRESSION_ADOBE_DEFLATE)
{
    // libtiff writes to a named file, so the picture takes a detour over the disk and is removed
    // again at the end. Each call uses the same name, so calls must not overlap.
    const QString path = testEnv().path(QStringLiteral("img")) + QStringLiteral("/made.tif");
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        qFatal("cannot write TIFF fixture");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Putting all rows into one strip gives the compressor the whole picture as one run of zeros.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    // Bytes per row, so width × bitsPerSample has to be a multiple of 8: 8 pixels of 32 bits need
    // 32 bytes.
    QByteArray row(qsizetype(width) * bitsPerSample / 8, '\0');
    for (quint32 y = 0; y < height; ++y) {
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            qFatal("cannot write TIFF row");
    }
    // Closing writes out the last strip and the directory; reading the file before this would
    // yield an incomplete TIFF.
    TIFFClose(tif);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read TIFF fixture");
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return bytes;
}

// A 190-byte kind of TIFF: its header declares 1 × 1 000 000 grey pixels in
// one strip that lies almost wholly beyond the end of the file.
QByteArray tiffWithStripBeyondEnd()
{
    QByteArray t("II*\0\x08\0\0\0", 8);
    // One 12-byte directory entry: tag, type, a count of 1, and the value in place. Type 3 is a
    // 16-bit value and fills the first half of the four-byte field, the rest staying zero; type 4
    // uses all of it. The calls below follow ascending tag order, as TIFF demands.
    const auto entry = [&t](quint16 tag, quint16 type, quint32 value) {
        QByteArray e(12, '\0');
        qToLittleEndian<quint16>(tag, e.data());
        qToLittleEndian<quint16>(type, e.data() + 2);
        qToLittleEndian<quint32>(1, e.data() + 4);
        if (type == 3)
            qToLittleEndian<quint16>(quint16(value), e.data() + 8);
        else
            qToLittleEndian<quint32>(value, e.data() + 8);
        t += e;
    };
    t += QByteArray("\x08\0", 2);
    entry(256, 4, 1);       // width
    entry(257, 4, 1000000); // height
    entry(258, 3, 8);       // bits per sample
    entry(259, 3, 1);       // no compression
    entry(262, 3, 1);       // black is zero
    entry(273, 4, 122);     // strip offset: right after the directory
    entry(278, 4, 1000000); // rows per strip
    entry(279, 4, 1000000); // strip byte count
    t += QByteArray(4, '\0');
    t += QByteArray(68, '\x7f'); // 68 of the million bytes
    return t;
}

// The header of a valid 12-bit JPEG (extended sequential, SOF1) up to its
// first scan; libjpeg built for 8-bit samples stops at the precision.
QByteArray twelveBitJpegHeader()
{
    QByteArray j("\xFF\xD8", 2);
    // The length 0x83 = 131 covers itself (2), the table byte (1) and 64 entries of two bytes
    // (128), which the loop supplies.
    QByteArray dqt("\xFF\xDB\x00\x83\x10", 5); // 16-bit table 0
    for (int i = 0; i < 64; ++i)
        dqt += QByteArray("\x00\x10", 2);
    j += dqt;
    // The byte after the length is the sample precision, 0x0C = 12. This is what sets the file
    // apart from one that is read; the tables and the scan around it keep it well formed, so that
    // damaged would be the wrong verdict.
    j += QByteArray("\xFF\xC1\x00\x0B\x0C\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    // Length 0x14 = 20: itself (2), the table byte (1), sixteen counts and one symbol. The first
    // count is 1 and the others 0, so one code of one bit exists.
    QByteArray dht("\xFF\xC4\x00\x14\x00", 5); // one DC code of length 1
    dht += QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray("\x00", 1);
    j += dht;
    QByteArray dhtAc("\xFF\xC4\x00\x14\x10", 5);
    dhtAc += QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray("\x00", 1);
    j += dhtAc;
    j += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    j += QByteArray(16, '\0');
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

// The margins of 55 and 60 absorb what JPEG compression does to pure colours, yet still tell red
// from blue, white, black and grey.
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

// Quoted in full because the tests compare the entire message; a change of wording in the loader
// has to be made here as well.
QString expectedDamaged(const QString &name)
{
    return QStringLiteral("Die Datei \"%1\" ist beschädigt oder unvollständig.").arg(name);
}

} // namespace

// A slot named with _data fills the table for the slot of the same name, and the pairing rests on
// that name alone. Failed checks return from the slot at once, so clean-up has to come before
// them.
class TestImageReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sniff_data();
    void sniff();
    void exifOrientation_data();
    void exifOrientation();
    void orientationCanBeIgnored();
    void contentDecidesReader_data();
    void contentDecidesReader();
    void jpegVariants_data();
    void jpegVariants();
    void transparencyOnWhite();
    void resolution_data();
    void resolution();
    void unequalDpiEqualised_data();
    void unequalDpiEqualised();
    void wildDpiIgnored_data();
    void wildDpiIgnored();
    void metadataCarried();
    void brokenFiles_data();
    void brokenFiles();
    void sectionAsCutFromWhole_data();
    void sectionAsCutFromWhole();
    void sectionNeedsWholePhoto_data();
    void sectionNeedsWholePhoto();
    void largePhotoLoads();
    void metafiles_data();
    void metafiles();
    void missingMetafileHelper();
    void failingMetafileHelper_data();
    void failingMetafileHelper();
    void largeMetafileRender();
    void hostileChunkTakesNoMemory();
    void specialFileRefused();
    void validButUnsupported_data();
    void validButUnsupported();
    void paddingOnlyRefused_data();
    void paddingOnlyRefused();
    void hugeMetafileDrawnBounded();
    void metafileSizedByDrawing_data();
    void metafileSizedByDrawing();
    void emptyMetafileRefused();
};

void TestImageReader::sniff_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("kind");
    // The kind is kept as an int because the column then needs no meta type and a failing
    // comparison prints the numbers.
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << int(ImageFileKind::Jpeg);
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n", 8) << int(ImageFileKind::Png);
    QTest::newRow("gif") << QByteArray("GIF89a") << int(ImageFileKind::Gif);
    QTest::newRow("tiff le") << QByteArray("II*\0", 4) << int(ImageFileKind::Tiff);
    QTest::newRow("tiff be") << QByteArray("MM\0*", 4) << int(ImageFileKind::Tiff);
    QTest::newRow("bmp") << QByteArray("BM").append(12, '\0') << int(ImageFileKind::Bmp);
    QTest::newRow("ico") << QByteArray("\0\0\1\0\1\0", 6) << int(ImageFileKind::Ico);
    // 64 bytes reach past the signature at byte 40. brokenFiles passes the same amount to
    // sniffImageKind.
    QTest::newRow("emf") << tinyEmf().left(64) << int(ImageFileKind::Emf);
    QTest::newRow("wmf placeable") << tinyWmf().left(64) << int(ImageFileKind::Wmf);
    // Skips the 22 bytes of the placeable header, so the plain header begins the data and has to
    // be recognised on its own.
    QTest::newRow("wmf plain") << tinyWmf().mid(22, 64) << int(ImageFileKind::Wmf);
    QTest::newRow("text") << QByteArray("hello, world") << int(ImageFileKind::Unknown);
    // These two bytes do begin a JPEG, but are too few to decide on.
    QTest::newRow("short") << QByteArray("\xFF\xD8", 2) << int(ImageFileKind::Unknown);
}

void TestImageReader::sniff()
{
    QFETCH(QByteArray, head);
    QFETCH(int, kind);
    QCOMPARE(int(sniffImageKind(head)), kind);
}

void TestImageReader::exifOrientation_data()
{
    // The stored picture is 40 × 20 with a red top-left quadrant; where the
    // red quadrant lands once the photo stands upright.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Qt::Corner>("red");
    QTest::newRow("1") << 1 << QSize(40, 20) << Qt::TopLeftCorner;
    QTest::newRow("2 mirrored") << 2 << QSize(40, 20) << Qt::TopRightCorner;
    QTest::newRow("3 upside down") << 3 << QSize(40, 20) << Qt::BottomRightCorner;
    QTest::newRow("4 flipped") << 4 << QSize(40, 20) << Qt::BottomLeftCorner;
    // From 5 on the sides are exchanged, so 40 × 20 becomes 20 × 40. With 6, a quarter turn
    // clockwise, the stored top-left quadrant ends up at the top right.
    QTest::newRow("5 transposed") << 5 << QSize(20, 40) << Qt::TopLeftCorner;
    QTest::newRow("6 turned right") << 6 << QSize(20, 40) << Qt::TopRightCorner;
    QTest::newRow("7 transverse") << 7 << QSize(20, 40) << Qt::BottomRightCorner;
    QTest::newRow("8 turned left") << 8 << QSize(20, 40) << Qt::BottomLeftCorner;
}

void TestImageReader::exifOrientation()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(Qt::Corner, red);

    QImage stored = markedImage(40, 20);
    setDpi(stored, 300, 150); // turned with the picture, then equalised
    const QString path =
        writeFile(QStringLiteral("o%1.jpg").arg(orientation),
                  insertExif(encode(stored, "jpeg"), exifWithOrientation(orientation)));
    // The first option applies the orientation, the second equalises unequal resolutions. With the
    // second off, 300 × 150 must come back as it is or swapped; equalising would raise both axes
    // to 300 and hide whether they were turned.
    const LoadResult r = loadImageFile(path, {true, false});
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    QCOMPARE(r.image.size(), size);

    const int w = size.width(), h = size.height();
    // The centre of each quadrant, away from the colour edges that JPEG blurs: (10, 5), (30, 5),
    // (10, 15) and (30, 15) for 40 × 20. The order must match names below, since the loop uses one
    // index for both.
    const QPoint corners[] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    const Qt::Corner names[] = {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner,
                                Qt::BottomRightCorner};
    for (int i = 0; i < 4; ++i) {
        const QRgb c = r.image.pixel(corners[i]);
        QVERIFY2(names[i] == red ? isRed(c) : isBlue(c), qPrintable(QString::number(i)));
    }
    // The resolution belongs to the axes, so the two values change places with the sides for 5 to
    // 8 and stay for 1 to 4.
    const bool turned = orientation >= 5;
    QCOMPARE(r.params.DpiX, turned ? 150 : 300);
    QCOMPARE(r.params.DpiY, turned ? 300 : 150);

    // The carried EXIF now describes upright pixels, so saving does not turn them again.
    Exiv2::ExifData exif;
    // The parser expects the block from the TIFF header on, so this also shows that params.exif is
    // carried without the "Exif" identifier.
    Exiv2::ExifParser::decode(exif,
                              reinterpret_cast<const Exiv2::byte *>(r.params.exif.constData()),
                              uint32_t(r.params.exif.size()));
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    QVERIFY(it != exif.end());
    QCOMPARE(it->toLong(), 1L);
}

void TestImageReader::orientationCanBeIgnored()
{
    const QString path =
        writeFile(QStringLiteral("keep.jpg"),
                  insertExif(encode(markedImage(40, 20), "jpeg"), exifWithOrientation(6)));
    const LoadResult r = loadImageFile(path, {false, true});
    QVERIFY2(r.ok(), qPrintable(r.error));
    // Orientation 6 would give 20 × 40 if it were applied; the unchanged size and the red corner
    // show the stored pixels.
    QCOMPARE(r.image.size(), QSize(40, 20));
    QVERIFY(isRed(r.image.pixel(5, 5)));
}

void TestImageReader::contentDecidesReader_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");

    const QImage image = markedImage(8, 6);
    // Each name carries a wrong suffix or none, so a reader chosen by name would fail or report
    // another format.
    QTest::newRow("png named jpg") << "photo.jpg" << encode(image, "png") << "png";
    QTest::newRow("jpeg named png") << "photo.png" << encode(image, "jpeg") << "jpeg";
    QTest::newRow("bmp named tif") << "photo.tif" << encode(image, "bmp") << "bmp";
    QTest::newRow("tiff no suffix") << "photo" << encode(image, "tiff") << "tiff";
    QTest::newRow("ico named gif") << "photo.gif" << encode(image, "ico") << "ico";
    QTest::newRow("gif named bmp") << "photo.bmp" << tinyGif() << "gif";
}

void TestImageReader::contentDecidesReader()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);

    const LoadResult r = loadImageFile(writeFile(fileName, bytes));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.params.fileFormat, format);
    QCOMPARE(r.image.size(), QSize(8, 6));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    // For 8 × 6 the red quadrant covers x 0 to 3 and y 0 to 2. Both sample points keep a distance
    // from its edge because one of the rows is a JPEG.
    QVERIFY(isRed(r.image.pixel(1, 1)));
    QVERIFY(isBlue(r.image.pixel(6, 4)));
}

void TestImageReader::jpegVariants_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("leftGrey"); // only for grey files
    QTest::addColumn<int>("rightGrey");

    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, so the image is free to be encoded
    // and converted afterwards.
    QPainter(&image).fillRect(0, 0, 20, 24, Qt::red);

    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(image));
    }
    QTest::newRow("progressive") << progressive << false << 0 << 0;
    QTest::newRow("cmyk adobe") << cmykJpeg(40, 24) << false << 0 << 0;
    // The expected greys are read from the picture that gets encoded, so the test does not depend
    // on the weights Qt uses for the conversion.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("greyscale") << encode(grey, "jpeg") << true << qRed(grey.pixel(5, 12))
                               << qRed(grey.pixel(35, 12));
}

void TestImageReader::jpegVariants()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, grey);
    QFETCH(int, leftGrey);
    QFETCH(int, rightGrey);
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("variant.jpg"), bytes));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(40, 24));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    const QRgb left = r.image.pixel(5, 12);
    const QRgb right = r.image.pixel(35, 12);
    if (grey) {
        QCOMPARE(qRed(left), qBlue(left));
        // Less than 6 levels of difference allow for the loss in JPEG compression. Comparing red
        // with blue above is exact, since a grey file has one channel to expand.
        QVERIFY(qAbs(qRed(left) - leftGrey) < 6);
        QVERIFY(qAbs(qRed(right) - rightGrey) < 6);
    } else {
        QVERIFY(isRed(left));
        QVERIFY(isBlue(right));
    }
    // Every pixel opaque, as Format_RGB32 promises.
    for (int y = 0; y < r.image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(r.image.constScanLine(y));
        for (int x = 0; x < r.image.width(); ++x)
            QCOMPARE(qAlpha(line[x]), 255);
    }
}

void TestImageReader::transparencyOnWhite()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    // Transparent pixels are stored as black with zero alpha. A loader that merely dropped the
    // alpha would give black at (3, 3), so white there proves the blending. PNG is lossless, which
    // permits exact comparisons.
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    const LoadResult r =
        loadImageFile(writeFile(QStringLiteral("clear.png"), encode(image, "png")));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    QCOMPARE(r.image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(r.image.pixel(3, 3), qRgb(255, 255, 255));
}

void TestImageReader::resolution_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("dpi");
    QTest::newRow("jpeg 300") << QByteArray("jpeg") << 300;
    QTest::newRow("jpeg 72") << QByteArray("jpeg") << 72;
    QTest::newRow("png 600") << QByteArray("png") << 600;
    QTest::newRow("tiff 200") << QByteArray("tiff") << 200;
    QTest::newRow("bmp 150") << QByteArray("bmp") << 150;
}

void TestImageReader::resolution()
{
    QFETCH(QByteArray, format);
    QFETCH(int, dpi);
    QImage image = markedImage(10, 10);
    setDpi(image, dpi, dpi);
    const LoadResult r =
        loadImageFile(writeFile(QStringLiteral("res.") + format, encode(image, format)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.params.DpiX, dpi);
    QCOMPARE(r.params.DpiY, dpi);
    // The image has to carry the same resolution as params, since later users may read either. 72
    // dpi is kept as 2835 dots per metre, and 2835 × 0.0254 = 72.009 rounds to 72.
    QCOMPARE(qRound(r.image.dotsPerMeterX() * 0.0254), dpi);
}

void TestImageReader::unequalDpiEqualised_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::addColumn<QSize>("size");
    // The axis with the lower resolution is stretched by the ratio: 40 × 200 / 100 = 80 wide, and
    // the printed width stays 0.4 inch. In the second row the height grows to 30 × 300 / 100 = 90.
    QTest::newRow("jpeg x lower") << QByteArray("jpeg") << 100 << 200 << QSize(80, 30);
    QTest::newRow("png y lower") << QByteArray("png") << 300 << 100 << QSize(40, 90);
}

void TestImageReader::unequalDpiEqualised()
{
    QFETCH(QByteArray, format);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(QSize, size);

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 20, 30, Qt::red); // left half red
    setDpi(image, dpiX, dpiY);
    const LoadResult r =
        loadImageFile(writeFile(QStringLiteral("dpi.") + format, encode(image, format)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), size);
    QCOMPARE(r.params.DpiX, qMax(dpiX, dpiY));
    QCOMPARE(r.params.DpiY, qMax(dpiX, dpiY));
    // Same printed size, same picture: still red left and blue right.
    QVERIFY(isRed(r.image.pixel(size.width() / 4, size.height() / 2)));
    QVERIFY(isBlue(r.image.pixel(3 * size.width() / 4, size.height() / 2)));

    // The same file with equalising switched off keeps its pixels and both values, so the change
    // above comes from the option and not from decoding.
    const LoadResult raw = loadImageFile(
        writeFile(QStringLiteral("raw.") + format, encode(image, format)), {true, false});
    QCOMPARE(raw.image.size(), QSize(40, 30));
    QCOMPARE(raw.params.DpiX, dpiX);
    QCOMPARE(raw.params.DpiY, dpiY);
}

void TestImageReader::wildDpiIgnored_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    // The ratios here are 100 and about 83, while unequalDpiEqualised has 2 and 3 accepted. The
    // limit of the loader lies between these.
    QTest::newRow("jpeg 30 x 3000") << QByteArray("jpeg") << 30 << 3000;
    QTest::newRow("png 6000 x 72") << QByteArray("png") << 6000 << 72;
}

// Axes that differ beyond any real device are a broken resolution: stretching
// by it would turn a small file into hundreds of megabytes.
void TestImageReader::wildDpiIgnored()
{
    QFETCH(QByteArray, format);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QImage image = markedImage(40, 30);
    setDpi(image, dpiX, dpiY);
    const LoadResult r =
        loadImageFile(writeFile(QStringLiteral("wild.") + format, encode(image, format)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(40, 30));
    // Both axes fall back to 96; neither of the two stated values is kept.
    QCOMPARE(r.params.DpiX, 96);
    QCOMPARE(r.params.DpiY, 96);
}

void TestImageReader::metadataCarried()
{
    const QString path = writeFile(QStringLiteral("meta.jpg"), encode(markedImage(16, 16), "jpeg"));
    {
        // The inner block ends the Exiv2 image before the file is loaded, so nothing holds it open
        // during the test.
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Artist"] = "Erika Mustermann";
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Keywords"] = "Passbild";
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.source"] = "Kamera";
        image->setExifData(exif);
        image->setIptcData(iptc);
        image->setXmpData(xmp);
        image->writeMetadata();
    }
    const LoadResult r = loadImageFile(path);
    QVERIFY2(r.ok(), qPrintable(r.error));

    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif,
                              reinterpret_cast<const Exiv2::byte *>(r.params.exif.constData()),
                              uint32_t(r.params.exif.size()));
    // The index operator adds an empty entry when the key is absent, so lost metadata shows up as
    // a mismatch of text and not as an exception.
    QCOMPARE(QString::fromStdString(exif["Exif.Image.Artist"].toString()),
             QStringLiteral("Erika Mustermann"));

    Exiv2::IptcData iptc;
    // The parser reports success as 0; the result is checked because damaged IPTC data would
    // otherwise look like missing keywords.
    QCOMPARE(Exiv2::IptcParser::decode(
                 iptc, reinterpret_cast<const Exiv2::byte *>(r.params.iptc.constData()),
                 uint32_t(r.params.iptc.size())),
             0);
    QCOMPARE(QString::fromStdString(iptc["Iptc.Application2.Keywords"].toString()),
             QStringLiteral("Passbild"));
    QVERIFY(r.params.xmp.contains("Kamera"));
}

void TestImageReader::brokenFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray jpeg = encode(noisyImage(64, 64), "jpeg");
    const QByteArray png = encode(noisyImage(64, 64), "png");

    QTest::newRow("empty") << "leer.jpg" << QByteArray()
                           << QStringLiteral("Die Datei \"leer.jpg\" ist leer.");
    // Noise makes the compressed pixel data far larger than the headers, so cutting at 60 percent
    // falls into the scan and the header still reads well.
    QTest::newRow("truncated jpeg") << "halb.jpg" << jpeg.left(jpeg.size() * 6 / 10)
                                    << expectedDamaged(QStringLiteral("halb.jpg"));
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(noisyImage(64, 64));
    }
    QTest::newRow("truncated progressive jpeg")
        << "stufen.jpg" << progressive.left(progressive.size() * 6 / 10)
        << expectedDamaged(QStringLiteral("stufen.jpg"));
    QTest::newRow("jpeg header only")
        << "kopf.jpg" << jpeg.left(300) << expectedDamaged(QStringLiteral("kopf.jpg"));
    QTest::newRow("jpeg garbage") << "müll.jpg" << QByteArray("\xFF\xD8\xFF\xE0garbage", 11)
                                  << expectedDamaged(QStringLiteral("müll.jpg"));
    QTest::newRow("jpeg declaring 60000 x 60000")
        << "gross.jpg" << jpegDeclaring(jpeg, 60000, 60000)
        << QStringLiteral("Das Bild \"gross.jpg\" ist mit 60000 × 60000 Pixeln zu groß.");
    // 65535 exceeds the 65500 that libjpeg accepts for a side, so the library itself would refuse
    // the file. The user must still be told the size and not that the file is damaged.
    QTest::newRow("jpeg beyond libjpeg's bound")
        << "breit.jpg" << jpegDeclaring(jpeg, 65535, 32767)
        << QStringLiteral("Das Bild \"breit.jpg\" ist mit 65535 × 32767 Pixeln zu groß.");
    QTest::newRow("png declaring 100000 x 100000")
        << "riesig.png" << pngDeclaring(100000, 100000)
        << QStringLiteral("Das Bild \"riesig.png\" ist mit 100000 × 100000 Pixeln zu groß.");
    QTest::newRow("truncated png")
        << "halb.png" << png.left(png.size() / 2) << expectedDamaged(QStringLiteral("halb.png"));
    // The largest sides that fit a signed 32-bit number. Their product at four bytes per pixel is
    // beyond a signed 64-bit number, so the size check must not depend on that multiplication.
    QTest::newRow("png declaring the largest sides")
        << "maximal.png" << pngDeclaring(0x7fffffff, 0x7fffffff)
        << QStringLiteral(
               "Das Bild \"maximal.png\" ist mit 2147483647 × 2147483647 Pixeln zu groß.");
    QTest::newRow("png with a 512 MB text chunk")
        << "text.png" << withHugeTextChunk(png) << expectedDamaged(QStringLiteral("text.png"));
    // A zero side is reported as damage, whereas sides that are too large get the message with the
    // dimensions.
    QTest::newRow("png declaring 40 x 0")
        << "leer.png" << pngDeclaring(40, 0) << expectedDamaged(QStringLiteral("leer.png"));
    const QByteArray bmp = encode(noisyImage(64, 64), "bmp");
    QTest::newRow("truncated bmp")
        << "halb.bmp" << bmp.left(bmp.size() / 2) << expectedDamaged(QStringLiteral("halb.bmp"));
    QByteArray tallBmp = bmp;
    // The height is patched in a copy, so the bytes of bmp stay intact. 64 × 2 000 000 pixels at
    // four bytes are 512 000 000 bytes, for a file of a few kilobytes.
    qToLittleEndian<qint32>(2'000'000, tallBmp.data() + 22); // height, 490 MB decoded
    QTest::newRow("truncated gif")
        << "halb.gif" << tinyGif().left(40) << expectedDamaged(QStringLiteral("halb.gif"));
    QTest::newRow("bmp declaring 64 x 2000000")
        << "hoch.bmp" << tallBmp << expectedDamaged(QStringLiteral("hoch.bmp"));
    QTest::newRow("text") << "text.jpg" << QByteArray("Dies ist kein Bild.")
                          << QStringLiteral(
                                 "Das Bildformat der Datei \"text.jpg\" wird nicht unterstützt.");
    QTest::newRow("damaged emf") << "kaputt.emf" << tinyEmf(true)
                                 << expectedDamaged(QStringLiteral("kaputt.emf"));
    // The first 40 bytes are the placeable header (22) and the plain header (18). Both remain
    // sound, and the records behind them are replaced by 0xff.
    QTest::newRow("damaged wmf") << "kaputt.wmf" << tinyWmf().left(40).append(40, '\xff')
                                 << expectedDamaged(QStringLiteral("kaputt.wmf"));
}

void TestImageReader::brokenFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = writeFile(fileName, bytes);
    const LoadResult r = loadImageFile(path);
    QVERIFY(!r.ok());
    QVERIFY(r.image.isNull());
    // The complete text is compared, so a file that fails for another reason than the row intends
    // is noticed.
    QCOMPARE(r.error, message);

    // Read a chunk at a time for a section, a JPEG fails the same way.
    const SectionLoadResult section = loadImageSection(path, {}, {});
    // whole means that the section road does not handle this file and no verdict is given. That is
    // acceptable for other formats; a broken JPEG has to fail here with the same message as the
    // full load.
    if (section.whole) {
        QVERIFY(sniffImageKind(bytes.left(64)) != ImageFileKind::Jpeg);
    } else {
        QVERIFY(!section.loaded.ok());
        QCOMPARE(section.loaded.error, message);
    }
}

void TestImageReader::sectionAsCutFromWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("area");

    // 203 × 157 is no multiple of 8 or 16 in either direction, so the last blocks are partly
    // outside the picture.
    QImage dpi300 = noisyImage(203, 157);
    setDpi(dpi300, 300, 300);
    const QByteArray baseline = encode(dpi300, "jpeg", 90);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(noisyImage(96, 130)));
    }
    QTest::newRow("inside") << baseline << QRect(17, 33, 101, 64);
    // Clipped to the photo this leaves 40 × 61 pixels from (0, 0), and the next row leaves 53 × 37
    // from (150, 120).
    QTest::newRow("beyond top left") << baseline << QRect(-20, -9, 60, 70);
    QTest::newRow("beyond bottom right") << baseline << QRect(150, 120, 200, 200);
    // The very last pixel, at the right end of the bottom row.
    QTest::newRow("one pixel") << baseline << QRect(202, 156, 1, 1);
    QTest::newRow("whole") << baseline << QRect(0, 0, 203, 157);
    QTest::newRow("progressive") << progressive << QRect(5, 40, 50, 50);
    QTest::newRow("cmyk") << cmykJpeg(40, 24) << QRect(10, 3, 25, 15);
    QTest::newRow("greyscale") << encode(
                                      noisyImage(64, 48).convertToFormat(QImage::Format_Grayscale8),
                                      "jpeg")
                               << QRect(8, 8, 30, 33);
    QTest::newRow("camera exif") << insertExif(baseline, exifWithOrientation(1))
                                 << QRect(1, 2, 3, 4);
}

// A section is the same pixels, resolution and metadata as the same area of
// the whole photo, and every row of the photo passes the strip callback once.
void TestImageReader::sectionAsCutFromWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, area);
    const QString path = writeFile(QStringLiteral("ausschnitt.jpg"), bytes);
    const LoadResult whole = loadImageFile(path);
    QVERIFY2(whole.ok(), qPrintable(whole.error));

    QSize askedFor;
    int nextRow = 0;
    quint64 sums[3] = {};
    quint64 wholeSums[3] = {};
    ImageSectionRequest request;
    // The caller learns the photo's size here and answers with the area it wants, which may reach
    // over the edges.
    request.area = [&](QSize photoSize) -> std::optional<QRect> {
        askedFor = photoSize;
        return area;
    };
    request.strip = [&](const uchar *bits, qsizetype bpl, int width, int y, int count) {
        // Strips have to arrive from top to bottom without gap or overlap. A failed check here
        // leaves just the callback; the test is marked as failed and decoding goes on.
        QCOMPARE(y, nextRow);
        QCOMPARE(width, whole.image.width());
        nextRow += count;
        for (int row = 0; row < count; ++row) {
            // The row distance is given in bytes, so it is added before the cast and not to a
            // pixel pointer.
            const auto *line = reinterpret_cast<const QRgb *>(bits + row * bpl);
            for (int x = 0; x < width; ++x) {
                sums[0] += qRed(line[x]);
                sums[1] += qGreen(line[x]);
                sums[2] += qBlue(line[x]);
            }
        }
    };
    const SectionLoadResult section = loadImageSection(path, {}, request);
    QVERIFY(!section.whole);
    QVERIFY2(section.loaded.ok(), qPrintable(section.loaded.error));
    QCOMPARE(askedFor, whole.image.size());
    QCOMPARE(section.photoSize, whole.image.size());
    // Along with the order check in the callback this proves that the rows went through
    // completely, including those outside the requested area.
    QCOMPARE(nextRow, whole.image.height());

    const QRect kept = area & whole.image.rect();
    QCOMPARE(section.origin, kept.topLeft());
    QCOMPARE(section.loaded.image.format(), QImage::Format_RGB32);
    // Exact equality despite the lossy format: both roads decode the same data, so pixels at the
    // edge of the section must not differ from the full decode either.
    QVERIFY(section.loaded.image == whole.image.copy(kept));
    QCOMPARE(section.loaded.params.DpiX, whole.params.DpiX);
    QCOMPARE(section.loaded.params.DpiY, whole.params.DpiY);
    QCOMPARE(section.loaded.image.dotsPerMeterX(), whole.image.dotsPerMeterX());
    QCOMPARE(section.loaded.params.exif, whole.params.exif);
    QCOMPARE(section.loaded.params.iptc, whole.params.iptc);

    for (int y = 0; y < whole.image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(whole.image.constScanLine(y));
        for (int x = 0; x < whole.image.width(); ++x) {
            wholeSums[0] += qRed(line[x]);
            wholeSums[1] += qGreen(line[x]);
            wholeSums[2] += qBlue(line[x]);
        }
    }
    // The sums of each channel show that the strips held the photo's pixels and not merely the
    // right number of rows.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(sums[c], wholeSums[c]);
}

void TestImageReader::sectionNeedsWholePhoto_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("area"); // null: the caller declines

    QImage unequal(40, 30, QImage::Format_RGB32);
    unequal.fill(Qt::blue);
    setDpi(unequal, 100, 200);
    const QByteArray jpeg = encode(markedImage(40, 20), "jpeg");
    // A photo turned by its EXIF orientation is cut while it is decoded
    // (tst_jpegsection::areaEqualsWholeDecode).
    QTest::newRow("unequal resolution") << encode(unequal, "jpeg") << QRect(0, 0, 10, 10);
    QTest::newRow("png") << encode(markedImage(40, 20), "png") << QRect(0, 0, 10, 10);
    QTest::newRow("declined") << jpeg << QRect();
    // The columns run from 0 to 39, so an area beginning at 40 shares no pixel with the photo.
    QTest::newRow("beside the photo") << jpeg << QRect(40, 0, 10, 10);
}

// Where the section road does not apply, the caller is told to load the
// photo whole, and no row was handed out.
void TestImageReader::sectionNeedsWholePhoto()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, area);
    bool stripped = false;
    ImageSectionRequest request;
    request.area = [&](QSize) -> std::optional<QRect> {
        if (area.isNull())
            return std::nullopt;
        return area;
    };
    request.strip = [&](const uchar *, qsizetype, int, int, int) { stripped = true; };
    const SectionLoadResult section =
        loadImageSection(writeFile(QStringLiteral("ganz.jpg"), bytes), {}, request);
    QVERIFY(section.whole);
    // Falling back is no failure: the error stays empty, and the caller decides by whole.
    QVERIFY(section.loaded.error.isEmpty());
    QVERIFY(section.loaded.image.isNull());
    QVERIFY(!stripped);
}

void TestImageReader::largePhotoLoads()
{
    // 35 megapixels need 140 MB decoded, more than Qt allows by default.
    QImage image(7000, 5000, QImage::Format_RGB32);
    image.fill(qRgb(200, 180, 160));
    const LoadResult r =
        loadImageFile(writeFile(QStringLiteral("gross.png"), encode(image, "png", 90)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(7000, 5000));

    const LoadResult missing =
        loadImageFile(testEnv().path(QStringLiteral("img")) + QStringLiteral("/fehlt.jpg"));
    // The message gives the file name without its directory.
    QCOMPARE(missing.error, QStringLiteral("Die Datei \"fehlt.jpg\" kann nicht geöffnet werden."));
}

void TestImageReader::metafiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::newRow("emf") << "bild.emf" << tinyEmf() << "emf";
    QTest::newRow("wmf named jpg") << "bild.jpg" << tinyWmf() << "wmf";
}

void TestImageReader::metafiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    const LoadResult r = loadImageFile(writeFile(fileName, bytes));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.params.fileFormat, format);
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    // The bounds are loose because the picture may follow either the claimed bounds or what is
    // drawn; both are about 50 pixels high.
    QVERIFY(r.image.width() >= 40);
    QVERIFY(r.image.height() >= 40);
    // Half the height is used for x as well. The red square begins at the left edge and is as high
    // as the picture, so this point is its centre even if blue-free space follows on the right.
    QVERIFY(isRed(r.image.pixel(r.image.height() / 2, r.image.height() / 2)));
    QVERIFY(qAbs(r.params.DpiX - 96) <= 1);
}

void TestImageReader::missingMetafileHelper()
{
    // The variable belongs to the whole process. It is restored directly after the load and ahead
    // of the checks, because a failing check returns and would leave the later metafile tests with
    // this path.
    const QByteArray saved = qgetenv("PORTRIKA_METAFILE_HELPER");
    qputenv("PORTRIKA_METAFILE_HELPER", QByteArray("/nonexistent/portrika-metafile"));
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("x.wmf"), tinyWmf()));
    qputenv("PORTRIKA_METAFILE_HELPER", saved);
    QVERIFY(!r.ok());
    QCOMPARE(r.error, QStringLiteral("Die Metadatei \"x.wmf\" kann nicht gelesen werden, weil das "
                                     "Hilfsprogramm \"portrika-metafile\" fehlt."));
}

void TestImageReader::failingMetafileHelper_data()
{
    // Stand-ins for a helper that a hostile file brought down or confused.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    const QString damaged = expectedDamaged(QStringLiteral("bild.emf"));
    // The script ends its own shell by a signal, so the loader sees a helper that died and not one
    // with an exit code.
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n") << damaged;
    QTest::newRow("killed by a limit") << QByteArray("kill -KILL $$\n") << damaged;
    // The script exits with success, so the loader has to notice from the output itself that no
    // picture came.
    QTest::newRow("writes garbage") << QByteArray("echo kein PNG\n") << damaged;
    // Exit code 2 is how the helper reports that it cannot read this kind of metafile, hence
    // unsupported and not damaged.
    QTest::newRow("library missing") << QByteArray("exit 2\n")
                                     << QStringLiteral("Das Bildformat der Datei \"bild.emf\" "
                                                       "wird nicht unterstützt.");
}

void TestImageReader::failingMetafileHelper()
{
#ifndef Q_OS_UNIX
    QSKIP("shell stand-ins need a Unix shell");
#endif
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    const QString helper = writeFile(QStringLiteral("helper.sh"), "#!/bin/sh\n" + script);
    // Without the execute permission the script could not be started, and the row would test a
    // missing helper instead.
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray saved = qgetenv("PORTRIKA_METAFILE_HELPER");
    qputenv("PORTRIKA_METAFILE_HELPER", QFile::encodeName(helper));
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("bild.emf"), tinyEmf()));
    qputenv("PORTRIKA_METAFILE_HELPER", saved);
    QVERIFY(!r.ok());
    QCOMPARE(r.error, message);
}

// The helper's picture comes back as PNG through Qt's reader, which must
// take more than its default 128 MB there too.
void TestImageReader::largeMetafileRender()
{
#ifndef Q_OS_UNIX
    QSKIP("shell stand-ins need a Unix shell");
#endif
    // 6000 × 6000 × 4 bytes are 144 000 000, above the limit of 128 set further down.
    QImage big(6000, 6000, QImage::Format_RGB32); // 144 MB decoded
    big.fill(qRgb(10, 200, 30));
    const QString png = writeFile(QStringLiteral("render.png"), encode(big, "png", 0));
    const QString helper =
        writeFile(QStringLiteral("cat.sh"), "#!/bin/sh\ncat '" + QFile::encodeName(png) + "'\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The limit is shared by the whole process, and an earlier load may have raised it. Setting it
    // back makes the outcome independent of which tests ran before.
    QImageReader::setAllocationLimit(128); // as a fresh process has it
    const QByteArray saved = qgetenv("PORTRIKA_METAFILE_HELPER");
    qputenv("PORTRIKA_METAFILE_HELPER", QFile::encodeName(helper));
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("plakat.wmf"), tinyWmf()));
    qputenv("PORTRIKA_METAFILE_HELPER", saved);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(6000, 6000));
    // The last pixel is compared to show that the picture arrived in full.
    QCOMPARE(r.image.pixel(5999, 5999), qRgb(10, 200, 30));
}

// Refused before any reader sets memory aside for what the chunk declares.
// Measured in a child process, whose peak memory starts afresh.
void TestImageReader::hostileChunkTakesNoMemory()
{
#ifndef Q_OS_LINUX
    QSKIP("peak memory of a child is read the Linux way");
#else
    // The file is written before the fork, so the child's measurement covers the load alone.
    const QString path = writeFile(QStringLiteral("text.png"),
                                   withHugeTextChunk(encode(markedImage(40, 30), "png")));
    // The second number in statm is the resident size in pages; it is converted to kilobytes, the
    // unit ru_maxrss has on Linux. If reading fails the result is 0, which makes the limit below
    // stricter and not looser.
    const auto residentKb = [] {
        long pages = 0, resident = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(f);
        }
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const pid_t pid = fork();
    if (pid == 0) {
        // The child starts with the pages it shares with the test program, so these are measured
        // and subtracted.
        const long before = residentKb();
        const LoadResult r = loadImageFile(path);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // The load must fail and the peak may grow by less than 64 MB, far below the 512 MB
        // declared. _exit ends the child without running exit handlers or flushing streams
        // inherited from the test program.
        _exit(!r.ok() && usage.ru_maxrss - before < 64 * 1024 ? 0 : 1);
    }
    // With -1 as the start value WIFEXITED is false, so a status that waitpid did not fill in
    // cannot pass as a clean exit.
    int status = -1;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

// A FIFO named like a photo: refused at once with a message, not waited on.
void TestImageReader::specialFileRefused()
{
    SKIP_WITHOUT_FIFO();
    const QString path = testEnv().path(QStringLiteral("img")) + QStringLiteral("/foto.jpg");
    TestFifo fifo(path);
    QVERIFY(fifo.created());
    const LoadResult r = loadImageFile(path);
    fifo.finish();
    QVERIFY(!fifo.released());
    QVERIFY(!r.ok());
    QCOMPARE(r.error,
             QStringLiteral("\"foto.jpg\" ist keine gewöhnliche Datei und wird nicht gelesen."));
}

void TestImageReader::validButUnsupported_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("12-bit jpeg") << "zwoelf.jpg" << twelveBitJpegHeader();
    // The sample format, and not the size or the compression, makes these two unreadable: tiffWith
    // files with 8-bit integer samples load in paddingOnlyRefused.
    QTest::newRow("32-bit float tiff")
        << "gleitkomma.tif" << tiffWith(8, 6, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE);
    QTest::newRow("64-bit float tiff")
        << "doppelt.tif" << tiffWith(8, 6, 64, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE);
}

// Valid files of a kind we do not read are called unsupported, not damaged.
void TestImageReader::validButUnsupported()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    const LoadResult r = loadImageFile(writeFile(fileName, bytes));
    QVERIFY(!r.ok());
    QCOMPARE(
        r.error,
        QStringLiteral("Das Bildformat der Datei \"%1\" wird nicht unterstützt.").arg(fileName));
}

void TestImageReader::paddingOnlyRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("strip beyond the end") << "kaputt.tif" << tiffWithStripBeyondEnd()
                                          << expectedDamaged(QStringLiteral("kaputt.tif"));
    // Stored uncompressed, the samples alone take 64 × 64 = 4096 bytes, so half of the file cannot
    // contain them all.
    const QByteArray plain = tiffWith(64, 64, 8, SAMPLEFORMAT_UINT, COMPRESSION_NONE);
    QTest::newRow("cut-off tiff") << "halb.tif" << plain.left(plain.size() / 2)
                                  << expectedDamaged(QStringLiteral("halb.tif"));
    // This has 200 000 pixels, far fewer than the 35 million largePhotoLoads accepts, so the
    // refusal depends on the length of a side. The next row does the same for the width.
    QTest::newRow("tiff 1 x 200000")
        << "faden.tif" << tiffWith(1, 200000, 8, SAMPLEFORMAT_UINT)
        << QStringLiteral("Das Bild \"faden.tif\" ist mit 1 × 200000 Pixeln zu groß.");
    QTest::newRow("png 150000 x 1")
        << "strich.png" << encode(QImage(150000, 1, QImage::Format_Grayscale8), "png")
        << QStringLiteral("Das Bild \"strich.png\" ist mit 150000 × 1 Pixeln zu groß.");
}

// A few hundred bytes must not become a picture of padding that takes
// seconds to decode.
void TestImageReader::paddingOnlyRefused()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const LoadResult r = loadImageFile(writeFile(fileName, bytes));
    QVERIFY(!r.ok());
    QCOMPARE(r.error, message);
    // A sound TIFF of ordinary size still reads.
    const LoadResult fine =
        loadImageFile(writeFile(QStringLiteral("gut.tif"), tiffWith(40, 30, 8, SAMPLEFORMAT_UINT)));
    QVERIFY2(fine.ok(), qPrintable(fine.error));
    QCOMPARE(fine.image.size(), QSize(40, 30));
}

// An EMF drawing across 20 000 × 100 device pixels is drawn with its longer
// side at 10 000 pixels, keeping its proportion.
void TestImageReader::hugeMetafileDrawnBounded()
{
    const LoadResult r = loadImageFile(writeFile(
        QStringLiteral("weit.emf"), emfDrawing(19999, 99, 529166, 2645, QRect(0, 0, 20000, 100))));
    // A helper without EMF support gives the unsupported message; that says something about the
    // build and not about the drawing, so the test is skipped.
    if (r.error.contains(QStringLiteral("wird nicht unterstützt")))
        QSKIP("the helper was built without EMF support");
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The factor is 10 000 / 20 000, so the height of 100 becomes 50, with one pixel allowed for
    // rounding.
    QCOMPARE(r.image.width(), 10000);
    QVERIFY2(qAbs(r.image.height() - 50) <= 1, qPrintable(QString::number(r.image.height())));
    QVERIFY(isRed(r.image.pixel(5000, 25)));
}

void TestImageReader::metafileSizedByDrawing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each draws a red 50 × 50 square at the top left of what it claims.
    QTest::newRow("frame of 26 m") << emfDrawing(99, 49, 2645000, 26450, QRect(0, 0, 50, 50));
    // Bounds and frame contradict each other as well: 100 000 pixels at 96 dpi are about 26 m,
    // while the frame says 1 km.
    QTest::newRow("bounds and frame of a square kilometre")
        << emfDrawing(99999, 99999, 100000000, 100000000, QRect(0, 0, 50, 50));
    // The square begins at (300, 200), so red at (25, 25) of the result is possible only if the
    // picture is cropped to the drawing.
    QTest::newRow("square inside larger bounds")
        << emfDrawing(999, 999, 26458, 26458, QRect(300, 200, 50, 50));
}

// What the header claims is no measure: a file of a hundred bytes claiming a
// square kilometre once took seconds and most of a gigabyte. The picture is
// what the file draws, at the reference device's pixels.
void TestImageReader::metafileSizedByDrawing()
{
    QFETCH(QByteArray, bytes);
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("klein.emf"), bytes));
    if (r.error.contains(QStringLiteral("wird nicht unterstützt")))
        QSKIP("the helper was built without EMF support");
    QVERIFY2(r.ok(), qPrintable(r.error));
    // 50 pixels, give or take the half pen width around the square.
    QVERIFY2(r.image.width() >= 49 && r.image.width() <= 52 && r.image.height() >= 49 &&
                 r.image.height() <= 52,
             qPrintable(QStringLiteral("%1 x %2").arg(r.image.width()).arg(r.image.height())));
    QVERIFY(isRed(r.image.pixel(25, 25)));
    QVERIFY(qAbs(r.params.DpiX - 96) <= 1);
}

// A metafile that draws nothing has no picture to offer, whatever it claims.
void TestImageReader::emptyMetafileRefused()
{
    // An empty rectangle makes emfDrawing leave out brush and shape, so the end record is the one
    // thing after the header.
    const QByteArray bytes = emfDrawing(99999, 99999, 100000000, 100000000, QRect());
    const LoadResult r = loadImageFile(writeFile(QStringLiteral("leer.emf"), bytes));
    if (r.error.contains(QStringLiteral("wird nicht unterstützt")))
        QSKIP("the helper was built without EMF support");
    QVERIFY(!r.ok());
    // The file is well formed, so it gets a message of its own and is neither called damaged nor
    // unsupported.
    QCOMPARE(r.error, QStringLiteral("Die Datei \"leer.emf\" enthält kein Bild."));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it; without that the program would not link.
PORTRIKA_TEST_MAIN(TestImageReader)
#include "tst_imagereader.moc"
