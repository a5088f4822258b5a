#include "platform/ui/photoview.h"
#include "platform/viewgeometry.h"
#include "testenv.h"

#include <QApplication>
#include <QSignalSpy>

using ViewGeometry::Grip;
Q_DECLARE_METATYPE(Grip)

// The view in these tests: 416 x 316 widget pixels, so a fitted image gets
// 400 x 300 (8 pixels kept free on each side for the shadow). The photo is
// 800 x 400, fitted at 50 %: shown 400 x 200 at widget (8, 58).
class TestPhotoView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitScale_data();
    void fitScale();
    void clampOrigin_data();
    void clampOrigin();
    void hitTest_data();
    void hitTest();
    void resizeRect_data();
    void resizeRect();

    void fitComputesZoom();
    void autoFitFollowsResize();
    void dragMovesOverlay();
    void resizeFromCorner_data();
    void resizeFromCorner();
    void clickSelectsSelectableLayerOnly();
    void lostReleaseEndsDrag();
    void scrollDragLeavesOverlay();
    void scrollAndLayerInteractionsReplaceEachOther();
    void cursorFollowsGrips();
    void paintsPhotoOverlayAndShadow();
    void displayCacheIsScaled();
    void smoothCopyFollowsFastOne();
    void paintsRightPixelsAtAnyZoom_data();
    void paintsRightPixelsAtAnyZoom();
    void keysReachOwner();
    void lockPaintHoldsRepaints();

private:
    std::unique_ptr<PhotoView> makeView(QSize photoSize = QSize(800, 400));
    static int addOverlay(PhotoView &v, const QRectF &rect);
};

// --- geometry

void TestPhotoView::fitScale_data()
{
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<bool>("shrink");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<double>("scale");
    QTest::newRow("wide shrinks to width")
        << QSizeF(800, 400) << QSizeF(400, 300) << true << false << 0.5;
    QTest::newRow("tall shrinks to height")
        << QSizeF(300, 600) << QSizeF(400, 300) << true << false << 0.5;
    QTest::newRow("large, no shrink")
        << QSizeF(800, 400) << QSizeF(400, 300) << false << true << 1.0;
    QTest::newRow("small stretches") << QSizeF(100, 50) << QSizeF(400, 300) << false << true << 4.0;
    QTest::newRow("small, no stretch")
        << QSizeF(100, 50) << QSizeF(400, 300) << true << false << 1.0;
    QTest::newRow("24 MP into a window")
        << QSizeF(6000, 4000) << QSizeF(756, 604) << true << true << 0.126;
    QTest::newRow("empty image") << QSizeF(0, 0) << QSizeF(400, 300) << true << true << 1.0;
    QTest::newRow("no area") << QSizeF(800, 400) << QSizeF(-16, 300) << true << true << 1.0;
}

void TestPhotoView::fitScale()
{
    QFETCH(QSizeF, image);
    QFETCH(QSizeF, area);
    QFETCH(bool, shrink);
    QFETCH(bool, stretch);
    QFETCH(double, scale);
    QCOMPARE(ViewGeometry::fitScale(image, area, shrink, stretch), scale);
}

void TestPhotoView::clampOrigin_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("wanted");
    QTest::addColumn<QPointF>("origin");
    // 800 x 400 photo in a 400 x 300 view
    QTest::newRow("fitted: centred") << 0.5 << QPointF(50, 50) << QPointF(0, -100);
    QTest::newRow("1:1 inside") << 1.0 << QPointF(120, 40) << QPointF(120, 40);
    QTest::newRow("1:1 clamped low") << 1.0 << QPointF(-30, -5) << QPointF(0, 0);
    QTest::newRow("1:1 clamped high") << 1.0 << QPointF(900, 900) << QPointF(400, 100);
    QTest::newRow("odd margin on a whole pixel") << 0.3125 << QPointF() << QPointF(-240, -278.4);
}

void TestPhotoView::clampOrigin()
{
    QFETCH(double, scale);
    QFETCH(QPointF, wanted);
    QFETCH(QPointF, origin);
    const QPointF got =
        ViewGeometry::clampOrigin(QSizeF(800, 400), scale, QSizeF(400, 300), wanted);
    QCOMPARE(got, origin);
    // The left edge of a centred image lies on a whole screen pixel.
    const QPointF edge = ViewGeometry::bitmapToScreen(QPointF(0, 0), got, scale);
    QCOMPARE(edge.x(), std::round(edge.x()));
    QCOMPARE(ViewGeometry::screenToBitmap(edge, got, scale), QPointF(0, 0));
}

void TestPhotoView::hitTest_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<Grip>("grip");
    // rectangle (100, 100) 200 x 100, tolerance 5
    QTest::newRow("top left") << QPointF(97, 104) << Grip::TopLeft;
    QTest::newRow("top right") << QPointF(300, 100) << Grip::TopRight;
    QTest::newRow("bottom right outside") << QPointF(304, 205) << Grip::BottomRight;
    QTest::newRow("bottom left") << QPointF(100, 200) << Grip::BottomLeft;
    QTest::newRow("top middle") << QPointF(200, 98) << Grip::Top;
    QTest::newRow("right middle") << QPointF(301, 150) << Grip::Right;
    QTest::newRow("bottom middle") << QPointF(196, 200) << Grip::Bottom;
    QTest::newRow("left middle") << QPointF(100, 153) << Grip::Left;
    QTest::newRow("edge between grips") << QPointF(150, 100) << Grip::Body;
    QTest::newRow("inside") << QPointF(180, 130) << Grip::Body;
    QTest::newRow("outside") << QPointF(150, 90) << Grip::None;
}

void TestPhotoView::hitTest()
{
    QFETCH(QPointF, point);
    QTEST(ViewGeometry::hitTest(QRectF(100, 100, 200, 100), point, 5.0), "grip");
}

void TestPhotoView::resizeRect_data()
{
    QTest::addColumn<Grip>("grip");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<bool>("keepRatio");
    QTest::addColumn<QRectF>("result");
    // start (100, 100) 200 x 100, at least 10 per side
    QTest::newRow("move") << Grip::Body << QPointF(-30, 12) << true << QRectF(70, 112, 200, 100);
    QTest::newRow("right, free") << Grip::Right << QPointF(50, 40) << false
                                 << QRectF(100, 100, 250, 100);
    QTest::newRow("top left, free")
        << Grip::TopLeft << QPointF(20, -10) << false << QRectF(120, 90, 180, 110);
    QTest::newRow("bottom right, ratio by width")
        << Grip::BottomRight << QPointF(100, 10) << true << QRectF(100, 100, 300, 150);
    QTest::newRow("bottom right, ratio by height")
        << Grip::BottomRight << QPointF(10, 100) << true << QRectF(100, 100, 400, 200);
    QTest::newRow("top left, ratio, opposite corner stays")
        << Grip::TopLeft << QPointF(100, 0) << true << QRectF(200, 150, 100, 50);
    QTest::newRow("right, ratio about centre")
        << Grip::Right << QPointF(100, 0) << true << QRectF(100, 75, 300, 150);
    QTest::newRow("top, ratio about centre")
        << Grip::Top << QPointF(0, 50) << true << QRectF(150, 150, 100, 50);
    QTest::newRow("left past right edge stops")
        << Grip::Left << QPointF(500, 0) << false << QRectF(290, 100, 10, 100);
    QTest::newRow("ratio at the minimum")
        << Grip::BottomRight << QPointF(-500, -500) << true << QRectF(100, 100, 20, 10);
}

void TestPhotoView::resizeRect()
{
    QFETCH(Grip, grip);
    QFETCH(QPointF, delta);
    QFETCH(bool, keepRatio);
    QTEST(ViewGeometry::resizeRect(QRectF(100, 100, 200, 100), grip, delta, keepRatio, 10.0),
          "result");
}

// --- widget

std::unique_ptr<PhotoView> TestPhotoView::makeView(QSize photoSize)
{
    auto v = std::make_unique<PhotoView>();
    v->resize(416, 316);
    v->show();
    if (!QTest::qWaitForWindowExposed(v.get()))
        qWarning("view not exposed");
    QImage photo(photoSize, QImage::Format_RGB32);
    photo.fill(qRgb(128, 128, 128));
    v->layers().setPhoto(photo, ImageParams());
    v->Fit();
    v->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    return v;
}

int TestPhotoView::addOverlay(PhotoView &v, const QRectF &rect)
{
    QImage bitmap(10, 15, QImage::Format_ARGB32);
    bitmap.fill(qRgba(255, 0, 0, 255));
    LayerStack &s = v.layers();
    const int index = s.LayersAdd(bitmap);
    Layer &l = s.layer(index);
    l.geometry = QRectF(rect);
    s.setLayersDrawBox(true);
    s.Update();
    return index;
}

void TestPhotoView::fitComputesZoom()
{
    auto v = makeView();
    QCOMPARE(v->Zoom(), 50.0);
    QCOMPARE(v->bitmapToScreen(QPointF(0, 0)), QPointF(8, 58));
    QCOMPARE(v->screenToBitmap(QPointF(408, 258)), QPointF(800, 400));

    v->setZoom(100);
    QCOMPARE(v->Zoom(), 100.0);
    // Zooming keeps the photo pixel in the middle of the view in place.
    const QPointF middle = v->screenToBitmap(QPointF(v->width(), v->height()) / 2);
    QVERIFY(std::abs(middle.x() - 400) < 20);
    QVERIFY(std::abs(middle.y() - 200) < 20);

    v->Fit();
    QCOMPARE(v->Zoom(), 50.0);
}

void TestPhotoView::autoFitFollowsResize()
{
    auto v = makeView();
    QSignalSpy zoomSpy(v.get(), &PhotoView::zoomChanged);
    v->resize(216, 116);
    QCOMPARE(v->Zoom(), 25.0); // laid out after the fit: fitted again
    v->setZoom(100);
    v->resize(416, 316);
    QCOMPARE(v->Zoom(), 100.0); // a chosen zoom holds
    v->setAutoShrink(true);
    QCOMPARE(v->Zoom(), 50.0);
    v->resize(1016, 516);
    QCOMPARE(v->Zoom(), 100.0); // shrinking only: never larger than 1:1
    v->setAutoStretch(true);
    QCOMPARE(v->Zoom(), 125.0);
    QCOMPARE(zoomSpy.count(), 5);

    // With fitting on, a chosen zoom holds until the next fit or photo.
    v->setZoom(100);
    v->resize(416, 316);
    QCOMPARE(v->Zoom(), 100.0);
    QImage other(200, 600, QImage::Format_RGB32);
    other.fill(Qt::gray);
    v->layers().setPhotoImage(other);
    QCOMPARE(v->Zoom(), 50.0);
}

void TestPhotoView::dragMovesOverlay()
{
    auto v = makeView();
    const int overlay = addOverlay(*v, QRectF(200, 100, 100, 150)); // screen (108, 108) 50 x 75
    QSignalSpy spy(v.get(), &PhotoView::layerNotify);

    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(133, 145));
    QTest::mouseMove(v.get(), QPoint(143, 150));
    QTest::mouseMove(v.get(), QPoint(163, 165));
    const Layer &l = v->layers().layer(overlay);
    QCOMPARE(l.geometry, QRectF(260, 140, 100, 150)); // 30 x 20 screen px at 50 %
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(163, 165));

    int moving = 0, moved = 0, resized = 0;
    for (const QList<QVariant> &args : spy) {
        QCOMPARE(args.at(0).toInt(), overlay);
        const auto e = args.at(1).value<LayerEvent>();
        moving += e == LayerEvent::ielMoving;
        moved += e == LayerEvent::ielMoved;
        resized += e == LayerEvent::ielResized;
    }
    QCOMPARE(moving, 2);
    QCOMPARE(moved, 1);
    QCOMPARE(resized, 0);
    QCOMPARE(spy.last().at(1).value<LayerEvent>(), LayerEvent::ielMoved);

    // A click without moving reports nothing.
    spy.clear();
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(163, 165));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(l.geometry, QRectF(260, 140, 100, 150));
}

void TestPhotoView::resizeFromCorner_data()
{
    QTest::addColumn<bool>("forceAlt");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QRectF>("result");
    // overlay (200, 100) 100 x 150; bottom-right grip dragged 20 screen px right = 40 photo px
    QTest::newRow("free") << false << Qt::KeyboardModifiers() << QRectF(200, 100, 140, 150);
    QTest::newRow("Alt held") << false << Qt::KeyboardModifiers(Qt::AltModifier)
                              << QRectF(200, 100, 140, 210);
    QTest::newRow("Alt forced") << true << Qt::KeyboardModifiers() << QRectF(200, 100, 140, 210);
}

void TestPhotoView::resizeFromCorner()
{
    QFETCH(bool, forceAlt);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    auto v = makeView();
    v->setForceALTkey(forceAlt);
    const int overlay = addOverlay(*v, QRectF(200, 100, 100, 150));
    QSignalSpy spy(v.get(), &PhotoView::layerNotify);

    // QTest's moves carry no modifiers, so the drag is sent by hand.
    const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), v->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
        QApplication::sendEvent(v.get(), &e);
    };
    send(QEvent::MouseButtonPress, QPoint(158, 183), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(168, 183), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(178, 183), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(178, 183), Qt::LeftButton, Qt::NoButton);
    QTEST(v->layers().layer(overlay).geometry, "result");
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(1).value<LayerEvent>(), LayerEvent::ielResized);
    for (const QList<QVariant> &args : spy)
        QVERIFY(args.at(1).value<LayerEvent>() != LayerEvent::ielMoved);
}

void TestPhotoView::clickSelectsSelectableLayerOnly()
{
    auto v = makeView();
    LayerStack &s = v->layers();
    const int a = addOverlay(*v, QRectF(0, 0, 100, 100));     // screen (8, 58) 50 x 50
    const int b = addOverlay(*v, QRectF(600, 200, 100, 100)); // screen (308, 158) 50 x 50
    QCOMPARE(s.LayersCurrent(), b);
    QSignalSpy spy(v.get(), &PhotoView::layerNotify);

    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(33, 83));
    QCOMPARE(s.LayersCurrent(), a);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).value<LayerEvent>(), LayerEvent::ielSelected);

    // A click on the bare photo keeps the overlay current, ready to grab.
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(s.LayersCurrent(), a);

    s.layer(b).Selectable = false;
    QTest::mouseClick(v.get(), Qt::LeftButton, {}, QPoint(333, 183));
    QCOMPARE(s.LayersCurrent(), a);
}

void TestPhotoView::lostReleaseEndsDrag()
{
    auto v = makeView();
    const int overlay = addOverlay(*v, QRectF(200, 100, 100, 150)); // screen (108, 108) 50 x 75
    QSignalSpy spy(v.get(), &PhotoView::layerNotify);
    const auto move = [&](QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(pos), v->mapToGlobal(QPointF(pos)), Qt::NoButton,
                      buttons, {});
        QApplication::sendEvent(v.get(), &e);
    };
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(133, 145));
    move(QPoint(143, 145), Qt::LeftButton);
    QCOMPARE(v->layers().layer(overlay).geometry, QRectF(220, 100, 100, 150));
    // The release was never seen: the next plain move ends the drag.
    move(QPoint(183, 145), Qt::NoButton);
    move(QPoint(203, 165), Qt::NoButton);
    QCOMPARE(v->layers().layer(overlay).geometry, QRectF(220, 100, 100, 150));
    QCOMPARE(spy.last().at(1).value<LayerEvent>(), LayerEvent::ielMoved);
    int moved = 0;
    for (const QList<QVariant> &args : spy)
        moved += args.at(1).value<LayerEvent>() == LayerEvent::ielMoved;
    QCOMPARE(moved, 1);
}

void TestPhotoView::scrollDragLeavesOverlay()
{
    auto v = makeView();
    const int overlay = addOverlay(*v, QRectF(200, 100, 100, 150));
    v->setZoom(100);
    v->setViewOrigin(QPointF(100, 20));
    QCOMPARE(v->viewOrigin(), QPointF(100, 20));
    v->setMouseInteract(PhotoView::miScroll);
    QSignalSpy spy(v.get(), &PhotoView::layerNotify);
    QSignalSpy downSpy(v.get(), &PhotoView::imageMouseDown);

    // Pressed on the overlay (screen (150, 130) shows photo pixel (250, 150)).
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(150, 130));
    QTest::mouseMove(v.get(), QPoint(120, 110));
    QTest::mouseMove(v.get(), QPoint(100, 100));
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(100, 100));

    QCOMPARE(v->viewOrigin(), QPointF(150, 50));
    QCOMPARE(v->layers().layer(overlay).geometry, QRectF(200, 100, 100, 150));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(downSpy.count(), 1);
    QCOMPARE(downSpy.first().at(1).toPoint(), QPoint(250, 150));
}

void TestPhotoView::scrollAndLayerInteractionsReplaceEachOther()
{
    PhotoView v;
    v.setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    v.setMouseInteract(PhotoView::miScroll);
    QCOMPARE(v.MouseInteractLayers(), PhotoView::LayerInteractions());
    v.setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    QCOMPARE(v.MouseInteract(), PhotoView::MouseInteractions());
    QVERIFY(v.MouseInteractLayers().testFlag(PhotoView::mlMoveLayers));
}

void TestPhotoView::cursorFollowsGrips()
{
    auto v = makeView();
    addOverlay(*v, QRectF(200, 100, 100, 150)); // screen (108, 108) to (158, 183)
    const auto shapeAt = [&](QPoint p) {
        QTest::mouseMove(v.get(), p);
        return v->cursor().shape();
    };
    QCOMPARE(shapeAt(QPoint(133, 145)), Qt::SizeAllCursor);
    QCOMPARE(shapeAt(QPoint(108, 108)), Qt::SizeFDiagCursor);
    QCOMPARE(shapeAt(QPoint(158, 108)), Qt::SizeBDiagCursor);
    QCOMPARE(shapeAt(QPoint(158, 145)), Qt::SizeHorCursor);
    QCOMPARE(shapeAt(QPoint(133, 183)), Qt::SizeVerCursor);
    QCOMPARE(shapeAt(QPoint(300, 200)), Qt::ArrowCursor);

    // The owner's cursor (cross-hair, a pipette picture) survives moves
    // beside the overlay and comes back after a grip.
    v->setViewCursor(Qt::CrossCursor);
    QCOMPARE(shapeAt(QPoint(300, 200)), Qt::CrossCursor);
    QCOMPARE(shapeAt(QPoint(301, 201)), Qt::CrossCursor);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    const QCursor pipette(picture, 1, 14);
    v->setViewCursor(pipette);
    QTest::mouseMove(v.get(), QPoint(302, 202));
    QVERIFY(v->cursor() == pipette);
    QCOMPARE(shapeAt(QPoint(133, 145)), Qt::SizeAllCursor);
    QTest::mouseMove(v.get(), QPoint(300, 200));
    QVERIFY(v->cursor() == pipette);

    // While scrolling the owner's cursor stays.
    v->setMouseInteract(PhotoView::miScroll);
    v->setViewCursor(PhotoView::scrollCursor());
    QCOMPARE(shapeAt(QPoint(133, 145)), PhotoView::scrollCursor().shape());
}

void TestPhotoView::paintsPhotoOverlayAndShadow()
{
    auto v = makeView();
    const int overlay = addOverlay(*v, QRectF(200, 100, 100, 150)); // screen (108, 108) 50 x 75
    v->layers().layer(overlay).Transparency = 128;
    v->layers().setLayersDrawBox(false);
    v->finishDisplayCache();
    QImage shot(v->size(), QImage::Format_RGB32);
    v->render(&shot);

    QCOMPARE(shot.pixel(2, 2), qRgb(255, 255, 255));     // background
    QCOMPARE(shot.pixel(300, 200), qRgb(128, 128, 128)); // photo
    const QRgb below = shot.pixel(300, 259);             // just under the photo: shadow
    QVERIFY(qRed(below) < 255 && qRed(below) > 128);
    const QRgb mixed = shot.pixel(133, 145); // red at half opacity over grey
    QVERIFY(qAbs(qRed(mixed) - 192) <= 2);
    QVERIFY(qAbs(qGreen(mixed) - 64) <= 2);

    v->layers().layer(overlay).Visible = false;
    v->layers().Update();
    v->render(&shot);
    QCOMPARE(shot.pixel(133, 145), qRgb(128, 128, 128));
}

void TestPhotoView::displayCacheIsScaled()
{
    auto v = makeView(QSize(1600, 800));
    QCOMPARE(v->Zoom(), 25.0);
    v->repaint();
    QCOMPARE(v->displayCacheForTest().size(), QSize(400, 200));

    // At 1:1 the view paints straight from the photo.
    v->setZoom(100);
    v->repaint();
    QCOMPARE(v->displayCacheForTest().constBits(), v->layers().photo().constBits());
    // Holding no second reference, so editing the photo in place copies nothing.
    const uchar *bits = v->layers().photo().constBits();
    v->layers().layer(0).bitmap.scanLine(0)[0] = 0;
    QCOMPARE(v->layers().photo().constBits(), bits);

    // A changed photo is scaled again.
    v->Fit();
    v->repaint();
    const qint64 before = v->displayCacheForTest().cacheKey();
    v->layers().layer(0).bitmap.fill(Qt::black);
    v->layers().Update();
    v->finishDisplayCache();
    QVERIFY(v->displayCacheForTest().cacheKey() != before);
    QCOMPARE(v->displayCacheForTest().pixel(10, 10), qRgb(0, 0, 0));
}

void TestPhotoView::smoothCopyFollowsFastOne()
{
    auto v = makeView(QSize(1600, 800));
    // One-pixel checks: a nearest-pixel copy shows black or white, a filtered one grey.
    QImage checks(1600, 800, QImage::Format_RGB32);
    for (int y = 0; y < checks.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(checks.scanLine(y));
        for (int x = 0; x < checks.width(); ++x)
            line[x] = ((x + y) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    v->layers().setPhotoImage(checks);
    v->repaint();
    const int fast = qRed(v->displayCacheForTest().pixel(100, 50));
    QVERIFY(fast == 0 || fast == 255);
    QTRY_VERIFY(qAbs(qRed(v->displayCacheForTest().pixel(100, 50)) - 128) < 8);
}

void TestPhotoView::paintsRightPixelsAtAnyZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("origin");
    QTest::newRow("whole photo scaled") << 12.0 << QPointF();
    QTest::newRow("odd zoom") << 37.0 << QPointF(500, 300);
    QTest::newRow("1:1") << 100.0 << QPointF(1700, 900);
    QTest::newRow("enlarged, part of the photo") << 200.0 << QPointF(2500, 1600);
    QTest::newRow("enlarged, near the start") << 300.0 << QPointF(3, 5);
}

void TestPhotoView::paintsRightPixelsAtAnyZoom()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, origin);
    // Red follows x, green follows y, so every shown pixel says where it came from.
    const QSize size(3000, 2000);
    auto v = makeView(size);
    QImage ramp(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(ramp.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 256 / size.width(), y * 256 / size.height(), 0);
    }
    v->layers().setPhotoImage(ramp);
    v->setZoom(zoom);
    v->setViewOrigin(origin);
    v->finishDisplayCache();
    QImage shot(v->size(), QImage::Format_RGB32);
    v->render(&shot);

    const QImage cache = v->displayCacheForTest();
    QVERIFY(qint64(cache.width()) * cache.height() <= 3000LL * 2000); // never larger than the photo
    for (const QPoint p : {QPoint(40, 40), QPoint(200, 150), QPoint(380, 280)}) {
        const QPointF b = v->screenToBitmap(QPointF(p) + QPointF(0.5, 0.5));
        if (b.x() < 0 || b.y() < 0 || b.x() >= size.width() || b.y() >= size.height())
            continue;
        const QRgb want = ramp.pixel(int(b.x()), int(b.y()));
        const QRgb got = shot.pixel(p);
        QVERIFY2(qAbs(qRed(got) - qRed(want)) <= 4 && qAbs(qGreen(got) - qGreen(want)) <= 4,
                 qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
    }
}

void TestPhotoView::keysReachOwner()
{
    auto v = makeView();
    QVERIFY(v->focusPolicy() & Qt::ClickFocus);
    QSignalSpy down(v.get(), &PhotoView::keyDown);
    QSignalSpy up(v.get(), &PhotoView::keyUp);
    QTest::keyPress(v.get(), Qt::Key_Space);
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(v.get(), &repeat);
    QTest::keyRelease(v.get(), Qt::Key_Space);
    QTest::keyPress(v.get(), Qt::Key_Control);
    QCOMPARE(down.count(), 2);
    QCOMPARE(down.at(0).at(0).toInt(), int(Qt::Key_Space));
    QCOMPARE(down.at(1).at(0).toInt(), int(Qt::Key_Control));
    QCOMPARE(up.count(), 1); // the repeated release does not count

    // Ctrl is still held when the focus moves away (a shortcut opened a
    // dialog): its release is reported once, when the focus goes.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(v.get(), &out);
    QCOMPARE(up.count(), 2);
    QCOMPARE(up.at(1).at(0).toInt(), int(Qt::Key_Control));
    QApplication::sendEvent(v.get(), &out);
    QTest::keyRelease(v.get(), Qt::Key_Control); // a late release still reaches the owner
    QCOMPARE(up.count(), 3);
}

namespace {
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

void TestPhotoView::lockPaintHoldsRepaints()
{
    auto v = makeView();
    PaintCounter counter;
    v->installEventFilter(&counter);
    QImage other(400, 800, QImage::Format_RGB32);
    other.fill(qRgb(0, 0, 255));

    // Locked while a repaint is still on its way, as when a photo is opened
    // right after the view changed. That one may still come.
    v->update();
    v->LockPaint();
    v->LockPaint(); // nests
    v->layers().setPhotoImage(other);
    QCoreApplication::processEvents();
    v->UnlockPaint();
    QCoreApplication::processEvents();
    counter.paints = 0;

    // Changes while locked ask for no repaint.
    const int overlay = addOverlay(*v, QRectF(10, 10, 50, 50));
    v->layers().layer(overlay).geometry.moveLeft(100);
    v->layers().Update();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    // Resuming repaints at once, showing the new photo fitted.
    v->UnlockPaint();
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(v->Zoom(), 37.5);
    const QImage shot = v->grab().toImage();
    QCOMPARE(shot.pixel(v->width() / 2, v->height() / 2), qRgb(0, 0, 255));
    v->UnlockPaint(); // one too many does no harm
}

PORTRIKA_TEST_MAIN(TestPhotoView)
#include "tst_photoview.moc"
