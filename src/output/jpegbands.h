#pragma once

#include "output/exivwriter.h"
#include "platform/safesave.h"

#include <QString>

struct ImageRows;

// How a picture is encoded as JPEG: the same settings for every band.
struct JpegBandSettings
{
    int quality = 90; // 1 .. 100
    int dpiX = 96;    // JFIF density, dots per inch
    int dpiY = 96;
    // Marker segments (EXIF, IPTC) written right after the JFIF header.
    const ExivWriter::JpegSegment *segments = nullptr;
    qsizetype segmentCount = 0;
    // Threads that encode at once, the caller's own included; 0: one per
    // processor, at most four.
    int threads = 0;
};

// One baseline JPEG (quality as given, 4:4:4, libjpeg's standard Huffman
// tables and accurate integer DCT) with a restart marker after every row of
// 8 x 8 blocks (a JPEG is at most 65500 px wide, so the interval always
// fits its 16 bits). Each such row is then coded on its own, so bands of rows are
// encoded on several threads at once and joined with the markers numbered
// in order; a row of blocks whose eight picture rows carry the same keys as
// an earlier one (the repeated cells of a sheet) is copied instead of
// encoded again. The decoded pixels are those of a plain libjpeg encode with
// these settings: only the markers and the order of work differ.
//
// Bytes go out through write, in order, from the calling thread only.
// False when libjpeg fails (reason in *error, German) or write refuses
// (the caller knows why).
[[nodiscard]] bool encodeJpegInBands(const ImageRows &rows, const JpegBandSettings &settings,
                                     const FileWriteFunction &write, QString *error);
