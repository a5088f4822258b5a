#pragma once

#include <QByteArray>
#include <QString>

// Metadata of a photo file as read by Exiv2. Reading never throws and never
// fails a load: a file Exiv2 cannot parse simply has no metadata.
struct PhotoMetadata
{
    QByteArray exif;     // TIFF header onwards
    QByteArray iptc;     // IPTC-IIM records
    QByteArray xmp;      // XMP packet
    int orientation = 1; // EXIF orientation 1..8
    // EXIF resolution in dots per inch; 0 when the file gives none.
    double dpiX = 0;
    double dpiY = 0;
};

// uprightExif: the caller turns the pixels upright, so the EXIF block it
// carries on must say orientation 1, or a later save would turn them again.
[[nodiscard]] PhotoMetadata readPhotoMetadata(const uchar *data, qsizetype size, bool uprightExif);
[[nodiscard]] PhotoMetadata readPhotoMetadata(const QString &path, bool uprightExif);

// The one set-up of Exiv2 for reading and writing: its messages muted (the
// program has no console) and the XMP toolkit initialised, once, before any
// thread uses it. Every user of Exiv2 calls this first.
void prepareExiv2();
