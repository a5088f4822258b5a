#include "printlayout.h"

#include <limits>

namespace PrintLayout {

namespace {

struct Axis
{
    qint64 offset = 0; // dots
    qint64 length = 0; // dots
};

// One direction. With p = image px, r = image dpi, P = printable dots and
// R = printer dpi (all exact integers):
//   length = trunc(p / r * R)             = trunc(p*R / r)
//   offset = trunc((P/R - p/r) / 2 * R)   = trunc((P*r - p*R) / (2*r))
// C++ integer division truncates toward zero, as the rule says.
Axis place(qint64 px, qint64 imageDpi, qint64 printable, qint64 deviceDpi)
{
    if (imageDpi <= 1)
        imageDpi = deviceDpi; // one image pixel per printer dot
    Axis a;
    a.length = px * deviceDpi / imageDpi;
    a.offset = (printable * imageDpi - px * deviceDpi) / (2 * imageDpi);
    return a;
}

bool fitsInt(qint64 v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

} // namespace

QRect imageRectInDots(QSize imagePx, int imageDpiX, int imageDpiY, QSize printableDots,
                      int deviceDpiX, int deviceDpiY)
{
    if (imagePx.isEmpty() || deviceDpiX <= 0 || deviceDpiY <= 0 || printableDots.width() < 0 ||
        printableDots.height() < 0)
        return QRect();
    const Axis x = place(imagePx.width(), imageDpiX, printableDots.width(), deviceDpiX);
    const Axis y = place(imagePx.height(), imageDpiY, printableDots.height(), deviceDpiY);
    if (!fitsInt(x.offset) || !fitsInt(y.offset) || !fitsInt(x.length) || !fitsInt(y.length) ||
        x.length <= 0 || y.length <= 0 || !fitsInt(x.offset + x.length) ||
        !fitsInt(y.offset + y.length))
        return QRect();
    return QRect(int(x.offset), int(y.offset), int(x.length), int(y.length));
}

QRectF calibratedImageRect(QSize imagePx, int imageDpiX, int imageDpiY, QSize printableDots,
                           int deviceDpiX, int deviceDpiY, double factorX, double factorY)
{
    if (imagePx.isEmpty() || deviceDpiX <= 0 || deviceDpiY <= 0 || printableDots.width() < 0 ||
        printableDots.height() < 0 || !(factorX > 0) || !(factorY > 0))
        return QRectF();
    const auto length = [](int px, int dpi, int deviceDpi, double factor) {
        if (dpi <= 1)
            dpi = deviceDpi;
        return double(px) * deviceDpi / dpi / factor;
    };
    const double w = length(imagePx.width(), imageDpiX, deviceDpiX, factorX);
    const double h = length(imagePx.height(), imageDpiY, deviceDpiY, factorY);
    return QRectF((printableDots.width() - w) / 2, (printableDots.height() - h) / 2, w, h);
}

} // namespace PrintLayout
