#pragma once

#include <QByteArray>
#include <QString>

// What travels with a photo besides its pixels: resolution and metadata as
// read from the file, written back when the sheet is saved.
struct ImageParams
{
    int DpiX = 96; // dots per inch
    int DpiY = 96;
    QByteArray exif;    // raw EXIF block (TIFF header onwards), empty when none
    QByteArray iptc;    // raw IPTC-IIM records, empty when none
    QByteArray xmp;     // XMP packet, empty when none
    QString fileFormat; // reader that decoded the file: "jpeg", "png", ...
};
