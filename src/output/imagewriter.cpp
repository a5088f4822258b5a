#include "imagewriter.h"

#include "exivwriter.h"
#include "filereplace.h"
#include "jpegbands.h"
#include "jpegerror.h"
#include "platform/portrikaerror.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

constexpr int kMaxDpi = 13107; // keeps every resolution field of every format in range

int clampDpi(int dpi) { return std::clamp(dpi, 1, kMaxDpi); }

// Layer 0 is RGB32 already; anything else is converted once.
QImage asRgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

void rgb32ToRgb(const uchar *src, uchar *dst, int width)
{
    const QRgb *p = reinterpret_cast<const QRgb *>(src);
    for (int x = 0; x < width; ++x) {
        *dst++ = uchar(qRed(p[x]));
        *dst++ = uchar(qGreen(p[x]));
        *dst++ = uchar(qBlue(p[x]));
    }
}

template <typename T> std::optional<T> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

// ---------------------------------------------------------------- JPEG

// Where the encoder takes its rows: row(user, y) gives sheet row y in
// RGB32, valid until the next call.
struct JpegSource
{
    int width = 0;
    int height = 0;
    const uchar *(*row)(void *user, int y) = nullptr;
    void *user = nullptr;
};

const uchar *imageRow(void *user, int y)
{
    return static_cast<const QImage *>(user)->constScanLine(y);
}

// Plain C on purpose: longjmp must not skip C++ destructors. The segments
// follow the JFIF header. dest: where the bytes go; null for memory
// (*buffer, *size).
bool compressJpeg(const JpegSource &src, int quality, int dpiX, int dpiY,
                  const ExivWriter::JpegSegment *segments, qsizetype segmentCount,
                  jpeg_destination_mgr *dest, unsigned char **buffer, unsigned long *size,
                  char *message)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::strncpy(message, err.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&cinfo);
    if (dest)
        cinfo.dest = dest;
    else
        jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(src.width);
    cinfo.image_height = JDIMENSION(src.height);
    cinfo.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = JCS_EXT_BGRX; // QRgb in memory
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 4:4:4: no chroma subsampling, so skin tones and edges stay clean.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = UINT16(dpiX);
    cinfo.Y_density = UINT16(dpiY);
    jpeg_start_compress(&cinfo, TRUE);
    for (qsizetype i = 0; i < segmentCount; ++i) {
        const QByteArray &payload = segments[i].payload;
        jpeg_write_marker(&cinfo, segments[i].marker,
                          reinterpret_cast<const JOCTET *>(payload.constData()),
                          unsigned(payload.size()));
    }
    // One row per call: libjpeg copies it into its own buffer at once, so a
    // composed row may reuse the same memory for the next.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.row(src.user, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------- JPEG 2000

struct MemoryStream
{
    QByteArray data;
    qint64 size = 0; // bytes written so far (data may hold spare capacity)
    qint64 pos = 0;

    bool ensure(qint64 end)
    {
        if (end > std::numeric_limits<qsizetype>::max() / 2)
            return false;
        if (end > data.size())
            data.resize(std::max<qint64>(end, qint64(data.size()) * 2));
        size = std::max(size, end);
        return true;
    }
};

OPJ_SIZE_T jp2Write(void *buffer, OPJ_SIZE_T bytes, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (!s->ensure(s->pos + qint64(bytes)))
        return OPJ_SIZE_T(-1);
    std::memcpy(s->data.data() + s->pos, buffer, bytes);
    s->pos += qint64(bytes);
    return bytes;
}

OPJ_OFF_T jp2Skip(OPJ_OFF_T bytes, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (s->pos + bytes < 0 || !s->ensure(s->pos + bytes))
        return -1;
    s->pos += bytes;
    return bytes;
}

OPJ_BOOL jp2Seek(OPJ_OFF_T pos, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (pos < 0 || !s->ensure(pos))
        return OPJ_FALSE;
    s->pos = pos;
    return OPJ_TRUE;
}

void jp2Message(const char *msg, void *user)
{
    auto *text = static_cast<QString *>(user);
    if (text->isEmpty())
        *text = QString::fromLocal8Bit(msg).trimmed();
}

void jp2Quiet(const char *, void *) {}

// Resolution in pixels per metre as JP2 stores it: num / den * 10^exp.
// dpi / 0.0254 = dpi * 50 / 127 * 10^2, exact for dpi up to 1310.
void jp2Resolution(int dpi, quint16 &num, quint16 &den, qint8 &exp)
{
    den = 127;
    if (dpi * 50 <= 0xFFFF) {
        num = quint16(dpi * 50);
        exp = 2;
    } else {
        num = quint16(dpi * 5);
        exp = 3;
    }
}

// "res " superbox with the default display resolution ("resd"), which is
// what readers take as the intended print size.
QByteArray jp2ResolutionBox(int dpiX, int dpiY)
{
    QByteArray b;
    auto be32 = [&b](quint32 v) {
        char d[4];
        qToBigEndian(v, d);
        b.append(d, 4);
    };
    auto be16 = [&b](quint16 v) {
        char d[2];
        qToBigEndian(v, d);
        b.append(d, 2);
    };
    be32(8 + 18);
    b.append("res ", 4);
    be32(18);
    b.append("resd", 4);
    quint16 vn, vd, hn, hd;
    qint8 ve, he;
    jp2Resolution(dpiY, vn, vd, ve);
    jp2Resolution(dpiX, hn, hd, he);
    be16(vn);
    be16(vd);
    be16(hn);
    be16(hd);
    b.append(char(ve)).append(char(he));
    return b;
}

// Puts the resolution box right after "ihdr" in the JP2 header box; boxes
// after the colour box would be dropped by metadata writers.
bool insertJp2Resolution(QByteArray &file, int dpiX, int dpiY)
{
    qsizetype pos = 0;
    while (pos + 8 <= file.size()) {
        const quint32 len = qFromBigEndian<quint32>(file.constData() + pos);
        const QByteArray type = file.mid(pos + 4, 4);
        if (len < 8 || pos + qsizetype(len) > file.size())
            return false;
        if (type == "jp2h") {
            const qsizetype sub = pos + 8;
            if (sub + 8 > file.size() || file.mid(sub + 4, 4) != "ihdr")
                return false;
            const quint32 ihdrLen = qFromBigEndian<quint32>(file.constData() + sub);
            const QByteArray box = jp2ResolutionBox(dpiX, dpiY);
            file.insert(sub + qsizetype(ihdrLen), box);
            qToBigEndian<quint32>(len + quint32(box.size()), file.data() + pos);
            return true;
        }
        pos += qsizetype(len);
    }
    return false;
}

struct Jp2Resources
{
    opj_image_t *image = nullptr;
    opj_codec_t *codec = nullptr;
    opj_stream_t *stream = nullptr;
    ~Jp2Resources()
    {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (image)
            opj_image_destroy(image);
    }
};

// ---------------------------------------------------------------- TIFF

struct TiffMemory
{
    MemoryStream stream;
    QString error;
};

tmsize_t tiffRead(thandle_t h, void *buf, tmsize_t size)
{
    auto *m = static_cast<TiffMemory *>(h);
    const qint64 n = std::clamp<qint64>(m->stream.size - m->stream.pos, 0, size);
    std::memcpy(buf, m->stream.data.constData() + m->stream.pos, size_t(n));
    m->stream.pos += n;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t h, void *buf, tmsize_t size)
{
    return tmsize_t(jp2Write(buf, OPJ_SIZE_T(size), &static_cast<TiffMemory *>(h)->stream));
}

toff_t tiffSeek(thandle_t h, toff_t off, int whence)
{
    auto *m = static_cast<TiffMemory *>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = m->stream.pos;
    else if (whence == SEEK_END)
        base = m->stream.size;
    const qint64 target = base + qint64(off);
    if (target < 0 || !m->stream.ensure(std::max(target, m->stream.size)))
        return toff_t(-1);
    m->stream.size = std::max(m->stream.size, m->stream.pos); // ensure() does not move size back
    m->stream.pos = target;
    return toff_t(target);
}

int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t h) { return toff_t(static_cast<TiffMemory *>(h)->stream.size); }

int tiffMap(thandle_t, void **, toff_t *) { return 0; }

void tiffUnmap(thandle_t, void *, toff_t) {}

int tiffErrorHandler(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
{
    auto *m = static_cast<TiffMemory *>(user);
    if (m->error.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->error = QString::fromLocal8Bit(module ? module : "") + QStringLiteral(": ") +
                   QString::fromLocal8Bit(text);
    }
    return 1;
}

int tiffWarningHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

} // namespace

std::optional<ImageFileFormat> formatForSuffix(const QString &suffix)
{
    const QString s = suffix.toLower();
    if (s == u"jpg" || s == u"jpeg" || s == u"jpe")
        return ImageFileFormat::Jpeg;
    if (s == u"jp2")
        return ImageFileFormat::Jpeg2000;
    if (s == u"bmp")
        return ImageFileFormat::Bmp;
    if (s == u"tif" || s == u"tiff")
        return ImageFileFormat::Tiff;
    if (s == u"pdf")
        return ImageFileFormat::Pdf;
    if (s == u"png")
        return ImageFileFormat::Png;
    if (!s.isEmpty() && QImageWriter::supportedImageFormats().contains(s.toLatin1()))
        return ImageFileFormat::QtPlugin;
    return std::nullopt;
}

QString suffixForFormat(ImageFileFormat format)
{
    switch (format) {
    case ImageFileFormat::Jpeg:
        return QStringLiteral("jpg");
    case ImageFileFormat::Jpeg2000:
        return QStringLiteral("jp2");
    case ImageFileFormat::Bmp:
        return QStringLiteral("bmp");
    case ImageFileFormat::Tiff:
        return QStringLiteral("tif");
    case ImageFileFormat::Pdf:
        return QStringLiteral("pdf");
    case ImageFileFormat::Png:
        return QStringLiteral("png");
    case ImageFileFormat::QtPlugin:
        break;
    }
    return QString();
}

std::optional<ImageFileFormat> formatForReader(const QString &fileFormat)
{
    const QString f = fileFormat.toLower();
    if (f == u"jpeg" || f == u"jpg")
        return ImageFileFormat::Jpeg;
    if (f == u"jp2")
        return ImageFileFormat::Jpeg2000;
    if (f == u"bmp")
        return ImageFileFormat::Bmp;
    if (f == u"tif" || f == u"tiff")
        return ImageFileFormat::Tiff;
    if (f == u"png" || f == u"gif")
        return ImageFileFormat::Png;
    return std::nullopt;
}

std::optional<QByteArray> encodeJpeg(const QImage &image, int quality, int dpiX, int dpiY,
                                     QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    const QImage src = asRgb32(image);
    const JpegSource source{src.width(), src.height(), imageRow,
                            const_cast<void *>(static_cast<const void *>(&src))};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compressJpeg(source, std::clamp(quality, 1, 100), clampDpi(dpiX),
                                 clampDpi(dpiY), nullptr, 0, nullptr, &buffer, &size, message);
    std::optional<QByteArray> out;
    if (ok && size <= static_cast<unsigned long>(std::numeric_limits<qsizetype>::max()))
        out = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    if (!out)
        return fail<QByteArray>(error, QStringLiteral("JPEG-Kodierung fehlgeschlagen (%1).")
                                           .arg(QString::fromLocal8Bit(message)));
    return out;
}

std::optional<QByteArray> encodeJp2(const QImage &image, int dpiX, int dpiY, QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    const QImage src = asRgb32(image);
    const int w = src.width();
    const int h = src.height();
    // Tiles keep the encoder's planes small: a whole sheet as 32-bit planes
    // would need several hundred megabytes.
    const int tileW = std::min(1024, w);
    const int tileH = std::min(1024, h);
    int levels = 1;
    while (levels < 6 && (1 << levels) <= std::min(tileW, tileH))
        ++levels;

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0; // lossless
    params.cp_disto_alloc = 1;
    params.numresolution = levels;
    params.tile_size_on = OPJ_TRUE;
    params.cp_tx0 = 0;
    params.cp_ty0 = 0;
    params.cp_tdx = tileW;
    params.cp_tdy = tileH;
    params.tcp_mct = 1;

    opj_image_cmptparm_t comps[3];
    std::memset(comps, 0, sizeof comps);
    for (auto &c : comps) {
        c.dx = 1;
        c.dy = 1;
        c.w = OPJ_UINT32(w);
        c.h = OPJ_UINT32(h);
        c.prec = 8;
        c.sgnd = 0;
    }
    QString message;
    Jp2Resources res;
    MemoryStream out;
    res.image = opj_image_tile_create(3, comps, OPJ_CLRSPC_SRGB);
    if (!res.image)
        return fail<QByteArray>(error, QStringLiteral("Nicht genügend Speicher."));
    res.image->x0 = 0;
    res.image->y0 = 0;
    res.image->x1 = OPJ_UINT32(w);
    res.image->y1 = OPJ_UINT32(h);
    res.codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_set_error_handler(res.codec, jp2Message, &message);
    opj_set_warning_handler(res.codec, jp2Quiet, nullptr);
    opj_set_info_handler(res.codec, jp2Quiet, nullptr);
    bool ok = opj_setup_encoder(res.codec, &params, res.image);
    if (ok)
        opj_codec_set_threads(res.codec, std::max(1, QThread::idealThreadCount()));
    res.stream = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(res.stream, &out, nullptr);
    opj_stream_set_write_function(res.stream, jp2Write);
    opj_stream_set_skip_function(res.stream, jp2Skip);
    opj_stream_set_seek_function(res.stream, jp2Seek);
    ok = ok && opj_start_compress(res.codec, res.image, res.stream);

    const int tilesX = (w + tileW - 1) / tileW;
    const int tilesY = (h + tileH - 1) / tileH;
    std::vector<OPJ_BYTE> planes(size_t(tileW) * size_t(tileH) * 3);
    for (int ty = 0; ok && ty < tilesY; ++ty) {
        for (int tx = 0; ok && tx < tilesX; ++tx) {
            const int x0 = tx * tileW;
            const int y0 = ty * tileH;
            const int tw = std::min(tileW, w - x0);
            const int th = std::min(tileH, h - y0);
            const size_t plane = size_t(tw) * size_t(th);
            OPJ_BYTE *r = planes.data();
            OPJ_BYTE *g = r + plane;
            OPJ_BYTE *b = g + plane;
            for (int y = 0; y < th; ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y0 + y)) + x0;
                for (int x = 0; x < tw; ++x) {
                    *r++ = OPJ_BYTE(qRed(line[x]));
                    *g++ = OPJ_BYTE(qGreen(line[x]));
                    *b++ = OPJ_BYTE(qBlue(line[x]));
                }
            }
            ok = opj_write_tile(res.codec, OPJ_UINT32(ty * tilesX + tx), planes.data(),
                                OPJ_UINT32(plane * 3), res.stream);
        }
    }
    ok = ok && opj_end_compress(res.codec, res.stream);
    if (!ok) {
        return fail<QByteArray>(
            error, QStringLiteral("JPEG-2000-Kodierung fehlgeschlagen (%1).").arg(message));
    }
    out.data.truncate(qsizetype(out.size));
    if (!insertJp2Resolution(out.data, clampDpi(dpiX), clampDpi(dpiY)))
        return fail<QByteArray>(error, QStringLiteral("JPEG-2000-Datei ohne Kopfdaten."));
    return std::move(out.data);
}

std::optional<QByteArray> encodeBmp(const QImage &image, int dpiX, int dpiY, QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    const QImage src = asRgb32(image);
    const qint64 stride = (qint64(src.width()) * 3 + 3) & ~qint64(3);
    const qint64 pixelBytes = stride * src.height();
    const qint64 fileSize = 14 + 40 + pixelBytes;
    if (fileSize > std::numeric_limits<qint32>::max())
        return fail<QByteArray>(error,
                                QStringLiteral("Das Bild ist für eine Bitmap-Datei zu groß."));
    QByteArray out(qsizetype(fileSize), '\0');
    char *d = out.data();
    auto le16 = [](char *p, quint16 v) { qToLittleEndian(v, p); };
    auto le32 = [](char *p, quint32 v) { qToLittleEndian(v, p); };
    d[0] = 'B';
    d[1] = 'M';
    le32(d + 2, quint32(fileSize));
    le32(d + 10, 14 + 40);
    le32(d + 14, 40);
    le32(d + 18, quint32(src.width()));
    le32(d + 22, quint32(src.height())); // positive: rows bottom-up
    le16(d + 26, 1);
    le16(d + 28, 24);
    le32(d + 34, quint32(pixelBytes));
    le32(d + 38, quint32(std::lround(clampDpi(dpiX) / 0.0254)));
    le32(d + 42, quint32(std::lround(clampDpi(dpiY) / 0.0254)));
    char *pixels = d + 54;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        uchar *row = reinterpret_cast<uchar *>(pixels + stride * (src.height() - 1 - y));
        for (int x = 0; x < src.width(); ++x) {
            *row++ = uchar(qBlue(line[x]));
            *row++ = uchar(qGreen(line[x]));
            *row++ = uchar(qRed(line[x]));
        }
    }
    return out;
}

std::optional<QByteArray> encodeTiff(const QImage &image, int dpiX, int dpiY, QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    const QImage src = asRgb32(image);
    TiffMemory mem;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffErrorHandler, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarningHandler, nullptr);
    // "w8" would be BigTIFF; files above 4 GB are not a case for a photo sheet.
    TIFF *tif = TIFFClientOpenExt("memory", "w", &mem, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                  tiffSize, tiffMap, tiffUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return fail<QByteArray>(
            error, QStringLiteral("TIFF-Kodierung fehlgeschlagen (%1).").arg(mem.error));
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(src.width())) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(src.height())) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(clampDpi(dpiX))) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(clampDpi(dpiY))) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uchar> row(size_t(src.width()) * 3);
    for (int y = 0; ok && y < src.height(); ++y) {
        rgb32ToRgb(src.constScanLine(y), row.data(), src.width());
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFFlush(tif);
    TIFFClose(tif);
    if (!ok || !mem.error.isEmpty())
        return fail<QByteArray>(
            error, QStringLiteral("TIFF-Kodierung fehlgeschlagen (%1).").arg(mem.error));
    mem.stream.data.truncate(qsizetype(mem.stream.size));
    return std::move(mem.stream.data);
}

std::optional<QByteArray> encodePng(const QImage &image, int dpiX, int dpiY,
                                    const QString &software, QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    // Qt's PNG writer puts dotsPerMeter into pHYs; a shallow copy carries
    // the resolution and the producer text without copying pixels.
    QImage out = image;
    out.setDotsPerMeterX(int(std::lround(clampDpi(dpiX) / 0.0254)));
    out.setDotsPerMeterY(int(std::lround(clampDpi(dpiY) / 0.0254)));
    if (!software.isEmpty())
        out.setText(QStringLiteral("Software"), software);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(out))
        return fail<QByteArray>(error,
                                QStringLiteral("Die PNG-Datei konnte nicht angelegt werden: ") +
                                    writer.errorString());
    buffer.close();
    return buffer.data();
}

std::optional<QByteArray> encodeWithQt(const QImage &image, const QByteArray &qtFormat,
                                       QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    if (qtFormat.isEmpty() || !QImageWriter::supportedImageFormats().contains(qtFormat))
        return fail<QByteArray>(error,
                                QStringLiteral("Dieses Dateiformat wird nicht unterstützt."));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    if (!writer.write(image))
        return fail<QByteArray>(error, QStringLiteral("Die Datei konnte nicht angelegt werden: ") +
                                           writer.errorString());
    buffer.close();
    return buffer.data();
}

namespace {

// Decimal for PDF: enough places that a page is exact to far below 0.01 mm.
QByteArray pdfNumber(double v) { return QByteArray::number(v, 'f', 4); }

// A PDF text string as UTF-16BE with byte-order mark, in hex.
QByteArray pdfText(const QString &text)
{
    QByteArray hex("<FEFF");
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

// The image as 8-bit RGB, compressed row by row (no full-size copy).
std::optional<QByteArray> deflateRgb(const QImage &src)
{
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    QByteArray out;
    std::vector<uchar> row(size_t(src.width()) * 3);
    std::vector<uchar> chunk(64 * 1024);
    bool ok = true;
    for (int y = 0; ok && y <= src.height(); ++y) {
        const bool last = y == src.height();
        if (!last) {
            rgb32ToRgb(src.constScanLine(y), row.data(), src.width());
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        } else {
            z.next_in = nullptr;
            z.avail_in = 0;
        }
        int rc = Z_OK;
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out.append(reinterpret_cast<const char *>(chunk.data()),
                       qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> encodePdf(const QImage &image, int dpiX, int dpiY, const QString &creator,
                                    QString *error)
{
    if (image.isNull())
        return fail<QByteArray>(error, QStringLiteral("Es ist kein Bild vorhanden."));
    const int dx = clampDpi(dpiX);
    const int dy = clampDpi(dpiY);
    const QImage src = asRgb32(image);
    const std::optional<QByteArray> pixels = deflateRgb(src);
    if (!pixels)
        return fail<QByteArray>(error,
                                QStringLiteral("Die PDF-Datei konnte nicht angelegt werden."));
    // One page of exactly the sheet's physical size in (fractional) points,
    // and the image filling it, so that it prints at its true size.
    const QByteArray w = pdfNumber(src.width() * 72.0 / dx);
    const QByteArray h = pdfNumber(src.height() * 72.0 / dy);
    const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";

    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto stream = [&](const QByteArray &dict, const QByteArray &data) {
        object("<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + ' ' + h +
           "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(src.width()) +
               " /Height " + QByteArray::number(src.height()) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
           *pixels);
    stream(QByteArray(), content);
    object("<< /Creator " + pdfText(creator) + " /Producer " + pdfText(creator) + " >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
           " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

ExivWriter::Metadata metadataFor(const ImageWriteOptions &options, int width, int height)
{
    ExivWriter::Metadata meta;
    meta.exif = options.exif;
    meta.iptc = options.iptc;
    meta.software = options.software;
    meta.dpiX = clampDpi(options.dpiX);
    meta.dpiY = clampDpi(options.dpiY);
    meta.width = width;
    meta.height = height;
    return meta;
}

[[noreturn]] void throwNotSaved(const QString &fileName, const QString &why)
{
    throw PortrikaError(QStringLiteral("Das Bild konnte nicht unter \"%1\" gespeichert werden.\n%2")
                            .arg(QDir::toNativeSeparators(fileName), why));
}

} // namespace

std::vector<qint64> sameRowKeys(const QImage &image)
{
    std::vector<qint64> keys(size_t(std::max(0, image.height())));
    const int width = image.width();
    if (width <= 0 || image.depth() != 32)
        return {};
    // A few pixels spread over the row find the candidate; the whole row
    // decides.
    constexpr int kSamples = 64;
    const size_t bytes = size_t(width) * 4;
    std::unordered_map<quint64, int> first;
    first.reserve(keys.size());
    for (int y = 0; y < image.height(); ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        quint64 h = 1469598103934665603ull;
        for (int i = 0; i < kSamples; ++i)
            h = (h ^ p[qint64(i) * (width - 1) / (kSamples - 1)]) * 1099511628211ull;
        const auto [it, added] = first.try_emplace(h, y);
        keys[size_t(y)] = y;
        if (!added && std::memcmp(image.constScanLine(it->second), p, bytes) == 0)
            keys[size_t(y)] = it->second;
    }
    return keys;
}

void writeImageRows(const QString &fileName, const ImageRows &rows, ImageFileFormat format,
                    const ImageWriteOptions &options, ExistingFile existing)
{
    if (rows.width <= 0 || rows.height <= 0)
        throwNotSaved(fileName, QStringLiteral("Es ist kein Bild vorhanden."));
    if (format != ImageFileFormat::Jpeg) {
        QImage image(rows.width, rows.height, QImage::Format_RGB32);
        if (image.isNull())
            throwNotSaved(fileName, QStringLiteral("Nicht genügend Speicher."));
        for (int y = 0; y < rows.height; ++y)
            std::memcpy(image.scanLine(y), rows.row(y), size_t(rows.width) * 4);
        writeImageFile(fileName, image, format, options, existing);
        return;
    }
    QString why;
    const auto segments =
        ExivWriter::jpegSegments(metadataFor(options, rows.width, rows.height), &why);
    if (!segments)
        throwNotSaved(fileName, why);
    const int quality = std::clamp(options.jpegQuality, 1, 100);
    const FileProducer produce = [&](const FileWriteFunction &write, QString *error) {
        // The encoder's pieces gathered into larger writes; the buffer is kept
        // by each thread from sheet to sheet, and 256 KiB are a dozen writes
        // for a sheet and little beside the cut.
        thread_local std::vector<char> buffer(size_t(256) << 10);
        size_t used = 0;
        bool failed = false;
        const FileWriteFunction gathered = [&](const char *data, qsizetype size) {
            while (!failed && size > 0) {
                if (used == buffer.size()) {
                    failed = !write(buffer.data(), qsizetype(used));
                    used = 0;
                    continue;
                }
                const size_t n = std::min(size_t(size), buffer.size() - used);
                std::memcpy(buffer.data() + used, data, n);
                used += n;
                data += n;
                size -= qsizetype(n);
            }
            return !failed;
        };
        const auto flush = [&] {
            if (!failed && used > 0)
                failed = !write(buffer.data(), qsizetype(used));
            used = 0;
            return !failed;
        };
        JpegBandSettings settings;
        settings.quality = quality;
        settings.dpiX = clampDpi(options.dpiX);
        settings.dpiY = clampDpi(options.dpiY);
        settings.segments = segments->constData();
        settings.segmentCount = segments->size();
        const bool ok = encodeJpegInBands(rows, settings, gathered, error);
        return flush() && ok;
    };
    if (!replaceFileStreamed(fileName, produce, &why, existing))
        throwNotSaved(fileName, why);
}

void writeImageFile(const QString &fileName, const QImage &image, ImageFileFormat format,
                    const ImageWriteOptions &options, ExistingFile existing)
{
    QString why;
    std::optional<QByteArray> bytes;
    const ExivWriter::Metadata meta = metadataFor(options, image.width(), image.height());
    switch (format) {
    case ImageFileFormat::Jpeg: {
        // Encoded straight into the temporary file, the metadata as marker
        // segments: the encoded file is never held, parsed or copied.
        if (image.isNull())
            throwNotSaved(fileName, QStringLiteral("Es ist kein Bild vorhanden."));
        const QImage src = asRgb32(image);
        const std::vector<qint64> keys = sameRowKeys(src);
        ImageRows rows{
            src.width(), src.height(), [&src](int y) { return src.constScanLine(y); }, {}, true};
        if (keys.size() == size_t(src.height()))
            rows.key = [&keys](int y) { return keys[size_t(y)]; };
        writeImageRows(fileName, rows, format, options, existing);
        return;
    }
    case ImageFileFormat::Jpeg2000:
        bytes = encodeJp2(image, options.dpiX, options.dpiY, &why);
        break;
    case ImageFileFormat::Bmp:
        bytes = encodeBmp(image, options.dpiX, options.dpiY, &why);
        break;
    case ImageFileFormat::Tiff:
        bytes = encodeTiff(image, options.dpiX, options.dpiY, &why);
        break;
    case ImageFileFormat::Pdf:
        bytes = encodePdf(image, options.dpiX, options.dpiY, options.software, &why);
        break;
    case ImageFileFormat::Png:
        bytes = encodePng(image, options.dpiX, options.dpiY, options.software, &why);
        break;
    case ImageFileFormat::QtPlugin:
        bytes = encodeWithQt(image, QFileInfo(fileName).suffix().toLower().toLatin1(), &why);
        break;
    }
    if (bytes && (format == ImageFileFormat::Jpeg2000 || format == ImageFileFormat::Tiff)) {
        if (!ExivWriter::embed(&*bytes, meta, &why))
            bytes.reset();
    }
    if (bytes && !replaceFile(fileName, *bytes, &why, existing))
        bytes.reset();
    if (!bytes)
        throwNotSaved(fileName, why);
}
