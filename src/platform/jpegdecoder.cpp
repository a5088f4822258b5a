#include "platform/jpegdecoder.h"

#include "platform/imagebuffer.h"

#include <QIODevice>
#include <QSysInfo>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
// The entropy decoder's interface, to see each block's DC coefficient while
// libjpeg decodes (BlockMeans); unchanged since libjpeg 6b.
#include <jpegint.h>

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

// Sums the colours the blocks' DC coefficients tell (JpegBlockMeans), an
// MCU at a time, in the order libjpeg decodes them.
class BlockMeans
{
public:
    // False for a picture whose colours cannot be told this way (CMYK,
    // YCCK, sampling factors that do not divide the largest ones).
    bool start(j_decompress_ptr cinfo)
    {
        m_ok = false;
        const J_COLOR_SPACE space = cinfo->jpeg_color_space;
        const int n = cinfo->num_components;
        if (!((space == JCS_YCbCr || space == JCS_RGB) && n == 3) &&
            !(space == JCS_GRAYSCALE && n == 1))
            return false;
        m_ycc = space == JCS_YCbCr;
        m_components = n;
        m_width = cinfo->image_width;
        m_height = cinfo->image_height;
        m_maxH = cinfo->max_h_samp_factor;
        m_maxV = cinfo->max_v_samp_factor;
        for (int ci = 0; ci < n; ++ci) {
            const jpeg_component_info &c = cinfo->comp_info[ci];
            if (c.h_samp_factor <= 0 || c.v_samp_factor <= 0 || m_maxH % c.h_samp_factor != 0 ||
                m_maxV % c.v_samp_factor != 0)
                return false;
            m_h[ci] = c.h_samp_factor;
            m_v[ci] = c.v_samp_factor;
        }
        m_sum[0] = m_sum[1] = m_sum[2] = 0;
        m_pixels = 0;
        m_mcus = 0;
        m_ok = true;
        return true;
    }
    // The quantisation tables are known once the scan has started.
    void takeQuantisation(j_decompress_ptr cinfo)
    {
        for (int ci = 0; ci < m_components; ++ci) {
            const JQUANT_TBL *q = cinfo->comp_info[ci].quant_table;
            m_dcStep[ci] = q ? q->quantval[0] : 0;
            if (!q)
                m_ok = false;
        }
    }
    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] long mcus() const { return m_mcus; }

    // One MCU of an interleaved scan (or one block of a picture of one
    // component) at MCU column mx, row my; dc(ci, row, column) gives the
    // quantised DC of component ci's block at that place inside the MCU.
    template <typename Dc> void addMcu(JDIMENSION mx, JDIMENSION my, const Dc &dc)
    {
        ++m_mcus;
        // One cell a block of the full-resolution grid: 8 x 8 pixels.
        const int cellsH = m_components == 1 ? 1 : m_maxH;
        const int cellsV = m_components == 1 ? 1 : m_maxV;
        for (int cy = 0; cy < cellsV; ++cy) {
            const qint64 y0 = (qint64(my) * cellsV + cy) * DCTSIZE;
            if (y0 >= m_height)
                break;
            const qint64 rows = std::min<qint64>(DCTSIZE, m_height - y0);
            for (int cx = 0; cx < cellsH; ++cx) {
                const qint64 x0 = (qint64(mx) * cellsH + cx) * DCTSIZE;
                if (x0 >= m_width)
                    break;
                const qint64 pixels = rows * std::min<qint64>(DCTSIZE, m_width - x0);
                double sample[3] = {};
                for (int ci = 0; ci < m_components; ++ci) {
                    const int bx = m_components == 1 ? 0 : cx * m_h[ci] / m_maxH;
                    const int by = m_components == 1 ? 0 : cy * m_v[ci] / m_maxV;
                    // What the decoder's range limit leaves of the block's mean.
                    sample[ci] =
                        std::clamp(double(dc(ci, by, bx)) * m_dcStep[ci] / DCTSIZE + CENTERJSAMPLE,
                                   0.0, double(MAXJSAMPLE));
                }
                double rgb[3];
                if (m_components == 1) {
                    rgb[0] = rgb[1] = rgb[2] = sample[0];
                } else if (m_ycc) {
                    // libjpeg's YCbCr -> RGB (jdcolor.c), clipped as it clips.
                    const double y = sample[0], cb = sample[1] - CENTERJSAMPLE,
                                 cr = sample[2] - CENTERJSAMPLE;
                    rgb[0] = y + 1.40200 * cr;
                    rgb[1] = y - 0.34414 * cb - 0.71414 * cr;
                    rgb[2] = y + 1.77200 * cb;
                } else {
                    rgb[0] = sample[0];
                    rgb[1] = sample[1];
                    rgb[2] = sample[2];
                }
                for (int k = 0; k < 3; ++k)
                    m_sum[k] += std::clamp(rgb[k], 0.0, double(MAXJSAMPLE)) * double(pixels);
                m_pixels += pixels;
            }
        }
    }

    // The estimate, once every MCU of the picture was added; nothing else.
    [[nodiscard]] std::optional<JpegBlockMeans> result(long expectedMcus) const
    {
        if (!m_ok || m_mcus != expectedMcus || m_pixels != qint64(m_width) * m_height ||
            m_pixels == 0)
            return std::nullopt;
        JpegBlockMeans means;
        means.red = m_sum[0] / double(m_pixels);
        means.green = m_sum[1] / double(m_pixels);
        means.blue = m_sum[2] / double(m_pixels);
        return means;
    }

private:
    bool m_ok = false;
    bool m_ycc = false;
    int m_components = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
    int m_maxH = 1;
    int m_maxV = 1;
    int m_h[3] = {1, 1, 1};
    int m_v[3] = {1, 1, 1};
    int m_dcStep[3] = {};
    double m_sum[3] = {};
    qint64 m_pixels = 0;
    long m_mcus = 0;
};

// The MCUs of the current single scan: in every row of MCUs, how many.
long mcuCount(j_decompress_ptr cinfo)
{
    if (cinfo->comps_in_scan == 1) {
        const jpeg_component_info *c = cinfo->cur_comp_info[0];
        return long(c->width_in_blocks) * long(c->height_in_blocks);
    }
    return long(cinfo->MCUs_per_row) * long(cinfo->MCU_rows_in_scan);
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
    bool multiScan = false; // progressive, or sequential in several scans
    // The block means of a section decode and libjpeg's own MCU decoder,
    // which decodeMcuSeeingDc wraps.
    BlockMeans means;
    boolean (*decodeMcu)(j_decompress_ptr, JBLOCKROW *) = nullptr;
    std::vector<JCOEF> scratch; // blocks_in_MCU blocks of DCTSIZE2 coefficients
    JBLOCKROW scratchRows[D_MAX_BLOCKS_IN_MCU] = {};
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

// libjpeg's MCU decoder with a look at every block's DC on the way. While
// rows are skipped libjpeg decodes the coefficients without keeping them
// (a null buffer): they go into a scratch MCU then, which needs no clearing
// as only the DC is read, and that is always written.
boolean decodeMcuSeeingDc(j_decompress_ptr cinfo, JBLOCKROW *data)
{
    DecodeContext *ctx = contextOf(reinterpret_cast<j_common_ptr>(cinfo));
    JBLOCKROW *blocks = data ? data : ctx->scratchRows;
    if (!ctx->decodeMcu(cinfo, blocks))
        return FALSE; // suspended: called again for the same MCU (never with our source)
    const long n = ctx->means.mcus();
    if (cinfo->comps_in_scan == 1) {
        const auto perRow = long(cinfo->cur_comp_info[0]->width_in_blocks);
        ctx->means.addMcu(JDIMENSION(n % perRow), JDIMENSION(n / perRow),
                          [&](int, int, int) { return blocks[0][0][0]; });
        return TRUE;
    }
    // Blocks in the MCU: each component of the scan in turn, its
    // MCU_height rows of MCU_width blocks.
    int first[MAX_COMPONENTS] = {};
    int width[MAX_COMPONENTS] = {};
    for (int i = 0, blk = 0; i < cinfo->comps_in_scan; ++i) {
        const jpeg_component_info *c = cinfo->cur_comp_info[i];
        first[c->component_index] = blk;
        width[c->component_index] = c->MCU_width;
        blk += c->MCU_blocks;
    }
    const auto perRow = long(cinfo->MCUs_per_row);
    ctx->means.addMcu(JDIMENSION(n % perRow), JDIMENSION(n / perRow),
                      [&](int ci, int row, int column) {
                          return blocks[first[ci] + row * width[ci] + column][0][0];
                      });
    return TRUE;
}

// After jpeg_start_decompress of a single-scan file: every MCU decoded from
// now on passes decodeMcuSeeingDc.
bool watchDc(DecodeContext *ctx, j_decompress_ptr cinfo)
{
    if (cinfo->inputctl->has_multiple_scans || !cinfo->entropy || !cinfo->entropy->decode_mcu ||
        cinfo->blocks_in_MCU <= 0 || cinfo->blocks_in_MCU > D_MAX_BLOCKS_IN_MCU ||
        !ctx->means.start(cinfo))
        return false;
    ctx->means.takeQuantisation(cinfo);
    ctx->scratch.assign(size_t(cinfo->blocks_in_MCU) * DCTSIZE2, 0);
    for (int i = 0; i < cinfo->blocks_in_MCU; ++i)
        ctx->scratchRows[i] =
            reinterpret_cast<JBLOCKROW>(ctx->scratch.data() + size_t(i) * DCTSIZE2);
    ctx->decodeMcu = cinfo->entropy->decode_mcu;
    cinfo->entropy->decode_mcu = decodeMcuSeeingDc;
    return ctx->means.ok();
}

// A section decode without strips: only the area's rows and, to the blocks
// around it, its columns. With block means asked for, the coefficients of
// the rows below the area are read, too (no pixels).
bool readArea(DecodeContext *ctx, jpeg_decompress_struct *cinfo, int batch)
{
    const QRect keep = ctx->keep;
    const int width = ctx->result.width;
    const int height = ctx->result.height;
    // One block column more on either side where the picture goes on:
    // libjpeg smooths the chroma across the edges of blocks and has no
    // neighbour at the edge of a cropped row.
    const int margin = DCTSIZE * cinfo->max_h_samp_factor;
    const int left = std::max(0, keep.left() - margin);
    const int right = std::min(width, keep.right() + 1 + margin);
    auto xoffset = JDIMENSION(left);
    auto cropWidth = JDIMENSION(right - left);
    if (left > 0 || right < width)
        jpeg_crop_scanline(cinfo, &xoffset, &cropWidth);
    const bool watching = ctx->section->blockMeans && watchDc(ctx, cinfo);

    if (keep.top() > 0)
        jpeg_skip_scanlines(cinfo, JDIMENSION(keep.top()));
    if (int(cinfo->output_scanline) != keep.top())
        return false; // libjpeg did not skip as it says it does

    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    const bool inverted = cinfo->saw_Adobe_marker;
    const qsizetype bpl = qsizetype(cinfo->output_width) * 4;
    const qsizetype from = (qsizetype(keep.left()) - qsizetype(xoffset)) * 4;
    if (cmyk) {
        ctx->cmykRow.resize(size_t(bpl));
        batch = 1;
    }
    JSAMPROW rows[16];
    while (int(cinfo->output_scanline) <= keep.bottom()) {
        const int y = int(cinfo->output_scanline);
        const int n = std::min(batch, keep.bottom() + 1 - y);
        for (int i = 0; i < n; ++i)
            rows[i] = cmyk ? ctx->cmykRow.data() : ctx->strip.data() + i * bpl;
        const auto got = int(jpeg_read_scanlines(cinfo, rows, JDIMENSION(n)));
        if (got <= 0)
            return false;
        if (cmyk)
            cmykRowToRgb32(ctx->cmykRow.data(), reinterpret_cast<QRgb *>(ctx->strip.data()),
                           int(cinfo->output_width), inverted);
        for (int i = 0; i < got; ++i)
            std::memcpy(ctx->result.image.scanLine(y + i - keep.top()),
                        ctx->strip.data() + i * bpl + from, size_t(keep.width()) * 4);
    }

    if (watching) {
        // The last row is read, not skipped: libjpeg skips to the end of the
        // picture without decoding anything.
        const int rest = height - int(cinfo->output_scanline);
        if (rest > 1)
            jpeg_skip_scanlines(cinfo, JDIMENSION(rest - 1));
        if (int(cinfo->output_scanline) == height - 1) {
            JSAMPROW row = ctx->strip.data();
            jpeg_read_scanlines(cinfo, &row, 1);
        }
        ctx->result.means = ctx->means.result(mcuCount(cinfo));
    }
    ctx->allRowsRead = true;
    return true;
}

// The block means of a file with several scans (progressive): its
// coefficients read whole by libjpeg, the DCs taken from there.
bool runCoefficientMeans(DecodeContext *ctx, jpeg_decompress_struct *cinfo, qint64 maxDecodedBytes)
{
    if (setjmp(ctx->jump))
        return false;
    jpeg_create_decompress(cinfo);
    cinfo->progress = &ctx->progress;
    cinfo->mem->max_memory_to_use = static_cast<long>(maxDecodedBytes);
    DeviceSource &src = ctx->source;
    src.pub.init_source = initSource;
    src.pub.fill_input_buffer = fillInputBuffer;
    src.pub.skip_input_data = skipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termSource;
    cinfo->src = &src.pub;
    jpeg_read_header(cinfo, TRUE);
    if (!ctx->means.start(cinfo))
        return false;
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(cinfo);
    ctx->means.takeQuantisation(cinfo);
    if (!arrays || !ctx->means.ok())
        return false;
    const int n = cinfo->num_components;
    long expected = 0;
    if (n == 1) {
        const jpeg_component_info &c = cinfo->comp_info[0];
        for (JDIMENSION by = 0; by < c.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*cinfo->mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(cinfo), arrays[0], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < c.width_in_blocks; ++bx)
                ctx->means.addMcu(bx, by, [&](int, int, int) { return row[0][bx][0]; });
        }
        expected = long(c.width_in_blocks) * long(c.height_in_blocks);
    } else {
        const JDIMENSION mcuW = JDIMENSION(DCTSIZE * cinfo->max_h_samp_factor);
        const JDIMENSION mcuH = JDIMENSION(DCTSIZE * cinfo->max_v_samp_factor);
        const JDIMENSION perRow = (cinfo->image_width + mcuW - 1) / mcuW;
        const JDIMENSION mcuRows = (cinfo->image_height + mcuH - 1) / mcuH;
        JBLOCKARRAY rows[MAX_COMPONENTS] = {};
        for (JDIMENSION my = 0; my < mcuRows; ++my) {
            for (int ci = 0; ci < n; ++ci) {
                const jpeg_component_info &c = cinfo->comp_info[ci];
                rows[ci] = (*cinfo->mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(cinfo), arrays[ci],
                    my * JDIMENSION(c.v_samp_factor), JDIMENSION(c.v_samp_factor), FALSE);
            }
            for (JDIMENSION mx = 0; mx < perRow; ++mx)
                ctx->means.addMcu(mx, my, [&](int ci, int row, int column) {
                    const int h = cinfo->comp_info[ci].h_samp_factor;
                    return rows[ci][row][mx * JDIMENSION(h) + JDIMENSION(column)][0];
                });
        }
        expected = long(perRow) * long(mcuRows);
    }
    ctx->result.means = ctx->means.result(expected);
    ctx->allRowsRead = true;
    return true;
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
    ctx->multiScan = jpeg_has_multiple_scans(cinfo);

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

    if (ctx->section && !ctx->section->strip)
        return readArea(ctx, cinfo, batch);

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

std::optional<JpegBlockMeans> coefficientMeans(QIODevice &device, qint64 maxDecodedBytes)
{
    DecodeContext ctx;
    ctx.source.device = &device;
    ctx.source.chunk.resize(64 * 1024);
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = onErrorExit;
    ctx.err.emit_message = onEmitMessage;
    ctx.progress.progress_monitor = onProgress;
    const bool ok = runCoefficientMeans(&ctx, &cinfo, maxDecodedBytes);
    jpeg_destroy_decompress(&cinfo);
    return ok ? ctx.result.means : std::nullopt;
}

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
    if (ok && section && !section->strip && section->blockMeans && !ctx.result.means &&
        ctx.multiScan && device && device->seek(0))
        ctx.result.means = coefficientMeans(*device, maxDecodedBytes);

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
