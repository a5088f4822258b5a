#pragma once

#include "platform/imageparams.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Writers for the saved sheet. Each encoder produces the whole file in
// memory; writeImageFile adds EXIF/IPTC and replaces the target through
// QSaveFile, so a failure leaves an existing file and no temporary behind.
enum class ImageFileFormat { Jpeg, Jpeg2000, Bmp, Tiff, Pdf };

// By file-name suffix (without dot, any case): jpg jpeg jpe jp2 bmp tif tiff pdf.
[[nodiscard]] std::optional<ImageFileFormat> formatForSuffix(const QString &suffix);
// By the reader name an opened photo came from ("jpeg", "bmp", "tiff", ...).
[[nodiscard]] std::optional<ImageFileFormat> formatForReader(const QString &fileFormat);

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
[[nodiscard]] std::optional<QByteArray> encodePdf(const QImage &image, int dpiX, int dpiY,
                                                  const QString &creator, QString *error);

// Encodes, adds metadata and replaces fileName. Throws PortrikaError with a
// German message naming the file; the target is untouched then.
void writeImageFile(const QString &fileName, const QImage &image, ImageFileFormat format,
                    const ImageWriteOptions &options);
