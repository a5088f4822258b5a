#pragma once

#include "platform/imageparams.h"
#include "platform/jpegdecoder.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

// The photo view's file reader. The file's first bytes decide the reader,
// never its name. Every failure comes back as a German message naming the
// file; nothing here shows a dialog.

enum class ImageFileKind { Unknown, Jpeg, Png, Gif, Bmp, Ico, Tiff, Emf, Wmf };

// head: the first bytes of the file (64 are plenty).
[[nodiscard]] ImageFileKind sniffImageKind(const QByteArray &head);

struct ImageLoadOptions
{
    bool adjustOrientation = true; // turn JPEGs upright by their EXIF orientation
    bool equaliseDpi = true;       // resample when horizontal and vertical dpi differ
};

struct LoadResult
{
    QImage image;       // Format_RGB32; transparent parts laid on white
    ImageParams params; // resolution and metadata of the file
    QString error;      // German, names the file; empty on success
    [[nodiscard]] bool ok() const { return error.isEmpty() && !image.isNull(); }
};

// Decoded pictures larger than this are refused before any pixel is read
// (about 268 megapixels in RGB32).
inline constexpr qint64 kMaxDecodedImageBytes = qint64(1) << 30;

[[nodiscard]] LoadResult loadImageFile(const QString &path, const ImageLoadOptions &options = {});

// For a caller that cuts a section of the photo and never shows it (the
// batch): of a JPEG only the section is kept, so the whole photo never lies
// in memory. The area is asked for and given in the photo's upright pixels
// (after the EXIF orientation); the section comes back upright.
struct ImageSectionRequest
{
    // The photo's size -> the area to keep, in photo pixels (clipped to the
    // photo); std::nullopt when the caller needs the photo whole after all.
    std::function<std::optional<QRect>(QSize photoSize)> area;
    // Set: every row of the photo is decoded and handed here, a strip at a
    // time, top to bottom as stored (before the EXIF orientation);
    // Format_RGB32. Empty: only the rows and columns the area needs are
    // decoded.
    std::function<void(const uchar *bits, qsizetype bytesPerLine, int width, int y, int count)>
        strip;
    // Without strip: estimate the whole photo's mean colour from the JPEG's
    // blocks (SectionLoadResult::means).
    bool blockMeans = false;
};

struct SectionLoadResult
{
    // image: the kept area; error as for loadImageFile.
    LoadResult loaded;
    QPoint origin;   // the area's top-left corner in the photo
    QSize photoSize; // the whole photo's size
    // The estimate asked for by blockMeans, when the file allows it.
    std::optional<JpegBlockMeans> means;
    // Not a photo that can be cut while it is decoded (not a JPEG,
    // resampled for unequal resolutions, or the area was declined or lies
    // beside the photo): load it with
    // loadImageFile instead. Nothing was handed to strip then.
    bool whole = false;
};

[[nodiscard]] SectionLoadResult loadImageSection(const QString &path,
                                                 const ImageLoadOptions &options,
                                                 const ImageSectionRequest &request);

// The helper program that renders EMF and WMF files in a separate, limited
// process: $PORTRIKA_METAFILE_HELPER, else "portrika-metafile" beside the program.
[[nodiscard]] QString metafileHelperPath();
