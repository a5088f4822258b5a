#pragma once

#include "sheet/paperlayout.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTransform>

class QPainter;

// One paper ready for output: the layout, its cut marks and the photo of
// each template (the cut photos, drawn stretched to their template's size).
struct PaperPage
{
    PaperLayout::Layout layout;
    QList<PaperLayout::CutMark> marks; // empty when cut marks are off
    QImage photos[2];                  // of template 0 and 1
    int dpi = 300;                     // resolution of the whole-paper image (the first photo's)

    [[nodiscard]] bool isValid() const;
};

// Drawing and writing a paper page. Every output places the photos where
// the layout says, in tenths of a millimetre; only the mapping to the
// device differs.
namespace PaperOutput {

// Paints page on painter, whose coordinates map tenths of a millimetre on
// the paper (as it lies) through tenthsToDevice. Photos are stretched into
// their rectangles exactly (no rounding to device units), cut marks are
// filled black rectangles 0.1 mm wide. The paper itself is not filled.
void paint(QPainter &painter, const PaperPage &page, const QTransform &tenthsToDevice);

// Maps tenths of a millimetre to device units at dpiX x dpiY.
[[nodiscard]] QTransform tenthsToDots(double dpiX, double dpiY);

// Pixel edge for a length in tenths at dpi: round(tenths * dpi / 254),
// halves away from zero.
[[nodiscard]] int tenthsToPixels(qint64 tenths, int dpi);

// The whole paper as an image at page.dpi (white paper; each photo
// resampled smoothly into the pixels between its rounded edges; a cut mark
// covers at least one pixel across). The image carries the resolution.
// Null when it would be too large or cannot be allocated.
[[nodiscard]] QImage renderImage(const PaperPage &page);

// A one-page PDF whose page is exactly the paper (media box in points,
// not rounded), each photo placed at its template's size as its own image
// (8-bit RGB, Flate), the cut marks as filled rectangles.
[[nodiscard]] QByteArray pdfBytes(const PaperPage &page);
// Writes pdfBytes to path through a temporary file. False with a German
// reason in *why.
bool writePdf(const QString &path, const PaperPage &page, QString *why);

} // namespace PaperOutput
