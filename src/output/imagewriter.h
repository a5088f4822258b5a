#pragma once

#include "output/exivwriter.h"
#include "platform/imageparams.h"
#include "platform/safesave.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Writers for the saved sheet. Each encoder produces the whole file in
// memory, except JPEG in writeImageFile/writeImageRows, which is encoded
// straight into the temporary file with EXIF/IPTC as marker segments. The
// target is replaced through a temporary file and a rename, so a failure
// leaves an existing file and no temporary behind.
//
// QtPlugin: any other type one of Qt's image writers knows (webp, ppm, ico,
// ...), chosen by the target file's suffix; these carry no resolution.
enum class ImageFileFormat { Jpeg, Jpeg2000, Bmp, Tiff, Pdf, Png, QtPlugin };

// By file-name suffix (without dot, any case): jpg jpeg jpe jp2 bmp tif tiff
// pdf png, then the suffixes Qt's image writers accept.
[[nodiscard]] std::optional<ImageFileFormat> formatForSuffix(const QString &suffix);
// By the reader name an opened photo came from ("jpeg", "bmp", "tiff", ...).
// A GIF-born photo is written as PNG: GIF keeps no resolution, and the sheet's
// print size depends on it.
[[nodiscard]] std::optional<ImageFileFormat> formatForReader(const QString &fileFormat);
// The usual suffix (without dot) of a format, empty for QtPlugin.
[[nodiscard]] QString suffixForFormat(ImageFileFormat format);

struct ImageWriteOptions
{
    int dpiX = 96; // resolution stored in the file; the PDF page size follows from it
    int dpiY = 96;
    int jpegQuality = 90;
    QString software; // EXIF "Software"; PDF creator
    QByteArray exif;  // EXIF of the opened photo, carried into JPEG, TIFF and JP2
    QByteArray iptc;  // IPTC-IIM records for JPEG, TIFF and JP2
};

// Encoders: the complete file in memory, or nullopt with a German reason.
// The image is read as Format_RGB32 (others are converted first).
[[nodiscard]] std::optional<QByteArray> encodeJpeg(const QImage &image, int quality, int dpiX,
                                                   int dpiY, QString *error);
[[nodiscard]] std::optional<QByteArray> encodeJp2(const QImage &image, int dpiX, int dpiY,
                                                  QString *error);
[[nodiscard]] std::optional<QByteArray> encodeBmp(const QImage &image, int dpiX, int dpiY,
                                                  QString *error);
[[nodiscard]] std::optional<QByteArray> encodeTiff(const QImage &image, int dpiX, int dpiY,
                                                   QString *error);
// PNG with the resolution in its pHYs chunk (pixels per metre, rounded).
[[nodiscard]] std::optional<QByteArray> encodePng(const QImage &image, int dpiX, int dpiY,
                                                  const QString &software, QString *error);
// Through Qt's writer for qtFormat ("webp", "ppm", ...).
[[nodiscard]] std::optional<QByteArray> encodeWithQt(const QImage &image,
                                                     const QByteArray &qtFormat, QString *error);
[[nodiscard]] std::optional<QByteArray> encodePdf(const QImage &image, int dpiX, int dpiY,
                                                  const QString &creator, QString *error);

// Encodes, adds metadata and replaces fileName (QtPlugin takes the writer
// from fileName's suffix). Throws PortrikaError with a
// German message naming the file; the target is untouched then. With
// ExistingFile::Keep an existing target is refused, at the moment of the
// rename.
void writeImageFile(const QString &fileName, const QImage &image, ImageFileFormat format,
                    const ImageWriteOptions &options,
                    ExistingFile existing = ExistingFile::Replace);

// Rows of a picture that is never held whole: row(y) gives row y in
// Format_RGB32, valid until the next call. Rows may be asked for in any
// order, each at most once for a JPEG.
struct ImageRows
{
    int width = 0;
    int height = 0;
    std::function<const uchar *(int y)> row;
    // Optional: rows with the same key hold the same pixels (the repeated
    // cells of a sheet), so a JPEG encodes them once; a negative key says
    // nothing. Asked for once per row, before any row.
    std::function<qint64(int y)> key;
    // row() may be called from several threads at once and its rows stay
    // valid (a picture in memory); otherwise one call at a time.
    bool shared = false;
};

// The keys of ImageRows for a picture in memory: each row's is the index of
// the first row with the same pixels.
[[nodiscard]] std::vector<qint64> sameRowKeys(const QImage &image);

// writeImageFile() for rows. A JPEG goes from the rows through the encoder
// straight into the temporary file; other formats are put together in memory
// first.
void writeImageRows(const QString &fileName, const ImageRows &rows, ImageFileFormat format,
                    const ImageWriteOptions &options,
                    ExistingFile existing = ExistingFile::Replace);
