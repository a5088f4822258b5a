#pragma once

#include "platform/layerstack.h"

#include <QImage>
#include <QWidget>

#include <memory>

// The layered photo view: paints a LayerStack over a white background with
// a soft shadow around the image, fits or zooms it, and lets the mouse move
// and resize layers or scroll. Paints from a cached, scaled copy of the
// photo, never from the full-size bitmap.
class PhotoView : public QWidget
{
    Q_OBJECT
public:
    // What the mouse may do with layers; miScroll is the general interaction
    // that replaces them while the scroll key is held.
    enum LayerInteraction { mlMoveLayers = 0x1, mlResizeLayers = 0x2 };
    Q_DECLARE_FLAGS(LayerInteractions, LayerInteraction)
    enum MouseInteraction { miNone = 0x0, miScroll = 0x1 };
    Q_DECLARE_FLAGS(MouseInteractions, MouseInteraction)

    explicit PhotoView(QWidget *parent = nullptr);
    ~PhotoView() override;

    [[nodiscard]] LayerStack &layers() { return *m_layers; }
    [[nodiscard]] const LayerStack &layers() const { return *m_layers; }

    // Fitting: with AutoShrink/AutoStretch on, the image fits the view on every
    // resize and new photo, until setZoom chooses a zoom (which holds until
    // Fit, a new photo size or switching fitting on).
    [[nodiscard]] bool AutoShrink() const;
    void setAutoShrink(bool on);
    [[nodiscard]] bool AutoStretch() const;
    void setAutoStretch(bool on);
    // Fits the image now; it stays fitted through resizes until setZoom.
    void Fit();
    [[nodiscard]] double Zoom() const; // percent, 100 = one image pixel per screen pixel
    void setZoom(double percent);
    [[nodiscard]] QPointF viewOrigin() const;  // image pixel at the view's top-left
    void setViewOrigin(const QPointF &origin); // clamped like a scroll

    // A non-empty set of one kind replaces the other kind: setting miScroll
    // clears the layer interactions, setting layer interactions clears miScroll.
    [[nodiscard]] LayerInteractions MouseInteractLayers() const;
    void setMouseInteractLayers(LayerInteractions set);
    [[nodiscard]] MouseInteractions MouseInteract() const;
    void setMouseInteract(MouseInteractions set);
    // Behave as if Alt were held: mouse resizes keep the layer's proportions.
    [[nodiscard]] bool ForceALTkey() const;
    void setForceALTkey(bool on);

    // The cursor shown while scrolling with the mouse.
    [[nodiscard]] static QCursor scrollCursor();
    // The cursor the view shows where no layer grip is under the mouse (the
    // owner's mode: arrow, cross-hair, pipette, hourglass); over a grip the
    // view shows its resize or move cursor and returns to this one after.
    // Shown at once.
    void setViewCursor(const QCursor &cursor);
    [[nodiscard]] QCursor viewCursor() const;

    // Suspend and resume repainting (nests); forwards to the layer stack.
    void LockPaint();
    void UnlockPaint();

    // Mapping between widget and photo (layer 0) pixels.
    [[nodiscard]] QPointF screenToBitmap(const QPointF &p) const;
    [[nodiscard]] QPointF bitmapToScreen(const QPointF &p) const;

    // The cached display image (for tests and benchmarks).
    [[nodiscard]] QImage displayCacheForTest() const;
    // Builds the smooth display image now instead of after the short delay.
    void finishDisplayCache();

Q_SIGNALS:
    void layerNotify(int layer, LayerEvent event);
    void imageMouseDown(Qt::MouseButton button, QPoint bitmapPos); // after interaction routing
    void keyDown(int key);
    void keyUp(int key);
    void zoomChanged(double percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    LayerStack *m_layers;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PhotoView::LayerInteractions)
Q_DECLARE_OPERATORS_FOR_FLAGS(PhotoView::MouseInteractions)
