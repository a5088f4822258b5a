#pragma once

#include "platform/imageparams.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The photo view's file reader. The file's first bytes decide the reader,
// never its name. Every failure comes back as a German message naming the
// file; nothing here shows a dialog.

enum class ImageFileKind { Unknown, Jpeg, Png, Gif, Bmp, Ico, Tiff, Emf, Wmf };

// head: the first bytes of the file (64 are plenty).
[[nodiscard]] ImageFileKind sniffImageKind(const QByteArray &head);

class PhotoBuffer;

struct ImageLoadOptions
{
    bool adjustOrientation = true; // turn JPEGs upright by their EXIF orientation
    bool equaliseDpi = true;       // resample when horizontal and vertical dpi differ
    // Memory kept from photo to photo for decoded JPEGs (the batch); unset:
    // each photo gets new memory.
    PhotoBuffer *buffer = nullptr;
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

// The helper program that renders EMF and WMF files in a separate, limited
// process: $PORTRIKA_METAFILE_HELPER, else "portrika-metafile" beside the program.
[[nodiscard]] QString metafileHelperPath();
