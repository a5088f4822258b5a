#include "paperpage.h"

#include "platform/safesave.h"
#include "sheetimageops.h"

#include <QPainter>

#include <cmath>

bool PaperPage::isValid() const
{
    if (layout.isEmpty())
        return false;
    for (const PaperLayout::Photo &p : layout.photos)
        if (p.templateIndex < 0 || p.templateIndex > 1 || photos[p.templateIndex].isNull())
            return false;
    return true;
}

namespace PaperOutput {

namespace {

QRectF markRect(const PaperLayout::CutMark &m)
{
    constexpr double half = PaperLayout::kCutMarkWidth / 2.0;
    if (m.from.x() == m.to.x())
        return QRectF(QPointF(m.from.x() - half, std::min(m.from.y(), m.to.y())),
                      QPointF(m.from.x() + half, std::max(m.from.y(), m.to.y())));
    return QRectF(QPointF(std::min(m.from.x(), m.to.x()), m.from.y() - half),
                  QPointF(std::max(m.from.x(), m.to.x()), m.from.y() + half));
}

// PDF numbers: plain decimals, enough places for a thousandth of a point.
QByteArray num(double v)
{
    QByteArray s = QByteArray::number(v, 'f', 4);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s == "-0" ? QByteArray("0") : s;
}

QByteArray rgbStream(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    raw.reserve(qsizetype(rgb.width()) * 3 * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char *>(rgb.constScanLine(y)),
                   qsizetype(rgb.width()) * 3);
    // qCompress gives a zlib stream behind four bytes of length.
    return qCompress(raw, 6).mid(4);
}

} // namespace

QTransform tenthsToDots(double dpiX, double dpiY)
{
    return QTransform::fromScale(dpiX / 254.0, dpiY / 254.0);
}

int tenthsToPixels(qint64 tenths, int dpi)
{
    // Written out: half away from zero, on exact integers.
    const qint64 n = tenths * dpi;
    return int(n >= 0 ? (2 * n + 254) / 508 : -((-2 * n + 254) / 508));
}

void paint(QPainter &painter, const PaperPage &page, const QTransform &tenthsToDevice)
{
    painter.save();
    painter.setWorldTransform(tenthsToDevice, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const PaperLayout::Photo &p : page.layout.photos) {
        const QImage &photo = page.photos[p.templateIndex];
        if (!photo.isNull())
            painter.drawImage(QRectF(p.rect), photo);
    }
    for (const PaperLayout::CutMark &m : page.marks)
        painter.fillRect(markRect(m), Qt::black);
    painter.restore();
}

QImage renderImage(const PaperPage &page)
{
    const int dpi = page.dpi;
    if (!page.isValid() || dpi <= 0)
        return QImage();
    const int w = tenthsToPixels(page.layout.paper.width(), dpi);
    const int h = tenthsToPixels(page.layout.paper.height(), dpi);
    if (w <= 0 || h <= 0 || !SheetOps::sheetSizeAllowed(w, h))
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    const auto px = [dpi](int tenths) { return tenthsToPixels(tenths, dpi); };
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const PaperLayout::Photo &p : page.layout.photos) {
        const QRect &r = p.rect;
        const QRect target(QPoint(px(r.x()), px(r.y())),
                           QPoint(px(r.x() + r.width()) - 1, px(r.y() + r.height()) - 1));
        painter.drawImage(target, page.photos[p.templateIndex]);
    }
    for (const PaperLayout::CutMark &m : page.marks) {
        // Two tenths either side of the line, so that even at low
        // resolutions a mark covers a pixel across.
        const bool vertical = m.from.x() == m.to.x();
        const int c = vertical ? m.from.x() : m.from.y();
        const int lo = std::min(vertical ? m.from.y() : m.from.x(), vertical ? m.to.y() : m.to.x());
        const int hi = std::max(vertical ? m.from.y() : m.from.x(), vertical ? m.to.y() : m.to.x());
        const int a0 = px(lo), a1 = std::max(px(hi), a0 + 1);
        int c0 = tenthsToPixels(2 * c - PaperLayout::kCutMarkWidth, dpi) / 2;
        int c1 = tenthsToPixels(2 * c + PaperLayout::kCutMarkWidth, dpi) / 2;
        if (c1 <= c0) {
            c0 = tenthsToPixels(c, dpi);
            c1 = c0 + 1;
        }
        const QRect r = vertical ? QRect(QPoint(c0, a0), QPoint(c1 - 1, a1 - 1))
                                 : QRect(QPoint(a0, c0), QPoint(a1 - 1, c1 - 1));
        painter.fillRect(r, Qt::black);
    }
    painter.end();
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

QByteArray pdfBytes(const PaperPage &page)
{
    if (!page.isValid())
        return QByteArray();
    constexpr double ptPerTenth = 72.0 / 254.0;
    const double pageW = page.layout.paper.width() * ptPerTenth;
    const double pageH = page.layout.paper.height() * ptPerTenth;
    bool used[2] = {false, false};
    for (const PaperLayout::Photo &p : page.layout.photos)
        used[p.templateIndex] = true;

    // Content: y runs up in PDF, from the paper's bottom edge.
    QByteArray content;
    for (const PaperLayout::Photo &p : page.layout.photos) {
        const QRect &r = p.rect;
        content += "q " + num(r.width() * ptPerTenth) + " 0 0 " + num(r.height() * ptPerTenth) +
                   ' ' + num(r.x() * ptPerTenth) + ' ' +
                   num(pageH - (r.y() + r.height()) * ptPerTenth) + " cm /Im" +
                   QByteArray::number(p.templateIndex) + " Do Q\n";
    }
    if (!page.marks.isEmpty()) {
        content += "0 g\n";
        for (const PaperLayout::CutMark &m : page.marks) {
            const QRectF r = markRect(m);
            content += num(r.x() * ptPerTenth) + ' ' + num(pageH - r.bottom() * ptPerTenth) + ' ' +
                       num(r.width() * ptPerTenth) + ' ' + num(r.height() * ptPerTenth) + " re f\n";
        }
    }

    QByteArray out("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray &body) {
        offsets << out.size();
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto stream = [](const QByteArray &dict, const QByteArray &data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
               data + "\nendstream";
    };
    // 1 catalogue, 2 pages, 3 page, 4 content, 5 and 6 the photos.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    QByteArray xobjects;
    for (int i = 0; i < 2; ++i)
        if (used[i])
            xobjects += "/Im" + QByteArray::number(i) + ' ' + QByteArray::number(5 + i) + " 0 R ";
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(pageW) + ' ' + num(pageH) +
           "] /Resources << /XObject << " + xobjects + ">> >> /Contents 4 0 R >>");
    object(stream(QByteArray(), content));
    for (int i = 0; i < 2; ++i) {
        const QImage &photo = page.photos[i];
        if (!used[i]) {
            object("null");
            continue;
        }
        object(stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(photo.width()) +
                          " /Height " + QByteArray::number(photo.height()) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                      rgbStream(photo)));
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype o : std::as_const(offsets))
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

bool writePdf(const QString &path, const PaperPage &page, QString *why)
{
    const QByteArray bytes = pdfBytes(page);
    if (bytes.isEmpty()) {
        if (why)
            *why = QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein Passbild.");
        return false;
    }
    return saveFileContents(path, bytes, why);
}

} // namespace PaperOutput
