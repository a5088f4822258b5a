#pragma once

#include "imageparams.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>

// One layer of the photo view. Geometry is in pixels of layer 0 and kept as
// floating point, because the mouse resizes in screen units; the rules for
// reading it as whole numbers are in the accessors.
struct Layer
{
    QImage bitmap;          // layer 0: Format_RGB32; overlays: Format_ARGB32 (not premultiplied)
    QRectF geometry;        // position and displayed size; the bitmap is drawn stretched to it
    int Transparency = 255; // whole-layer opacity 0..255 on top of the alpha channel
    bool Visible = true;
    bool VisibleBox = true; // draw the selection frame with grips when current
    bool Selectable = true;

    [[nodiscard]] int PosX() const { return int(geometry.x()); } // truncated toward zero
    [[nodiscard]] int PosY() const { return int(geometry.y()); }
    [[nodiscard]] int Width() const; // rounded to nearest, at least 1
    [[nodiscard]] int Height() const;
};

// Layer events reported to the owner of the view.
enum class LayerEvent { ielMoving, ielMoved, ielResizing, ielResized, ielSelected };

// The model behind the photo view: ordered layers over a white background,
// the current layer, and an undo history of photo states. Layer 0 is the
// photo. No widget here; the view paints it and the mouse edits it.
class LayerStack : public QObject
{
    Q_OBJECT
public:
    explicit LayerStack(QObject *parent = nullptr);

    // --- layers
    [[nodiscard]] int LayersCount() const { return int(m_layers.size()); }
    [[nodiscard]] Layer &layer(int index);
    [[nodiscard]] const Layer &layer(int index) const;
    [[nodiscard]] int LayersCurrent() const { return m_current; }
    void setLayersCurrent(int index);
    // Appends an image layer of the bitmap's size at (0, 0), makes it current,
    // returns its index.
    int LayersAdd(const QImage &bitmap);
    void LayersRemove(int index);
    [[nodiscard]] bool LayersDrawBox() const { return m_drawBox; }
    void setLayersDrawBox(bool on);

    // --- the photo (layer 0)
    [[nodiscard]] const QImage &photo() const;
    [[nodiscard]] ImageParams &params() { return m_params; }
    [[nodiscard]] const ImageParams &params() const { return m_params; }
    [[nodiscard]] bool isEmpty() const;
    // Replaces layer 0's bitmap and size; other layers stay. No undo step.
    void setPhoto(QImage image, const ImageParams &params);
    void setPhotoImage(QImage image);
    // Removes every layer but the photo and empties the photo.
    void clear();
    // A newly opened photo: no overlay, no undo history, the photo and its
    // parameters in layer 0.
    void openPhoto(QImage image, const ImageParams &params);

    // --- undo history of photo states (bitmap and parameters of layer 0)
    [[nodiscard]] bool AutoUndo() const { return m_autoUndo; }
    void setAutoUndo(bool on) { m_autoUndo = on; }
    [[nodiscard]] int UndoLimit() const { return m_undoLimit; }
    void setUndoLimit(int limit);
    [[nodiscard]] int UndoCount() const { return int(m_undo.size()); }
    void SaveUndo(); // records the photo's current state; the oldest drops beyond the limit
    // Records the geometry of overlay `layer` as a step of its own (a move the
    // program makes, not the mouse); undoing it puts the layer back and leaves
    // the photo alone. A step whose layer has since been replaced is dropped.
    void SaveLayerUndo(int layer);
    void Undo(); // restores the newest state and removes it
    void ClearAllUndo();
    // Every image operation calls this first: records a step when AutoUndo is on.
    void beginImageOperation();

    // --- repainting
    void LockUpdate();   // suspends repaint notifications (nests)
    void UnlockUpdate(); // resumes; notifies once if anything changed meanwhile
    [[nodiscard]] bool isUpdateLocked() const { return m_lock > 0; }
    // Tells views that pixels or geometry changed. Pixels of layer 0 edited in
    // place through layer(0).bitmap are noticed here as well (photoChanged).
    void Update();
    // Reports a layer event (the view's mouse work) to everyone listening.
    void notifyLayer(int layer, LayerEvent event);

Q_SIGNALS:
    void changed();      // repaint needed
    void photoChanged(); // layer 0 pixels replaced (views drop their cached scaled copy)
    void layerNotify(int layer, LayerEvent event);

private:
    struct UndoState
    {
        QImage image;
        ImageParams params;
        int layer = -1;      // >= 1 for a geometry step of that overlay
        qint64 layerKey = 0; // its bitmap's cacheKey then
        QRectF geometry;
    };
    void trimUndo();
    QList<Layer> m_layers;
    QList<UndoState> m_undo;
    ImageParams m_params;
    int m_current = 0;
    int m_undoLimit = 10;
    int m_lock = 0;
    bool m_pendingUpdate = false;
    bool m_pendingPhoto = false;
    bool m_drawBox = false;
    bool m_autoUndo = true;
    qint64 m_photoKey = 0; // cacheKey of the photo last announced by photoChanged
};
