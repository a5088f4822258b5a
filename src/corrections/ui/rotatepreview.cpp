#include "corrections/ui/rotatepreview.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

RotatePreview::RotatePreview(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

void RotatePreview::setLayerImage(const QImage &image)
{
    m_image = image;
    m_angle = 0;
    m_offset = QPointF();
    m_drag = Drag::None;
    update();
}

void RotatePreview::setAngle(double degrees)
{
    if (!std::isfinite(degrees) || degrees == m_angle)
        return;
    m_angle = degrees;
    update();
    Q_EMIT angleChanged(m_angle);
}

void RotatePreview::setTransparency(int value)
{
    m_transparency = std::clamp(value, 0, 255);
    update();
}

QPointF RotatePreview::layerCentre() const
{
    return QPointF(width() / 2.0, height() / 2.0) + m_offset;
}

double RotatePreview::displayScale() const
{
    // Small pictures are stretched and large ones shrunk to fit the view.
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return 1.0;
    return std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
}

double RotatePreview::pointerAngle(QPointF pos) const
{
    const QPointF d = pos - layerCentre();
    // Screen y grows downwards; counter-clockwise is positive.
    return std::atan2(-d.y(), d.x()) * 180.0 / M_PI;
}

void RotatePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(236, 236, 236));
    bg.setColorAt(1, QColor(208, 208, 208));
    p.fillRect(rect(), bg);
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(layerCentre());
    p.rotate(-m_angle);
    const double s = displayScale();
    const QRectF target(-m_image.width() * s / 2, -m_image.height() * s / 2, m_image.width() * s,
                        m_image.height() * s);
    // Soft shadow under the layer.
    for (int i = 4; i >= 1; --i)
        p.fillRect(target.translated(i, i), QColor(0, 0, 0, 14));
    p.setOpacity(m_transparency / 255.0);
    p.drawImage(target, m_image);
    p.setOpacity(1.0);
    // The frame of the current layer.
    QPen frame(QColor(0, 0, 0), 1, Qt::DashLine);
    frame.setCosmetic(true);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(target);
}

void RotatePreview::mousePressEvent(QMouseEvent *event)
{
    if (m_image.isNull())
        return;
    const bool move =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (move)
        m_drag = Drag::Move;
    else if (event->button() == Qt::LeftButton)
        m_drag = Drag::Turn;
    else
        return;
    m_pressPos = event->position();
    m_pressAngle = m_angle;
    m_pressPointer = pointerAngle(event->position());
    m_pressOffset = m_offset;
    setCursor(m_drag == Drag::Move ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
}

void RotatePreview::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Drag::Move) {
        m_offset = m_pressOffset + (event->position() - m_pressPos);
        update();
    } else if (m_drag == Drag::Turn) {
        // Close to the centre the direction is meaningless.
        const QPointF d = event->position() - layerCentre();
        if (std::hypot(d.x(), d.y()) < 3)
            return;
        double a = m_pressAngle + pointerAngle(event->position()) - m_pressPointer;
        a = std::remainder(a, 360.0);
        setAngle(a);
    }
}

void RotatePreview::mouseReleaseEvent(QMouseEvent *event)
{
    mouseMoveEvent(event);
    m_drag = Drag::None;
    unsetCursor();
}

void RotatePreview::wheelEvent(QWheelEvent *event)
{
    if (m_image.isNull())
        return;
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        setAngle(std::remainder(m_angle + 0.5 * steps, 360.0));
    event->accept();
}

void RotatePreview::keyPressEvent(QKeyEvent *event)
{
    if (!m_image.isNull() && event->key() == Qt::Key_Left) {
        setAngle(std::remainder(m_angle + 0.1, 360.0));
        return;
    }
    if (!m_image.isNull() && event->key() == Qt::Key_Right) {
        setAngle(std::remainder(m_angle - 0.1, 360.0));
        return;
    }
    QWidget::keyPressEvent(event);
}
