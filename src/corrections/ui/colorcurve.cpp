#include "corrections/ui/colorcurve.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMargin = 8;    // px between the frame of the widget and the plot
constexpr double kPointSide = 7; // px, side of a point's square
const QColor kChannelColors[Curves::kChannelCount] = {Qt::black, QColor(200, 0, 0),
                                                      QColor(0, 150, 0), QColor(0, 0, 210)};

} // namespace

ColorCurve::ColorCurve(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IEColorCurve"));
    setMouseTracking(true);
    setMinimumSize(minimumSizeHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColorCurve::setChannel(int channel)
{
    channel = std::clamp(channel, 0, Curves::kChannelCount - 1);
    if (channel == m_channel)
        return;
    m_channel = channel;
    m_selected = -1;
    m_dragging = false;
    update();
}

void ColorCurve::setCurves(const Curves::CurveSet &curves)
{
    for (const Curves::Curve &c : curves.channels) {
        Q_ASSERT(Curves::isValidCurve(c));
        if (!Curves::isValidCurve(c))
            return;
    }
    m_curves = curves;
    m_selected = -1;
    m_dragging = false;
    update();
    Q_EMIT curvesChanged();
}

void ColorCurve::resetChannel()
{
    shown() = Curves::neutralCurve();
    m_selected = -1;
    m_dragging = false;
    update();
    Q_EMIT curvesChanged();
}

void ColorCurve::resetAll() { setCurves(Curves::CurveSet::neutral()); }

void ColorCurve::setSource(const QImage &source)
{
    m_histograms = Curves::histograms(source);
    update();
}

void ColorCurve::clearSource()
{
    m_histograms = {};
    update();
}

void ColorCurve::setPointsFilled(bool filled)
{
    m_pointsFilled = filled;
    update();
}

QRectF ColorCurve::plotRect() const
{
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

QPointF ColorCurve::toWidget(int input, int output) const
{
    const QRectF r = plotRect();
    return {r.left() + input * r.width() / 255.0, r.bottom() - output * r.height() / 255.0};
}

QPoint ColorCurve::toCurve(QPointF pos) const
{
    const QRectF r = plotRect();
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    return {int(std::lround((pos.x() - r.left()) * 255.0 / r.width())),
            int(std::lround((r.bottom() - pos.y()) * 255.0 / r.height()))};
}

void ColorCurve::refuse()
{
    ++m_beeps;
    QApplication::beep();
}

void ColorCurve::mousePressEvent(QMouseEvent *event)
{
    const QPoint c = toCurve(event->position());
    Curves::Curve &curve = shown();
    if (event->button() == Qt::LeftButton) {
        const Curves::Curve before = curve;
        const int index = Curves::pressAt(curve, c.x(), c.y());
        if (index < 0) {
            refuse();
            return;
        }
        m_selected = index;
        m_dragging = true;
        update();
        if (curve != before)
            Q_EMIT curvesChanged();
    } else if (event->button() == Qt::RightButton) {
        switch (Curves::removeAt(curve, c.x(), c.y())) {
        case Curves::RemoveResult::Refused:
            refuse();
            break;
        case Curves::RemoveResult::Removed:
            m_selected = -1;
            m_dragging = false;
            update();
            Q_EMIT curvesChanged();
            break;
        case Curves::RemoveResult::NoPoint:
            break;
        }
    }
}

void ColorCurve::mouseMoveEvent(QMouseEvent *event)
{
    m_mouse = event->position();
    if (m_dragging && (event->buttons() & Qt::LeftButton) && m_selected >= 0) {
        const QPoint c = toCurve(event->position());
        Curves::Curve &curve = shown();
        const Curves::CurvePoint before = curve[size_t(m_selected)];
        Curves::dragPoint(curve, m_selected, c.x(), c.y());
        if (curve[size_t(m_selected)] != before) {
            update();
            Q_EMIT curvesChanged();
            return;
        }
    }
    update(); // the sight lines
}

void ColorCurve::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void ColorCurve::leaveEvent(QEvent *)
{
    m_mouse.reset();
    update();
}

void ColorCurve::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRectF r = plotRect();
    const QColor color = kChannelColors[m_channel];

    // The histogram, scaled to its highest inner bar: the clipped ends
    // (0 and 255) often tower over the rest and would flatten it.
    const Curves::Histogram &h = m_histograms[size_t(m_channel)];
    const qint64 top = std::max<qint64>(1, *std::max_element(h.begin() + 1, h.end() - 1));
    QColor barColor = m_channel == Curves::Composite ? QColor(190, 190, 190) : color.lighter(170);
    if (m_channel != Curves::Composite)
        barColor.setAlpha(110);
    for (int v = 0; v < 256; ++v) {
        if (h[size_t(v)] == 0)
            continue;
        const double share = std::min(1.0, double(h[size_t(v)]) / double(top));
        const double x0 = r.left() + v * r.width() / 256.0;
        const double x1 = r.left() + (v + 1) * r.width() / 256.0;
        p.fillRect(QRectF(x0, r.bottom() - share * r.height(), x1 - x0, share * r.height()),
                   barColor);
    }

    // Quarter grid, frame and the diagonal guide.
    p.setPen(QPen(QColor(225, 225, 225), 1));
    for (int i = 1; i < 4; ++i) {
        p.drawLine(QPointF(r.left() + i * r.width() / 4, r.top()),
                   QPointF(r.left() + i * r.width() / 4, r.bottom()));
        p.drawLine(QPointF(r.left(), r.top() + i * r.height() / 4),
                   QPointF(r.right(), r.top() + i * r.height() / 4));
    }
    p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
    p.drawLine(r.bottomLeft(), r.topRight());
    p.setPen(QPen(palette().text().color(), 1));
    p.drawRect(r);

    // Sight lines through the mouse.
    if (m_mouse && r.contains(*m_mouse)) {
        p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
        p.drawLine(QPointF(r.left(), m_mouse->y()), QPointF(r.right(), m_mouse->y()));
        p.drawLine(QPointF(m_mouse->x(), r.top()), QPointF(m_mouse->x(), r.bottom()));
    }

    // The curve as its table gives it.
    p.setRenderHint(QPainter::Antialiasing, true);
    const Curves::LookupTable table = Curves::lookupTable(m_curves.channels[size_t(m_channel)]);
    QPainterPath path(toWidget(0, table[0]));
    for (int x = 1; x < 256; ++x)
        path.lineTo(toWidget(x, table[size_t(x)]));
    p.setPen(QPen(color, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    // The points: red squares, the selected one with a heavier frame.
    const Curves::Curve &curve = m_curves.channels[size_t(m_channel)];
    for (size_t i = 0; i < curve.size(); ++i) {
        const QPointF c = toWidget(curve[i].input, curve[i].output);
        const QRectF square(c.x() - kPointSide / 2, c.y() - kPointSide / 2, kPointSide, kPointSide);
        p.setPen(QPen(Qt::red, int(i) == m_selected ? 2 : 1));
        p.setBrush(m_pointsFilled ? QBrush(Qt::red) : QBrush(Qt::NoBrush));
        p.drawRect(square);
    }
}
