#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

// The preview of the rotation window: one picture (the photo scaled down)
// drawn half transparent over a soft background, turned about its centre
// with antialiasing and bicubic-quality smoothing, with its frame. The left
// mouse button turns it about its centre; the right button, or the left
// with Shift, moves it. The wheel turns it by half a degree, the arrow keys
// Left and Right by a tenth. Angles in degrees, positive to the left.
class RotatePreview : public QWidget
{
    Q_OBJECT
public:
    explicit RotatePreview(QWidget *parent = nullptr);

    // Shows `image` (no copy of the pixels is kept beyond this one) centred,
    // unturned. A null image removes the layer.
    void setLayerImage(const QImage &image);
    [[nodiscard]] bool hasLayer() const { return !m_image.isNull(); }
    void removeLayer() { setLayerImage(QImage()); }

    [[nodiscard]] double angle() const { return m_angle; }
    void setAngle(double degrees);
    // Whole-layer opacity 0..255.
    [[nodiscard]] int transparency() const { return m_transparency; }
    void setTransparency(int value);
    // The layer's centre in widget pixels.
    [[nodiscard]] QPointF layerCentre() const;

Q_SIGNALS:
    void angleChanged(double degrees);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Drag { None, Turn, Move };
    [[nodiscard]] double pointerAngle(QPointF pos) const; // degrees, counter-clockwise
    [[nodiscard]] double displayScale() const;

    QImage m_image;
    double m_angle = 0;
    int m_transparency = 255;
    QPointF m_offset; // of the layer's centre from the widget's centre
    Drag m_drag = Drag::None;
    QPointF m_pressPos;
    double m_pressAngle = 0;
    double m_pressPointer = 0;
    QPointF m_pressOffset;
};
