#pragma once

#include <QtGlobal>

// Looks at a TIFF's first picture before Qt's reader decodes it. Qt fills
// strips the file does not hold with zeros and calls that a success, and
// calls valid files it cannot decode (floating-point samples) damaged.
enum class TiffCheck {
    Readable,
    Unsupported, // valid, but of a kind we do not read (float or 32-bit samples, ...)
    Damaged,     // the header cannot be read, or pixel data lies outside the file
};

[[nodiscard]] TiffCheck checkTiff(const uchar *data, qint64 size);
