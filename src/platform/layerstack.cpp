/*
 * Keeps a stack of image layers, with the photo at index 0 and overlays above it, and a bounded
 * list of undo steps. Changes made by the methods here end in Update(), which emits changed(),
 * preceded by photoChanged() when the photo is new. Between LockUpdate() and the matching
 * UnlockUpdate() these signals are held back and then sent once. An undo step has to be saved
 * before the change it covers, since it records the current state.
 */
#include "layerstack.h"

#include <algorithm>

// At least 1 even for a collapsed rectangle: a width of 0.4 rounds to 0 and is returned as 1.
int Layer::Width() const { return std::max(1, qRound(geometry.width())); }

int Layer::Height() const { return std::max(1, qRound(geometry.height())); }

namespace {

// The photo is kept opaque 32-bit so that painting and the pixel loops of the
// tools can rely on one layout.
QImage asPhoto(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_RGB32)
        image = std::move(image).convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage asOverlay(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_ARGB32)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    return image;
}

} // namespace

LayerStack::LayerStack(QObject *parent) : QObject(parent)
{
    // The photo is the coordinate system of all other layers: the mouse never
    // picks or frames it.
    Layer photo;
    photo.Selectable = false;
    photo.VisibleBox = false;
    m_layers.append(photo);
}

// Edits made through this reference emit nothing until Update() is called.
Layer &LayerStack::layer(int index)
{
    Q_ASSERT(index >= 0 && index < m_layers.size());
    return m_layers[index];
}

const Layer &LayerStack::layer(int index) const
{
    Q_ASSERT(index >= 0 && index < m_layers.size());
    return m_layers[index];
}

void LayerStack::setLayersCurrent(int index)
{
    index = std::clamp(index, 0, LayersCount() - 1);
    if (index == m_current)
        return;
    m_current = index;
    Update();
}

int LayerStack::LayersAdd(const QImage &bitmap)
{
    Layer l;
    l.bitmap = asOverlay(bitmap);
    l.geometry = QRectF(QPointF(0, 0), QSizeF(l.bitmap.size()));
    m_layers.append(l);
    m_current = LayersCount() - 1;
    Update();
    return m_current;
}

void LayerStack::LayersRemove(int index)
{
    // Layer 0 is the photo and stays; clear() empties it.
    if (index <= 0 || index >= LayersCount())
        return;
    m_layers.removeAt(index);
    // Layers above the removed one move down, so with layer 3 current, removing layer 1 leaves the
    // same layer current as 2. Removing the current layer selects the one below.
    if (m_current >= index)
        m_current = std::max(0, m_current - 1);
    Update();
}

void LayerStack::setLayersDrawBox(bool on)
{
    if (m_drawBox == on)
        return;
    m_drawBox = on;
    Update();
}

const QImage &LayerStack::photo() const { return m_layers.first().bitmap; }

bool LayerStack::isEmpty() const { return photo().isNull(); }

void LayerStack::setPhoto(QImage image, const ImageParams &params)
{
    // Set before the image, because slots run by Update() may already read the parameters.
    m_params = params;
    setPhotoImage(std::move(image));
}

void LayerStack::setPhotoImage(QImage image)
{
    Layer &p = m_layers.first();
    p.bitmap = asPhoto(std::move(image));
    p.geometry = QRectF(QPointF(0, 0), QSizeF(p.bitmap.size()));
    // Forces photoChanged() even if the new image shares the old one's cache key.
    m_pendingPhoto = true;
    Update();
}

void LayerStack::clear()
{
    m_layers.resize(1);
    m_current = 0;
    m_params = ImageParams();
    setPhotoImage(QImage());
}

void LayerStack::openPhoto(QImage image, const ImageParams &params)
{
    m_layers.resize(1);
    m_current = 0;
    ClearAllUndo();
    setPhoto(std::move(image), params);
}

void LayerStack::setUndoLimit(int limit)
{
    m_undoLimit = std::max(0, limit);
    while (m_undo.size() > m_undoLimit)
        m_undo.removeFirst();
}

void LayerStack::SaveUndo()
{
    if (m_undoLimit <= 0)
        return;
    // A shallow copy: the step shares the pixels until the photo is changed.
    m_undo.append(UndoState{photo(), m_params, -1, 0, {}});
    trimUndo();
}

void LayerStack::SaveLayerUndo(int layer)
{
    if (m_undoLimit <= 0 || layer < 1 || layer >= LayersCount())
        return;
    const Layer &l = m_layers[layer];
    // Only the geometry is stored; the cache key tells later whether this index still holds the
    // same bitmap.
    m_undo.append(UndoState{{}, {}, layer, l.bitmap.cacheKey(), l.geometry});
    trimUndo();
}

void LayerStack::trimUndo()
{
    while (m_undo.size() > m_undoLimit)
        m_undo.removeFirst();
}

void LayerStack::Undo()
{
    // Overlay steps that no longer match are dropped until one applies or a photo step is reached,
    // so a single call can consume several steps.
    while (!m_undo.isEmpty() && m_undo.last().layer >= 1) {
        const UndoState s = m_undo.takeLast();
        if (s.layer < LayersCount() && m_layers[s.layer].bitmap.cacheKey() == s.layerKey) {
            m_layers[s.layer].geometry = s.geometry;
            Update();
            return;
        }
        // That overlay has been replaced since: the step is gone with it.
    }
    if (m_undo.isEmpty())
        return;
    UndoState s = m_undo.takeLast();
    m_params = std::move(s.params);
    setPhotoImage(std::move(s.image));
}

void LayerStack::ClearAllUndo() { m_undo.clear(); }

void LayerStack::beginImageOperation()
{
    if (m_autoUndo)
        SaveUndo();
}

void LayerStack::LockUpdate() { ++m_lock; }

void LayerStack::UnlockUpdate()
{
    Q_ASSERT(m_lock > 0);
    // Locks nest: going from 2 to 1 stays silent, and only 1 to 0 sends what is pending.
    if (m_lock <= 0 || --m_lock > 0)
        return;
    if (m_pendingPhoto || m_pendingUpdate)
        Update();
}

void LayerStack::Update()
{
    if (m_lock > 0) {
        m_pendingUpdate = true;
        return;
    }
    // The key also changes when the photo's pixels are modified in place, which reveals edits that
    // bypassed setPhotoImage().
    const qint64 key = photo().cacheKey();
    const bool photoNew = m_pendingPhoto || key != m_photoKey;
    // State is settled before emitting, so a slot that calls Update() again does not repeat
    // photoChanged() for the same photo.
    m_photoKey = key;
    m_pendingPhoto = false;
    m_pendingUpdate = false;
    if (photoNew)
        Q_EMIT photoChanged();
    Q_EMIT changed();
}

// Sent at once, even while updates are locked.
void LayerStack::notifyLayer(int layer, LayerEvent event) { Q_EMIT layerNotify(layer, event); }
