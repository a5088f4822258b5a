#pragma once

#include <QByteArray>
#include <QString>

// The one place where saved files get their EXIF and IPTC through Exiv2.
// Works on encoded files held in memory (JPEG, TIFF, JP2); every Exiv2 call
// is guarded, an Exiv2 error comes back as a German reason.
namespace ExivWriter {

struct Metadata
{
    QByteArray exif;  // EXIF block of the opened photo (TIFF header onwards), may be empty
    QByteArray iptc;  // IPTC-IIM records; records without a value are not written
    QString software; // producer text for Exif.Image.Software
    int dpiX = 96;
    int dpiY = 96;
    int width = 0; // pixel size of the saved image
    int height = 0;
};

// Writes the metadata into the encoded image in *file. The photo's EXIF is
// carried over with what no longer fits the saved picture removed (thumbnail,
// layout tags of the original file, orientation, pixel size, resolution).
// When the photo's EXIF cannot be stored (for example too large for a JPEG
// segment) the file gets a minimal EXIF block instead.
[[nodiscard]] bool embed(QByteArray *file, const Metadata &meta, QString *error);

} // namespace ExivWriter
