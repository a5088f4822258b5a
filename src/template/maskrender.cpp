#include "template/maskrender.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

constexpr quint32 kWhite = 0xFFFFFFFFu;

// The 8 x 8 hatch cells of the Windows hatch brushes, bit 7 the leftmost
// pixel, aligned to the bitmap's origin. Set bits are the lines.
constexpr quint8 kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, // bsHorizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // bsVertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // bsFDiagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // bsBDiagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, // bsCross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // bsDiagCross
};

struct Brush
{
    int style = bsClear; // unknown styles fill nothing
    quint32 argb = kWhite;
};

Brush brushOf(const TMask &e)
{
    Brush b;
    const int s = e.BrushStyle & 0xFF;
    b.style = (s <= bsDiagCross) ? s : bsClear;
    b.argb = maskColorToArgb(e.BrushColor);
    return b;
}

// Pixel writer with a clip rectangle; all coordinates are 64-bit so that
// hostile template coordinates cannot overflow before clipping.
class Canvas
{
public:
    Canvas(QImage &image, QRect clip) : m_image(image), m_clip(clip & image.rect()) {}

    void setClip(QRect clip) { m_clip = clip & m_image.rect(); }

    // Pixels x0..x1 (inclusive) of row y in one colour.
    void solid(qint64 y, qint64 x0, qint64 x1, quint32 argb)
    {
        if (!clipSpan(y, x0, x1))
            return;
        auto *line = reinterpret_cast<quint32 *>(m_image.scanLine(int(y)));
        std::fill(line + x0, line + x1 + 1, argb);
    }

    void brush(qint64 y, qint64 x0, qint64 x1, const Brush &b)
    {
        if (b.style == bsClear)
            return;
        if (b.style == bsSolid) {
            solid(y, x0, x1, b.argb);
            return;
        }
        if (!clipSpan(y, x0, x1))
            return;
        auto *line = reinterpret_cast<quint32 *>(m_image.scanLine(int(y)));
        const quint8 bits = kHatch[b.style - bsHorizontal][y & 7];
        for (qint64 x = x0; x <= x1; ++x)
            if (bits & (0x80 >> (x & 7)))
                line[x] = b.argb;
    }

    [[nodiscard]] qint64 top() const { return m_clip.top(); }
    [[nodiscard]] qint64 bottom() const { return m_clip.bottom(); }

private:
    bool clipSpan(qint64 y, qint64 &x0, qint64 &x1) const
    {
        if (m_clip.isEmpty() || y < m_clip.top() || y > m_clip.bottom())
            return false;
        x0 = std::max<qint64>(x0, m_clip.left());
        x1 = std::min<qint64>(x1, m_clip.right());
        return x0 <= x1;
    }

    QImage &m_image;
    QRect m_clip;
};

qint64 penWidthOf(const TMask &e)
{
    // Width 0 (and nonsense below) is the one-pixel pen, as in GDI.
    return std::clamp<qint64>(e.PenWidth, 1, 1 << 20);
}

// Rectangle(l, t, r, b): the box [l, r) x [t, b) after ordering the corners.
// A pen of width w centred on the outline: the left edge's band covers
// l - w/2 .. l - w/2 + w - 1, the right edge's band is centred the same way
// on column r - 1.
void drawRectangle(Canvas &c, const TMask &e, const Brush &b)
{
    const qint64 l = std::min(e.X1, e.X2), r = std::max(e.X1, e.X2);
    const qint64 t = std::min(e.Y1, e.Y2), bt = std::max(e.Y1, e.Y2);
    if (r - l < 1 || bt - t < 1)
        return;
    const qint64 y0 = std::max(t, c.top()), y1 = std::min(bt - 1, c.bottom());
    for (qint64 y = y0; y <= y1; ++y)
        c.brush(y, l, r - 1, b);

    const qint64 w = penWidthOf(e), half = w / 2;
    const qint64 ol = l - half, orr = r - 1 - half + w - 1;
    const qint64 ot = t - half, ob = bt - 1 - half + w - 1;
    const qint64 il = ol + w, ir = r - 1 - half - 1;
    const qint64 it = ot + w, ib = bt - 1 - half - 1;
    const qint64 py0 = std::max(ot, c.top()), py1 = std::min(ob, c.bottom());
    for (qint64 y = py0; y <= py1; ++y) {
        if (y >= it && y <= ib && il <= ir) {
            c.solid(y, ol, il - 1, b.argb);
            c.solid(y, ir + 1, orr, b.argb);
        } else {
            c.solid(y, ol, orr, b.argb);
        }
    }
}

// Columns of row y whose pixel centres lie inside the ellipse with centre
// (cx, cy) and semi-axes (a, b); false when none.
bool ellipseSpan(qint64 y, double cx, double cy, double a, double b, qint64 &x0, qint64 &x1)
{
    if (a <= 0 || b <= 0)
        return false;
    const double py = double(y) + 0.5 - cy;
    if (std::abs(py) > b)
        return false;
    const double q = py / b;
    const double hx = a * std::sqrt(std::max(0.0, 1.0 - q * q));
    const double lo = std::ceil(cx - hx - 0.5 - 1e-9);
    const double hi = std::floor(cx + hx - 0.5 + 1e-9);
    if (lo > hi)
        return false;
    x0 = qint64(lo);
    x1 = qint64(hi);
    return true;
}

// Ellipse(l, t, r, b): the ellipse inscribed in [l, r) x [t, b), so it
// touches columns l and r - 1 and rows t and b - 1. The pen is a ring w
// pixels thick placed like the rectangle's bands.
void drawEllipse(Canvas &c, const TMask &e, const Brush &b)
{
    const qint64 l = std::min(e.X1, e.X2), r = std::max(e.X1, e.X2);
    const qint64 t = std::min(e.Y1, e.Y2), bt = std::max(e.Y1, e.Y2);
    if (r - l < 1 || bt - t < 1)
        return;
    const double cx = (double(l) + double(r)) / 2.0, cy = (double(t) + double(bt)) / 2.0;
    const double a = (double(r) - double(l)) / 2.0, eb = (double(bt) - double(t)) / 2.0;

    qint64 x0 = 0, x1 = 0;
    for (qint64 y = std::max(t, c.top()); y <= std::min(bt - 1, c.bottom()); ++y)
        if (ellipseSpan(y, cx, cy, a, eb, x0, x1))
            c.brush(y, x0, x1, b);

    const qint64 w = penWidthOf(e), half = w / 2;
    const double oa = a + double(half), ob = eb + double(half);
    const double ia = oa - double(w), ib = ob - double(w);
    for (qint64 y = std::max(t - half, c.top()); y <= std::min(bt - 1 + half, c.bottom()); ++y) {
        if (!ellipseSpan(y, cx, cy, oa, ob, x0, x1))
            continue;
        qint64 i0 = 0, i1 = 0;
        if (ellipseSpan(y, cx, cy, ia, ib, i0, i1)) {
            c.solid(y, x0, i0 - 1, b.argb);
            c.solid(y, i1 + 1, x1, b.argb);
        } else {
            c.solid(y, x0, x1, b.argb);
        }
    }
}

void drawElement(Canvas &c, const TMask &e)
{
    const Brush b = brushOf(e);
    if (e.DrawType == Rec)
        drawRectangle(c, e, b);
    else if (e.DrawType == Elli)
        drawEllipse(c, e, b);
}

bool validFrame(const TMask &f) { return maskFrameFits(qint64(f.X1) - f.X2, qint64(f.Y1) - f.Y2); }

void whiteToTransparent(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == kWhite)
                line[x] = 0x00FFFFFFu;
    }
}

} // namespace

QSize maskFrameSize(const std::vector<TMask> &mask)
{
    if (mask.empty() || !validFrame(mask.front()))
        return QSize(0, 0);
    const TMask &f = mask.front();
    return QSize(f.X1 - f.X2, f.Y1 - f.Y2);
}

MaskOverlay renderMaskOverlay(const std::vector<TMask> &mask, QSize startSize)
{
    MaskOverlay out;
    const bool frame = !mask.empty() && validFrame(mask.front());
    if (frame) {
        out.hasFrame = true;
        out.frameSize = maskFrameSize(mask);
    }
    // The result only ever needs the frame's size: element 0 draws on the
    // start bitmap, of which just the top-left part common to both survives.
    const QSize size = frame ? out.frameSize : startSize;
    if (size.isEmpty())
        return out;
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kWhite);

    for (size_t i = 0; i < mask.size(); ++i) {
        const TMask &e = mask[i];
        if (i == 0 && frame) {
            const QRect kept(0, 0, std::min(startSize.width(), size.width()),
                             std::min(startSize.height(), size.height()));
            Canvas c(image, kept);
            drawElement(c, e);
            // Growing the bitmap paints the new area with the current brush.
            const Brush b = brushOf(e);
            c.setClip(image.rect());
            for (qint64 y = 0; y < size.height(); ++y) {
                if (y < kept.height())
                    c.brush(y, kept.width(), size.width() - 1, b);
                else
                    c.brush(y, 0, size.width() - 1, b);
            }
            for (qint64 y = e.Y2; y < e.Y1; ++y)
                c.brush(y, e.X2, qint64(e.X1) - 1, b);
        } else {
            Canvas c(image, image.rect());
            drawElement(c, e);
        }
    }
    whiteToTransparent(image);
    out.image = std::move(image);
    return out;
}
