#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

// Where a sheet lands on the printer's page. Everything here is exact
// integer arithmetic on pixels, dots and dots per inch, so that a sheet of
// 1050 px at 300 dpi is 3.5 in on every printer and no float error moves a
// rectangle by a dot.
namespace PrintLayout {

// Rectangle in device dots, relative to the top-left corner of the
// printable area, into which the image is drawn (stretched to exactly this
// size, no scaling to fit, no turning):
//   printed size  = image px / image dpi (inches); an image dpi of 1 or less
//                   means one image pixel per printer dot;
//   position      = centred on the printable area both ways; a sheet larger
//                   than the area is centred all the same (negative offset,
//                   the outside is cut off);
//   each of left, top, width, height is converted to dots and truncated
//   toward zero.
// printableDots is the printable area's size in dots, deviceDpiX/Y the
// printer's resolution. An empty rectangle when any input makes no sense.
[[nodiscard]] QRect imageRectInDots(QSize imagePx, int imageDpiX, int imageDpiY,
                                    QSize printableDots, int deviceDpiX, int deviceDpiY);

// The same placement for a printer whose prints come out stretched by
// factorX across and factorY down (a calibrated profile): the printed size
// is divided by the factors, in exact doubles (no truncation, so that the
// correction is not lost to a dot), centred on the printable area. An
// empty rectangle when any input makes no sense.
[[nodiscard]] QRectF calibratedImageRect(QSize imagePx, int imageDpiX, int imageDpiY,
                                         QSize printableDots, int deviceDpiX, int deviceDpiY,
                                         double factorX, double factorY);

} // namespace PrintLayout
