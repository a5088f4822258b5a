#include "photoview.h"

#include "platform/viewgeometry.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using ViewGeometry::Grip;

namespace {

constexpr int GripSize = 7;          // screen px, side of a drawn grip square
constexpr double GripTolerance = 5;  // screen px around a grip's centre that still hits it
constexpr double MinLayerScreen = 8; // screen px a layer can be made at least
constexpr int ShadowSize = 6;        // screen px of the soft shadow
constexpr int ShadowOffset = 2;
constexpr int SmoothDelayMs = 120; // the smooth copy follows the fast one after this pause

// A view onto part of the image's pixels without copying them; valid while
// `image` lives and is not changed.
QImage sharedPart(const QImage &image, const QRect &part)
{
    if (part == image.rect())
        return image;
    const int bpp = image.depth() / 8;
    return QImage(image.constScanLine(part.top()) + qsizetype(part.left()) * bpp, part.width(),
                  part.height(), image.bytesPerLine(), image.format());
}

QImage scalePart(const QImage &image, const QRect &part, const QSize &size,
                 Qt::TransformationMode mode)
{
    // QImage::scaled hands back its input when the size does not change; the
    // result must never be a view onto pixels that may go away.
    if (part.size() == size)
        return image.copy(part);
    return sharedPart(image, part).scaled(size, Qt::IgnoreAspectRatio, mode);
}

Qt::CursorShape cursorFor(Grip grip)
{
    switch (grip) {
    case Grip::TopLeft:
    case Grip::BottomRight:
        return Qt::SizeFDiagCursor;
    case Grip::TopRight:
    case Grip::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Grip::Left:
    case Grip::Right:
        return Qt::SizeHorCursor;
    case Grip::Top:
    case Grip::Bottom:
        return Qt::SizeVerCursor;
    case Grip::Body:
        return Qt::SizeAllCursor;
    case Grip::None:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

struct PhotoView::Private
{
    explicit Private(PhotoView *view) : q(view) {}

    PhotoView *q;
    bool autoShrink = false;
    bool autoStretch = false;
    bool userZoom = false; // setZoom holds against automatic fitting until Fit or a new photo
    // Fit() holds until setZoom: a view laid out after the fit (the main
    // window shows it while opening) is fitted again.
    bool fitted = false;
    double scale = 1.0;
    QPointF origin;
    QSize photoSize;
    QSize viewport;
    LayerInteractions layerInteract;
    MouseInteractions mouseInteract;
    bool forceAlt = false;
    QCursor restCursor;  // see setViewCursor
    QList<int> heldKeys; // pressed here and not yet released here
    int paintLock = 0;
    QScrollBar *hbar = nullptr;
    QScrollBar *vbar = nullptr;
    bool syncingBars = false;

    // The photo scaled to the current zoom; the whole photo, or the visible
    // part and some margin when the whole would be too large.
    struct Cache
    {
        QImage image;
        QRect source; // photo pixels the image shows
        double scale = 0;
        qint64 key = 0; // cacheKey of the photo it was made from
        bool smooth = false;
        bool direct = false; // one to one: paint the photo itself; image stays empty
    } cache;
    QTimer smoothTimer;
    QFutureWatcher<QImage> smoothWatcher;
    quint64 generation = 0;

    // Overlays scaled to their screen size, so dragging only blits them.
    struct OverlayCache
    {
        qint64 key = 0;
        QSize size;
        QImage image;
    };
    std::vector<OverlayCache> overlays;

    enum class Drag { None, Move, Resize, Scroll };
    Drag drag = Drag::None;
    int dragLayer = -1;
    Grip dragGrip = Grip::None;
    QPointF pressScreen;
    QRectF startRect;
    QPointF startOrigin;
    bool dragChanged = false;

    [[nodiscard]] const LayerStack &stack() const { return *q->m_layers; }
    [[nodiscard]] LayerStack &stack() { return *q->m_layers; }

    [[nodiscard]] QPointF toScreen(QPointF p) const
    {
        return ViewGeometry::bitmapToScreen(p, origin, scale);
    }
    [[nodiscard]] QPointF toBitmap(QPointF p) const
    {
        return ViewGeometry::screenToBitmap(p, origin, scale);
    }
    [[nodiscard]] QRect screenRect(const QRectF &bitmap) const
    {
        return ViewGeometry::bitmapToScreen(bitmap, origin, scale).toAlignedRect();
    }
    [[nodiscard]] bool boxShown(int index) const
    {
        const Layer &l = stack().layer(index);
        return stack().LayersDrawBox() && l.VisibleBox && l.Visible;
    }

    void layoutBars();
    void setScale(double s, QPointF keepScreen);
    void autoFit();
    void fit(bool shrink, bool stretch);
    void setOrigin(QPointF o);
    void photoChanged();

    [[nodiscard]] QRect wantedSource() const;
    [[nodiscard]] QRect visibleSource() const;
    void ensureCache();
    void startSmooth();
    const QImage &overlayImage(const Layer &l, const QSize &size);

    [[nodiscard]] Grip gripAt(QPointF screen, int *layerIndex) const;
    void updateCursor(QPointF screen);
    void endDrag();
    void requestPaint()
    {
        if (paintLock == 0)
            q->update();
    }
    void paintShadow(QPainter &p, const QRect &image) const;
    void paintBox(QPainter &p, const QRect &r) const;
};

// --- zoom, scrolling, fitting

void PhotoView::Private::layoutBars()
{
    const QSize full = q->size();
    const QSize shown =
        photoSize.isEmpty() ? QSize(0, 0) : ViewGeometry::scaledSize(photoSize, scale);
    const int barW = vbar->sizeHint().width();
    const int barH = hbar->sizeHint().height();
    bool needH = shown.width() > full.width();
    bool needV = shown.height() > full.height();
    if (needH && !needV)
        needV = shown.height() > full.height() - barH;
    if (needV && !needH)
        needH = shown.width() > full.width() - barW;
    viewport = QSize(std::max(1, full.width() - (needV ? barW : 0)),
                     std::max(1, full.height() - (needH ? barH : 0)));
    origin = ViewGeometry::clampOrigin(photoSize, scale, viewport, origin);

    syncingBars = true;
    hbar->setVisible(needH);
    vbar->setVisible(needV);
    if (needH) {
        hbar->setGeometry(0, viewport.height(), viewport.width(), barH);
        hbar->setRange(0, std::max(0, shown.width() - viewport.width()));
        hbar->setPageStep(viewport.width());
        hbar->setSingleStep(20);
        hbar->setValue(int(std::lround(origin.x() * scale)));
    }
    if (needV) {
        vbar->setGeometry(viewport.width(), 0, barW, viewport.height());
        vbar->setRange(0, std::max(0, shown.height() - viewport.height()));
        vbar->setPageStep(viewport.height());
        vbar->setSingleStep(20);
        vbar->setValue(int(std::lround(origin.y() * scale)));
    }
    syncingBars = false;
}

// Changes the scale keeping the photo pixel under `keepScreen` in place.
void PhotoView::Private::setScale(double s, QPointF keepScreen)
{
    if (!(s > 0) || !std::isfinite(s))
        return;
    const QPointF kept = toBitmap(keepScreen);
    const bool changed = s != scale;
    scale = s;
    origin = kept - keepScreen / scale;
    layoutBars();
    requestPaint();
    if (changed)
        Q_EMIT q->zoomChanged(q->Zoom());
}

void PhotoView::Private::fit(bool shrink, bool stretch)
{
    const QSizeF area(q->width() - 2 * ViewGeometry::FitMargin,
                      q->height() - 2 * ViewGeometry::FitMargin);
    setScale(ViewGeometry::fitScale(photoSize, area, shrink, stretch), QPointF());
}

void PhotoView::Private::autoFit()
{
    if (fitted)
        fit(true, true);
    else if ((autoShrink || autoStretch) && !userZoom)
        fit(autoShrink, autoStretch);
}

void PhotoView::Private::setOrigin(QPointF o)
{
    origin = o;
    layoutBars();
    requestPaint();
}

void PhotoView::Private::photoChanged()
{
    const QSize size = stack().photo().size();
    if (size != photoSize) {
        // Another picture (or a turned one): fit it again if fitting is on.
        photoSize = size;
        userZoom = false;
    }
    autoFit();
    layoutBars();
    requestPaint();
}

// --- display cache

QRect PhotoView::Private::visibleSource() const
{
    const QRect full(QPoint(0, 0), photoSize);
    return QRectF(origin, QSizeF(viewport) / scale).toAlignedRect() & full;
}

QRect PhotoView::Private::wantedSource() const
{
    const QRect full(QPoint(0, 0), photoSize);
    const QSize shown = ViewGeometry::scaledSize(photoSize, scale);
    const qint64 shownPx = qint64(shown.width()) * shown.height();
    const qint64 viewPx = qint64(viewport.width()) * viewport.height();
    if (shownPx <= std::max<qint64>(4 * viewPx, 4'000'000))
        return full;
    // Too large to keep whole: the visible part with half a view around it,
    // so that short scrolls reuse it.
    QRectF vis(origin, QSizeF(viewport) / scale);
    vis.adjust(-vis.width() / 2, -vis.height() / 2, vis.width() / 2, vis.height() / 2);
    return vis.toAlignedRect() & full;
}

void PhotoView::Private::ensureCache()
{
    const QImage &photo = stack().photo();
    if (photo.isNull()) {
        cache = Cache();
        return;
    }
    if (cache.key == photo.cacheKey() && cache.scale == scale &&
        cache.source.contains(visibleSource()))
        return;

    ++generation;
    smoothTimer.stop();
    cache.key = photo.cacheKey();
    cache.scale = scale;
    if (std::abs(scale - 1.0) < 1e-9) {
        // One to one: paint straight from the photo. No reference is kept, so
        // a tool that edits the photo in place does not copy it first.
        cache.image = QImage();
        cache.source = photo.rect();
        cache.smooth = true;
        cache.direct = true;
        return;
    }
    cache.source = wantedSource();
    cache.image =
        scalePart(photo, cache.source, ViewGeometry::scaledSize(cache.source.size(), scale),
                  Qt::FastTransformation);
    cache.smooth = false;
    cache.direct = false;
    smoothTimer.start();
}

void PhotoView::Private::startSmooth()
{
    if (cache.smooth || cache.image.isNull())
        return;
    if (smoothWatcher.isRunning()) {
        smoothTimer.start(); // try again once the running one is done
        return;
    }
    const QImage photo = stack().photo(); // shares the pixels; the task keeps them alive
    const QRect source = cache.source;
    const QSize size = cache.image.size();
    const quint64 gen = generation;
    smoothWatcher.setProperty("generation", gen);
    smoothWatcher.setFuture(QtConcurrent::run([photo, source, size] {
        return scalePart(photo, source, size, Qt::SmoothTransformation);
    }));
}

const QImage &PhotoView::Private::overlayImage(const Layer &l, const QSize &size)
{
    const qint64 key = l.bitmap.cacheKey();
    for (OverlayCache &c : overlays) {
        if (c.key == key && c.size == size)
            return c.image;
    }
    OverlayCache c;
    c.key = key;
    c.size = size;
    c.image = l.bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // One entry per overlay is enough; a resized overlay replaces its old size.
    std::erase_if(overlays, [key](const OverlayCache &o) { return o.key == key; });
    if (overlays.size() > 4)
        overlays.erase(overlays.begin());
    overlays.push_back(std::move(c));
    return overlays.back().image;
}

// --- mouse

// The grip or body under `screen`, on the current layer first, then on the
// topmost layer the mouse may pick. Layer 0 (the photo) is never moved.
Grip PhotoView::Private::gripAt(QPointF screen, int *layerIndex) const
{
    *layerIndex = -1;
    const LayerStack &s = stack();
    if (s.isEmpty() || !layerInteract)
        return Grip::None;
    const QPointF b = toBitmap(screen);
    const double tol = GripTolerance / scale;
    const int cur = s.LayersCurrent();
    if (cur > 0 && s.layer(cur).Visible) {
        const Grip g = ViewGeometry::hitTest(s.layer(cur).geometry, b, tol);
        if (g != Grip::None && g != Grip::Body && boxShown(cur) &&
            layerInteract.testFlag(mlResizeLayers)) {
            *layerIndex = cur;
            return g;
        }
    }
    for (int i = s.LayersCount() - 1; i > 0; --i) {
        const Layer &l = s.layer(i);
        if (!l.Visible || (!l.Selectable && i != cur))
            continue;
        if (l.geometry.contains(b)) {
            *layerIndex = i;
            return Grip::Body;
        }
    }
    return Grip::None;
}

void PhotoView::Private::updateCursor(QPointF screen)
{
    // While scrolling the owner of the view chooses the cursor.
    if (mouseInteract.testFlag(miScroll))
        return;
    int index = -1;
    Grip g = gripAt(screen, &index);
    if (g == Grip::Body && !layerInteract.testFlag(mlMoveLayers))
        g = Grip::None;
    // Compared whole: a bitmap cursor (the pipette) is told apart by its
    // picture, not by its shape.
    const QCursor wanted = g == Grip::None ? restCursor : QCursor(cursorFor(g));
    if (!(q->cursor() == wanted))
        q->setCursor(wanted);
}

// --- painting

void PhotoView::Private::paintShadow(QPainter &p, const QRect &image) const
{
    // Rings around the image moved down and right, fading outward; the image
    // is painted over whatever falls inside it.
    const auto shade = [](int ring) {
        const double fade = 1.0 - double(ring) / (ShadowSize + 1);
        return QColor(0, 0, 0, int(std::lround(70 * fade * fade)));
    };
    const QRect s = image.translated(ShadowOffset, ShadowOffset);
    p.fillRect(QRect(image.right() + 1, s.top(), ShadowOffset, s.height()), shade(0));
    p.fillRect(QRect(s.left(), image.bottom() + 1, s.width() - ShadowOffset, ShadowOffset),
               shade(0));
    for (int ring = 1; ring <= ShadowSize; ++ring) {
        const QRect r = s.adjusted(-ring, -ring, ring, ring);
        const QColor c = shade(ring);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
        p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), c);
        p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), c);
    }
}

void PhotoView::Private::paintBox(QPainter &p, const QRect &r) const
{
    const QRect frame = r.adjusted(0, 0, -1, -1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(frame);
    p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
    p.drawRect(frame);

    const int xs[3] = {frame.left(), frame.center().x(), frame.right()};
    const int ys[3] = {frame.top(), frame.center().y(), frame.bottom()};
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(Qt::white);
    for (int yi = 0; yi < 3; ++yi) {
        for (int xi = 0; xi < 3; ++xi) {
            if (xi == 1 && yi == 1)
                continue;
            p.drawRect(xs[xi] - GripSize / 2, ys[yi] - GripSize / 2, GripSize - 1, GripSize - 1);
        }
    }
}

// --- PhotoView

PhotoView::PhotoView(QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(this)), m_layers(new LayerStack(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(32, 32);

    d->hbar = new QScrollBar(Qt::Horizontal, this);
    d->vbar = new QScrollBar(Qt::Vertical, this);
    d->hbar->hide();
    d->vbar->hide();
    d->hbar->setFocusPolicy(Qt::NoFocus);
    d->vbar->setFocusPolicy(Qt::NoFocus);
    connect(d->hbar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!d->syncingBars)
            d->setOrigin(QPointF(v / d->scale, d->origin.y()));
    });
    connect(d->vbar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!d->syncingBars)
            d->setOrigin(QPointF(d->origin.x(), v / d->scale));
    });

    d->smoothTimer.setSingleShot(true);
    d->smoothTimer.setInterval(SmoothDelayMs);
    connect(&d->smoothTimer, &QTimer::timeout, this, [this] { d->startSmooth(); });
    connect(&d->smoothWatcher, &QFutureWatcher<QImage>::finished, this, [this] {
        const quint64 gen = d->smoothWatcher.property("generation").toULongLong();
        if (gen != d->generation || d->smoothWatcher.future().isCanceled())
            return;
        d->cache.image = d->smoothWatcher.result();
        d->cache.smooth = true;
        d->requestPaint();
    });

    connect(m_layers, &LayerStack::changed, this, [this] { d->requestPaint(); });
    connect(m_layers, &LayerStack::photoChanged, this, [this] { d->photoChanged(); });
    connect(m_layers, &LayerStack::layerNotify, this, &PhotoView::layerNotify);
    d->layoutBars();
}

PhotoView::~PhotoView()
{
    // The task only holds copies, but must not outlive the application.
    d->smoothWatcher.waitForFinished();
}

bool PhotoView::AutoShrink() const { return d->autoShrink; }

void PhotoView::setAutoShrink(bool on)
{
    d->autoShrink = on;
    if (on) {
        d->userZoom = false;
        d->fitted = false;
        d->autoFit();
    }
}

bool PhotoView::AutoStretch() const { return d->autoStretch; }

void PhotoView::setAutoStretch(bool on)
{
    d->autoStretch = on;
    if (on) {
        d->userZoom = false;
        d->fitted = false;
        d->autoFit();
    }
}

void PhotoView::Fit()
{
    d->userZoom = false;
    d->fitted = true;
    d->photoSize = m_layers->photo().size();
    d->fit(true, true);
}

double PhotoView::Zoom() const { return d->scale * 100.0; }

void PhotoView::setZoom(double percent)
{
    if (!(percent > 0) || !std::isfinite(percent))
        return;
    d->userZoom = true;
    d->fitted = false;
    d->setScale(percent / 100.0, QPointF(d->viewport.width() / 2.0, d->viewport.height() / 2.0));
}

QPointF PhotoView::viewOrigin() const { return d->origin; }

void PhotoView::setViewOrigin(const QPointF &origin) { d->setOrigin(origin); }

PhotoView::LayerInteractions PhotoView::MouseInteractLayers() const { return d->layerInteract; }

void PhotoView::setMouseInteractLayers(LayerInteractions set)
{
    d->layerInteract = set;
    if (set)
        d->mouseInteract = miNone;
}

PhotoView::MouseInteractions PhotoView::MouseInteract() const { return d->mouseInteract; }

void PhotoView::setMouseInteract(MouseInteractions set)
{
    d->mouseInteract = set;
    if (set)
        d->layerInteract = {};
}

bool PhotoView::ForceALTkey() const { return d->forceAlt; }

void PhotoView::setForceALTkey(bool on) { d->forceAlt = on; }

QCursor PhotoView::scrollCursor() { return QCursor(Qt::OpenHandCursor); }

void PhotoView::setViewCursor(const QCursor &cursor)
{
    d->restCursor = cursor;
    setCursor(cursor);
}

QCursor PhotoView::viewCursor() const { return d->restCursor; }

// Not setUpdatesEnabled: switching updates off and on can leave the window's
// repaint request stuck, so the view kept showing the old picture after
// UnlockPaint. The lock only holds back our own repaint requests; a paint
// the system asks for still shows the current state.
void PhotoView::LockPaint()
{
    ++d->paintLock;
    m_layers->LockUpdate();
}

void PhotoView::UnlockPaint()
{
    if (d->paintLock <= 0)
        return;
    m_layers->UnlockUpdate();
    if (--d->paintLock == 0)
        update();
}

QPointF PhotoView::screenToBitmap(const QPointF &p) const { return d->toBitmap(p); }

QPointF PhotoView::bitmapToScreen(const QPointF &p) const { return d->toScreen(p); }

QImage PhotoView::displayCacheForTest() const
{
    if (d->cache.direct && d->cache.key == m_layers->photo().cacheKey())
        return m_layers->photo();
    return d->cache.image;
}

void PhotoView::finishDisplayCache()
{
    d->ensureCache();
    if (d->cache.smooth || d->cache.image.isNull())
        return;
    d->smoothTimer.stop();
    ++d->generation; // a running task's result is stale now
    d->cache.image = scalePart(m_layers->photo(), d->cache.source, d->cache.image.size(),
                               Qt::SmoothTransformation);
    d->cache.smooth = true;
    update();
}

void PhotoView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    const LayerStack &s = *m_layers;
    if (s.isEmpty())
        return;
    if (d->photoSize != s.photo().size())
        d->photoChanged(); // pixels swapped without a notification yet
    p.setClipRect(QRect(QPoint(0, 0), d->viewport) & event->rect());

    const QRect imageRect = d->screenRect(QRectF(QPointF(0, 0), QSizeF(d->photoSize)));
    d->paintShadow(p, imageRect);

    if (s.layer(0).Visible) {
        d->ensureCache();
        if (d->cache.direct) {
            // One to one: blit only the visible part of the photo.
            const QRect vis = d->visibleSource();
            p.drawImage(d->toScreen(vis.topLeft()).toPoint(), s.photo(), vis);
        } else {
            p.drawImage(d->toScreen(d->cache.source.topLeft()).toPoint(), d->cache.image);
        }
    }

    const QRect viewRect(QPoint(0, 0), d->viewport);
    for (int i = 1; i < s.LayersCount(); ++i) {
        const Layer &l = s.layer(i);
        if (!l.Visible || l.bitmap.isNull() || l.Transparency <= 0)
            continue;
        const QRect target = d->screenRect(l.geometry);
        if (!target.intersects(viewRect))
            continue;
        p.setOpacity(std::min(l.Transparency, 255) / 255.0);
        const qint64 area = qint64(target.width()) * target.height();
        if (area <= 4 * qint64(viewRect.width()) * viewRect.height()) {
            p.drawImage(target.topLeft(), d->overlayImage(l, target.size()));
        } else {
            // Zoomed far in: let the painter scale only what is visible.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(ViewGeometry::bitmapToScreen(l.geometry, d->origin, d->scale), l.bitmap);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        }
        p.setOpacity(1.0);
    }

    const int cur = s.LayersCurrent();
    if (cur >= 0 && cur < s.LayersCount() && d->boxShown(cur))
        d->paintBox(p, d->screenRect(s.layer(cur).geometry));
}

void PhotoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->layoutBars();
    d->autoFit();
}

void PhotoView::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (event->button() == Qt::LeftButton && d->drag == Private::Drag::None &&
        !m_layers->isEmpty()) {
        d->pressScreen = pos;
        d->dragChanged = false;
        if (d->mouseInteract.testFlag(miScroll)) {
            d->drag = Private::Drag::Scroll;
            d->startOrigin = d->origin;
        } else {
            int index = -1;
            const Grip g = d->gripAt(pos, &index);
            if (index > 0) {
                if (index != m_layers->LayersCurrent()) {
                    m_layers->setLayersCurrent(index);
                    m_layers->notifyLayer(index, LayerEvent::ielSelected);
                }
                d->dragLayer = index;
                d->dragGrip = g;
                d->startRect = m_layers->layer(index).geometry;
                if (g == Grip::Body && d->layerInteract.testFlag(mlMoveLayers))
                    d->drag = Private::Drag::Move;
                else if (g != Grip::Body)
                    d->drag = Private::Drag::Resize;
            }
        }
    }
    const QPointF b = d->toBitmap(pos);
    Q_EMIT imageMouseDown(event->button(), QPoint(int(std::floor(b.x())), int(std::floor(b.y()))));
    event->accept();
}

void PhotoView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (d->drag == Private::Drag::None) {
        d->updateCursor(pos);
        return;
    }
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        // The release went elsewhere (a dialog or another window took the
        // mouse): the drag ends here instead of following the bare mouse.
        d->endDrag();
        d->updateCursor(pos);
        return;
    }
    const QPointF delta = (pos - d->pressScreen) / d->scale;
    if (d->drag == Private::Drag::Scroll) {
        d->setOrigin(d->startOrigin - delta);
        return;
    }
    if (d->dragLayer <= 0 || d->dragLayer >= m_layers->LayersCount()) {
        d->drag = Private::Drag::None; // the layer went away meanwhile
        return;
    }
    const bool keepRatio = d->forceAlt || event->modifiers().testFlag(Qt::AltModifier);
    const QRectF r = ViewGeometry::resizeRect(d->startRect, d->dragGrip, delta, keepRatio,
                                              std::max(1.0, MinLayerScreen / d->scale));
    Layer &l = m_layers->layer(d->dragLayer);
    if (r == l.geometry)
        return;
    l.geometry = r;
    d->dragChanged = true;
    m_layers->Update();
    m_layers->notifyLayer(d->dragLayer, d->drag == Private::Drag::Move ? LayerEvent::ielMoving
                                                                       : LayerEvent::ielResizing);
}

void PhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || d->drag == Private::Drag::None)
        return;
    d->endDrag();
    d->updateCursor(event->position());
}

// Reports the end of a move or resize that changed the layer, once.
void PhotoView::Private::endDrag()
{
    const Drag ended = drag;
    const int index = dragLayer;
    drag = Drag::None;
    dragLayer = -1;
    if (dragChanged && index > 0 && index < stack().LayersCount()) {
        stack().notifyLayer(index,
                            ended == Drag::Move ? LayerEvent::ielMoved : LayerEvent::ielResized);
    }
}

void PhotoView::keyPressEvent(QKeyEvent *event)
{
    if (!d->heldKeys.contains(event->key()))
        d->heldKeys.append(event->key());
    Q_EMIT keyDown(event->key());
    QWidget::keyPressEvent(event);
}

void PhotoView::keyReleaseEvent(QKeyEvent *event)
{
    // A held key repeats press and release; only the real release counts.
    if (!event->isAutoRepeat()) {
        d->heldKeys.removeAll(event->key());
        Q_EMIT keyUp(event->key());
    }
    QWidget::keyReleaseEvent(event);
}

void PhotoView::focusOutEvent(QFocusEvent *event)
{
    // The release of a key held while the focus moves away (Ctrl of a
    // shortcut that opens a dialog) goes to the other widget; report it here,
    // or the owner stays in the mode the press started.
    const QList<int> held = std::exchange(d->heldKeys, {});
    for (const int key : held)
        Q_EMIT keyUp(key);
    QWidget::focusOutEvent(event);
}

void PhotoView::wheelEvent(QWheelEvent *event)
{
    const QPoint steps = event->angleDelta() / 120;
    if (steps.isNull() || m_layers->isEmpty()) {
        QWidget::wheelEvent(event);
        return;
    }
    const double px = 3 * 20.0 / d->scale; // three scroll-bar steps per notch
    d->setOrigin(d->origin - QPointF(steps.x() * px, steps.y() * px));
    event->accept();
}
