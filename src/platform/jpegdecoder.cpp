#include "platform/jpegdecoder.h"

#include "platform/imagebuffer.h"

#include <QIODevice>
#include <QSysInfo>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// A hostile progressive file can repeat scans without end; real files have a
// few dozen at most.
constexpr int kMaxScans = 1000;

// Feeds libjpeg from a device a chunk at a time, so a file need not lie in
// memory whole. The end of the data reads as an end marker after libjpeg's
// own "premature end" warning, as with its memory source.
struct DeviceSource
{
    jpeg_source_mgr pub{};
    QIODevice *device = nullptr;
    std::vector<JOCTET> chunk;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<DeviceSource *>(cinfo->src);
    qint64 n =
        src->device->read(reinterpret_cast<char *>(src->chunk.data()), qint64(src->chunk.size()));
    if (n <= 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->chunk[0] = 0xFF;
        src->chunk[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->chunk.data();
    src->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr *src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

struct DecodeContext
{
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    JpegDecodeResult result;
    std::vector<uchar> cmykRow; // only for CMYK/YCCK files
    // A section decode: the request, the kept area and the strip buffer.
    const JpegSectionRequest *section = nullptr;
    DeviceSource source; // used when reading from a device
    QRect keep;
    std::vector<uchar> strip;
    bool allRowsRead = false;
    bool tooLarge = false;
    bool unsupported = false;
    bool declined = false;
};

DecodeContext *contextOf(j_common_ptr cinfo)
{
    // err is the first member, so the error manager's address is the context's.
    return reinterpret_cast<DecodeContext *>(cinfo->err);
}

[[noreturn]] void abortDecode(j_common_ptr cinfo)
{
    DecodeContext *ctx = contextOf(cinfo);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    ctx->result.detail = QString::fromLocal8Bit(text);
    const int code = cinfo->err->msg_code;
    // Valid files of a kind this libjpeg does not decode: 12- or 16-bit
    // samples, lossless or hierarchical processes, arithmetic coding in a
    // build without it.
    if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_NOT_COMPILED ||
        code == JERR_ARITH_NOTIMPL || code == JERR_CCIR601_NOTIMPL)
        ctx->unsupported = true;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG ||
        code == JERR_WIDTH_OVERFLOW) {
        ctx->tooLarge = true;
        // Beyond libjpeg's own bound the header is refused before our size
        // check; the user still gets to read the declared size.
        const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (cinfo->is_decompressor && ctx->result.width == 0) {
            ctx->result.width = static_cast<int>(qMin<JDIMENSION>(d->image_width, INT_MAX));
            ctx->result.height = static_cast<int>(qMin<JDIMENSION>(d->image_height, INT_MAX));
        }
    }
    std::longjmp(ctx->jump, 1);
}

void onErrorExit(j_common_ptr cinfo) { abortDecode(cinfo); }

// libjpeg reports truncation and broken entropy data only as warnings and
// fills the rest with grey; we stop at the first one and call the file damaged.
void onEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    DecodeContext *ctx = contextOf(cinfo);
    cinfo->err->num_warnings++;
    if (ctx->allRowsRead)
        return; // a missing EOI after complete image data hurts nobody
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
        abortDecode(cinfo);
    default:
        break; // e.g. extraneous bytes before a marker, common in camera files
    }
}

void onProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        contextOf(cinfo)->result.detail = QStringLiteral("too many scans");
        std::longjmp(contextOf(cinfo)->jump, 1);
    }
}

double toDpi(int unit, int density)
{
    if (density <= 0)
        return 0;
    if (unit == 1)
        return density;
    if (unit == 2)
        return density * 2.54;
    return 0; // unit 0 gives only the aspect ratio
}

// Adobe writes CMYK inverted; YCCK is converted to that form by libjpeg.
void cmykRowToRgb32(const uchar *src, QRgb *dst, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, src += 4) {
        int c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        dst[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// The pixels' destination, once the picture's size is known: the whole
// picture, or the section's area plus a strip buffer. False when the memory
// cannot be had or the section's caller declines.
bool prepareOutput(DecodeContext *ctx, int width, int height, int stripRows)
{
    if (!ctx->section) {
        ctx->result.image = ImageBuffer::allocate(width, height, QImage::Format_RGB32);
        ctx->tooLarge = ctx->result.image.isNull(); // allocation refused
        return !ctx->tooLarge;
    }
    const QRect picture(0, 0, width, height);
    const std::optional<QRect> area =
        ctx->section->area ? ctx->section->area(picture.size(), ctx->result.dpiX, ctx->result.dpiY)
                           : std::optional<QRect>(picture);
    ctx->keep = area ? (*area & picture) : QRect();
    if (ctx->keep.isEmpty()) {
        ctx->declined = true;
        return false;
    }
    try {
        ctx->strip.resize(size_t(width) * 4 * size_t(stripRows));
    } catch (const std::bad_alloc &) {
        ctx->tooLarge = true;
        return false;
    }
    ctx->result.origin = ctx->keep.topLeft();
    ctx->result.image =
        ImageBuffer::allocate(ctx->keep.width(), ctx->keep.height(), QImage::Format_RGB32);
    ctx->tooLarge = ctx->result.image.isNull();
    return !ctx->tooLarge;
}

// Hands rows y .. y + count - 1, decoded into the strip buffer, to the
// caller and keeps the part of them inside the area.
void takeStrip(DecodeContext *ctx, int width, int y, int count)
{
    const qsizetype bpl = qsizetype(width) * 4;
    if (ctx->section->strip)
        ctx->section->strip(ctx->strip.data(), bpl, width, y, count);
    const QRect &keep = ctx->keep;
    const int first = std::max(y, keep.top());
    const int last = std::min(y + count - 1, keep.bottom());
    for (int row = first; row <= last; ++row)
        std::memcpy(ctx->result.image.scanLine(row - keep.top()),
                    ctx->strip.data() + qsizetype(row - y) * bpl + qsizetype(keep.left()) * 4,
                    size_t(keep.width()) * 4);
}

// Runs the whole decode; every libjpeg failure comes back here through longjmp,
// so this function owns no object with a destructor.
bool runDecode(DecodeContext *ctx, jpeg_decompress_struct *cinfo, const uchar *data, qsizetype size,
               qint64 maxDecodedBytes)
{
    if (setjmp(ctx->jump))
        return false;

    jpeg_create_decompress(cinfo); // clears every field but err
    cinfo->progress = &ctx->progress;
    cinfo->mem->max_memory_to_use = static_cast<long>(maxDecodedBytes);
    if (ctx->source.device) {
        DeviceSource &src = ctx->source;
        src.pub.init_source = initSource;
        src.pub.fill_input_buffer = fillInputBuffer;
        src.pub.skip_input_data = skipInputData;
        src.pub.resync_to_restart = jpeg_resync_to_restart;
        src.pub.term_source = termSource;
        cinfo->src = &src.pub;
    } else {
        jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    }
    jpeg_read_header(cinfo, TRUE);

    ctx->result.dpiX = cinfo->saw_JFIF_marker ? toDpi(cinfo->density_unit, cinfo->X_density) : 0;
    ctx->result.dpiY = cinfo->saw_JFIF_marker ? toDpi(cinfo->density_unit, cinfo->Y_density) : 0;

    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo->out_color_space = JCS_CMYK;
    else if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        cinfo->out_color_space = JCS_EXT_BGRA; // memory order of 0xAARRGGBB
    else
        cinfo->out_color_space = JCS_EXT_ARGB;
    jpeg_calc_output_dimensions(cinfo);

    ctx->result.width = static_cast<int>(cinfo->output_width);
    ctx->result.height = static_cast<int>(cinfo->output_height);
    if (qint64(cinfo->output_width) * cinfo->output_height * 4 > maxDecodedBytes) {
        ctx->tooLarge = true;
        return false;
    }

    // Hand libjpeg several rows at once into the picture; it decodes whole
    // MCU rows anyway. A strip takes only the rows libjpeg recommends (one or
    // two): it is memory beside the kept section, and libjpeg buffers its
    // MCU row itself. (rec_outbuf_height is known after
    // jpeg_calc_output_dimensions.)
    const int batch = ctx->section ? qBound(1, cinfo->rec_outbuf_height, 16)
                                   : qBound(1, cinfo->rec_outbuf_height * 4, 16);
    // Before the decode starts: a progressive file is read whole there.
    if (!prepareOutput(ctx, ctx->result.width, ctx->result.height, cmyk ? 1 : batch))
        return false;
    jpeg_start_decompress(cinfo);

    QImage &image = ctx->result.image;
    const bool strips = ctx->section != nullptr;
    if (cmyk) {
        const bool inverted = cinfo->saw_Adobe_marker;
        ctx->cmykRow.resize(size_t(cinfo->output_width) * 4);
        JSAMPROW row = ctx->cmykRow.data();
        while (cinfo->output_scanline < cinfo->output_height) {
            const int y = static_cast<int>(cinfo->output_scanline);
            jpeg_read_scanlines(cinfo, &row, 1);
            auto *out = reinterpret_cast<QRgb *>(strips ? ctx->strip.data() : image.scanLine(y));
            cmykRowToRgb32(row, out, ctx->result.width, inverted);
            if (strips)
                takeStrip(ctx, ctx->result.width, y, 1);
        }
    } else {
        JSAMPROW rows[16];
        const qsizetype stripBpl = qsizetype(ctx->result.width) * 4;
        while (cinfo->output_scanline < cinfo->output_height) {
            const int y = static_cast<int>(cinfo->output_scanline);
            const int n = qMin(batch, ctx->result.height - y);
            for (int i = 0; i < n; ++i)
                rows[i] = strips ? ctx->strip.data() + i * stripBpl : image.scanLine(y + i);
            const auto got =
                static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(n)));
            if (strips && got > 0)
                takeStrip(ctx, ctx->result.width, y, got);
        }
    }
    ctx->allRowsRead = true;
    return true;
}

} // namespace

namespace {

// device: read from there instead of data.
JpegDecodeResult decode(const uchar *data, qsizetype size, QIODevice *device,
                        qint64 maxDecodedBytes, const JpegSectionRequest *section)
{
    DecodeContext ctx;
    ctx.section = section;
    if (device) {
        constexpr size_t kChunk = 64 * 1024;
        ctx.source.device = device;
        ctx.source.chunk.resize(kChunk);
    }
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = onErrorExit;
    ctx.err.emit_message = onEmitMessage;
    ctx.progress.progress_monitor = onProgress;

    const bool ok = (device || size > 0) && runDecode(&ctx, &cinfo, data, size, maxDecodedBytes);
    // No jpeg_finish_decompress: it would only read on to the EOI marker.
    jpeg_destroy_decompress(&cinfo);

    JpegDecodeResult result = std::move(ctx.result);
    if (ok) {
        result.status = JpegDecodeResult::Ok;
    } else {
        result.status = ctx.declined      ? JpegDecodeResult::Declined
                        : ctx.tooLarge    ? JpegDecodeResult::TooLarge
                        : ctx.unsupported ? JpegDecodeResult::Unsupported
                                          : JpegDecodeResult::Damaged;
        result.image = QImage();
    }
    return result;
}

} // namespace

JpegDecodeResult decodeJpeg(const uchar *data, qsizetype size, qint64 maxDecodedBytes)
{
    return decode(data, size, nullptr, maxDecodedBytes, nullptr);
}

JpegDecodeResult decodeJpegSection(QIODevice &device, qint64 maxDecodedBytes,
                                   const JpegSectionRequest &request)
{
    return decode(nullptr, 0, &device, maxDecodedBytes, &request);
}
