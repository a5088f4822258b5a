#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>

#include <optional>

// Reads back where a PDF places its images, for tests that measure printed
// output. Understands what Qt and Ghostscript write: uncompressed or
// Flate-compressed content streams with q, Q, cm and Do, and
// the path operators (re, m, l, c, v, y, then f, S, B, b or n). Coordinates in
// points, PDF user space (origin bottom-left of the media box).
struct PdfProbe
{
    QRectF mediaBox;          // of the first page
    QList<QRectF> images;     // every image drawn, as placed
    QList<QRectF> paths;      // bounds of every filled or stroked path (its centre line)
    QList<QSize> imagePixels; // /Width x /Height of every image XObject, in file order
};

[[nodiscard]] std::optional<PdfProbe> probePdf(const QByteArray &pdf);
