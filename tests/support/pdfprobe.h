#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>

#include <optional>

// Reads back where a PDF places its images, for tests that measure printed
// output. Understands what Qt and Ghostscript write: uncompressed or
// Flate-compressed content streams with q, Q, cm and Do. Coordinates in
// points, PDF user space (origin bottom-left of the media box).
struct PdfProbe
{
    QRectF mediaBox;          // of the first page
    QList<QRectF> images;     // every image drawn, as placed
    QList<QSize> imagePixels; // /Width x /Height of every image XObject, in file order
};

[[nodiscard]] std::optional<PdfProbe> probePdf(const QByteArray &pdf);
