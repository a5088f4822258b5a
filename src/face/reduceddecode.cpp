#include "face/reduceddecode.h"

#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// A hostile progressive file can repeat scans without end; real files have a
// few dozen at most.
constexpr int kMaxScans = 1000;

struct Context
{
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
};

[[noreturn]] void fail(j_common_ptr cinfo)
{
    auto *ctx = reinterpret_cast<Context *>(cinfo->err);
    std::longjmp(ctx->jump, 1);
}

// A warning (level -1) means damaged data that libjpeg would fill with grey:
// refused, the caller falls back to the whole decode. Trace messages pass.
void warning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        fail(cinfo);
}

void countScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            fail(cinfo);
    }
}

// The decode proper. Everything it changes lives in *out and *cinfo, owned by
// the caller, so nothing local to this function (the one that calls setjmp)
// is changed between setjmp and a jump back.
bool decode(const QByteArray &data, int minShortSide, qint64 maxPixels,
            jpeg_decompress_struct *cinfo, Context *ctx, ReducedJpeg *out,
            std::vector<JSAMPLE> *greyRow)
{
    if (setjmp(ctx->jump))
        return false;
    jpeg_create_decompress(cinfo);
    ctx->progress.progress_monitor = countScans;
    cinfo->progress = &ctx->progress;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK ||
        (cinfo->num_components != 1 && cinfo->num_components != 3) ||
        qint64(cinfo->image_width) * qint64(cinfo->image_height) > maxPixels)
        return false;
    const int w = int(cinfo->image_width), h = int(cinfo->image_height);
    const int shorter = std::min(w, h);
    out->denominator = 1;
    for (const int d : {8, 4, 2}) {
        if ((shorter + d - 1) / d >= minShortSide) {
            out->denominator = d;
            break;
        }
    }
    const bool grey = cinfo->num_components == 1;
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(out->denominator);
    // BGRX in memory is Format_RGB32 on a little-endian machine.
    cinfo->out_color_space =
        grey ? JCS_GRAYSCALE
             : (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = FALSE; // chroma at the reduced size needs no smoothing
    jpeg_start_decompress(cinfo);
    out->image = QImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB32);
    if (out->image.isNull())
        return false;
    if (grey)
        greyRow->resize(cinfo->output_width);
    while (cinfo->output_scanline < cinfo->output_height) {
        uchar *line = out->image.scanLine(int(cinfo->output_scanline));
        if (grey) {
            JSAMPROW row = greyRow->data();
            jpeg_read_scanlines(cinfo, &row, 1);
            auto *px = reinterpret_cast<QRgb *>(line);
            for (size_t x = 0; x < greyRow->size(); ++x)
                px[x] = qRgb((*greyRow)[x], (*greyRow)[x], (*greyRow)[x]);
        } else {
            JSAMPROW row = line;
            jpeg_read_scanlines(cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(cinfo);
    out->fullSize = QSize(w, h);
    return true;
}

} // namespace

ReducedJpeg decodeReducedJpeg(const QByteArray &data, int minShortSide, qint64 maxPixels)
{
    if (data.size() < 4)
        return {};
    jpeg_decompress_struct cinfo{};
    Context ctx;
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = fail;
    ctx.err.emit_message = warning;
    ReducedJpeg out;
    std::vector<JSAMPLE> greyRow;
    const bool ok = decode(data, minShortSide, maxPixels, &cinfo, &ctx, &out, &greyRow);
    jpeg_destroy_decompress(&cinfo);
    return ok ? out : ReducedJpeg{};
}
