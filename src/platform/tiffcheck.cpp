#include "tiffcheck.h"

#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace {

struct Source
{
    const uchar *data = nullptr;
    qint64 size = 0;
    qint64 pos = 0;
};

tmsize_t readProc(thandle_t h, void *buf, tmsize_t n)
{
    auto *s = static_cast<Source *>(h);
    const qint64 count = std::clamp<qint64>(s->size - s->pos, 0, qint64(n));
    std::memcpy(buf, s->data + s->pos, size_t(count));
    s->pos += count;
    return tmsize_t(count);
}

tmsize_t writeProc(thandle_t, void *, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    auto *s = static_cast<Source *>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->size;
    const qint64 target = base + qint64(off);
    if (target < 0)
        return toff_t(-1);
    s->pos = target;
    return toff_t(target);
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<Source *>(h)->size); }
int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}
int quietHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TiffCheck checkOpened(TIFF *tif, qint64 fileSize)
{
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // Qt reads unsigned integer samples of up to 16 bits.
    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXIEEEFP ||
        format == SAMPLEFORMAT_COMPLEXINT || bits > 16)
        return TiffCheck::Unsupported;

    // Every strip or tile must lie inside the file and hold something;
    // otherwise the picture would be padding only.
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0)
        return TiffCheck::Damaged;
    const uint64_t *offsets = nullptr;
    const uint64_t *byteCounts = nullptr;
    const ttag_t offsetTag = TIFFIsTiled(tif) ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
    const ttag_t countTag = TIFFIsTiled(tif) ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    if (!TIFFGetField(tif, offsetTag, &offsets) || !TIFFGetField(tif, countTag, &byteCounts) ||
        !offsets || !byteCounts)
        return TiffCheck::Damaged;
    for (uint32_t i = 0; i < count; ++i) {
        if (byteCounts[i] == 0 || offsets[i] >= uint64_t(fileSize) ||
            byteCounts[i] > uint64_t(fileSize) - offsets[i])
            return TiffCheck::Damaged;
    }
    return TiffCheck::Readable;
}

} // namespace

TiffCheck checkTiff(const uchar *data, qint64 size)
{
    Source source{data, size, 0};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
    // "m": the data is in memory already.
    TIFF *tif = TIFFClientOpenExt("tiff", "rm", &source, readProc, writeProc, seekProc, closeProc,
                                  sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return TiffCheck::Damaged;
    const TiffCheck result = checkOpened(tif, size);
    TIFFClose(tif);
    return result;
}
