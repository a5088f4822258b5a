#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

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

// One marker segment of a JPEG file: marker code (0xE1 APP1, 0xED APP13)
// and the payload after the length field.
struct JpegSegment
{
    int marker = 0;
    QByteArray payload;
};

// The same metadata as the segments embed() gives a JPEG file that has none
// yet: APP1 with the EXIF block, then APP13 with the IPTC records in a
// Photoshop resource block (split into several segments when it is larger
// than one). The encoder writes them right after its JFIF header, so the
// encoded file is never read again.
[[nodiscard]] std::optional<QList<JpegSegment>> jpegSegments(const Metadata &meta, QString *error);

// An EXIF block (TIFF header onwards) that holds only the colour space tag
// set to sRGB; as Metadata::exif, a file gets it with the producer and the
// resolution added. Empty when Exiv2 fails.
[[nodiscard]] QByteArray srgbExifBlock();

} // namespace ExivWriter
