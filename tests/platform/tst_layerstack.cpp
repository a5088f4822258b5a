#include "platform/layerstack.h"
#include "testenv.h"

#include <QApplication>
#include <QSignalSpy>

class TestLayerStack : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void photoIsOpaqueLayerZero();
    void addRemoveCurrent();
    void layerWholeNumbers_data();
    void layerWholeNumbers();
    void undoKeepsNewestTen();
    void undoRestoresPixelsAndDpi();
    void undoStepSharesPixels();
    void layerUndoPutsTheOverlayBack();
    void autoUndo();
    void lockNotifiesOnceOnUnlock();
    void inPlaceEditIsNoticed();
    void clearKeepsOnlyEmptyPhoto();

private:
    // A photo whose first pixel tells which step it is.
    static QImage photo(int step, QSize size = QSize(4, 3))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(qRgb(step, 0, 0));
        return img;
    }
    static int stepOf(const LayerStack &s) { return qRed(s.photo().pixel(0, 0)); }
};

void TestLayerStack::photoIsOpaqueLayerZero()
{
    LayerStack s;
    QCOMPARE(s.LayersCount(), 1);
    QVERIFY(s.isEmpty());
    QImage argb(5, 7, QImage::Format_ARGB32);
    argb.fill(Qt::red);
    ImageParams params;
    params.DpiX = 300;
    s.setPhoto(argb, params);
    QVERIFY(!s.isEmpty());
    QCOMPARE(s.photo().format(), QImage::Format_RGB32);
    QCOMPARE(s.layer(0).Width(), 5);
    QCOMPARE(s.layer(0).Height(), 7);
    QCOMPARE(s.params().DpiX, 300);
    QVERIFY(!s.layer(0).Selectable); // the mouse never picks the photo
}

void TestLayerStack::addRemoveCurrent()
{
    LayerStack s;
    s.setPhoto(photo(1, QSize(100, 80)), ImageParams());
    QImage overlay(20, 30, QImage::Format_RGB32);
    overlay.fill(Qt::blue);
    const int a = s.LayersAdd(overlay);
    QCOMPARE(a, 1);
    QCOMPARE(s.LayersCurrent(), 1);
    const Layer &l = s.layer(1);
    QCOMPARE(l.bitmap.format(), QImage::Format_ARGB32);
    QCOMPARE(QRectF(l.geometry), QRectF(0, 0, 20, 30));

    QCOMPARE(s.LayersAdd(overlay), 2);
    s.setLayersCurrent(1);
    s.LayersRemove(2);
    QCOMPARE(s.LayersCount(), 2);
    QCOMPARE(s.LayersCurrent(), 1);
    s.LayersRemove(1);
    QCOMPARE(s.LayersCurrent(), 0);
    s.LayersRemove(0); // the photo stays
    s.LayersRemove(5);
    QCOMPARE(s.LayersCount(), 1);
    QVERIFY(!s.isEmpty());
    s.setLayersCurrent(9);
    QCOMPARE(s.LayersCurrent(), 0);
}

void TestLayerStack::layerWholeNumbers_data()
{
    QTest::addColumn<double>("pos");
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("wholePos");
    QTest::addColumn<int>("wholeSize");
    QTest::newRow("down") << 10.7 << 20.4 << 10 << 20;
    QTest::newRow("half up") << 3.5 << 20.5 << 3 << 21;
    QTest::newRow("negative toward zero") << -2.9 << 0.2 << -2 << 1;
}

void TestLayerStack::layerWholeNumbers()
{
    QFETCH(double, pos);
    QFETCH(double, size);
    Layer l;
    l.geometry = QRectF(pos, pos, size, size);
    QTEST(l.PosX(), "wholePos");
    QTEST(l.PosY(), "wholePos");
    QTEST(l.Width(), "wholeSize");
    QTEST(l.Height(), "wholeSize");
}

void TestLayerStack::undoKeepsNewestTen()
{
    LayerStack s;
    QCOMPARE(s.UndoLimit(), 10);
    for (int step = 1; step <= 11; ++step) {
        s.setPhotoImage(photo(step));
        s.SaveUndo();
    }
    s.setPhotoImage(photo(12));
    QCOMPARE(s.UndoCount(), 10);
    for (int expected = 11; expected >= 2; --expected) {
        s.Undo();
        QCOMPARE(stepOf(s), expected);
    }
    QCOMPARE(s.UndoCount(), 0);
    s.Undo(); // nothing left: the state of step 1 is gone
    QCOMPARE(stepOf(s), 2);

    s.SaveUndo();
    s.ClearAllUndo();
    QCOMPARE(s.UndoCount(), 0);
}

void TestLayerStack::undoRestoresPixelsAndDpi()
{
    LayerStack s;
    ImageParams before;
    before.DpiX = 72;
    before.DpiY = 144;
    before.exif = "exif";
    s.setPhoto(photo(1, QSize(6, 4)), before);
    QImage overlay(2, 2, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    s.LayersAdd(overlay);
    s.SaveUndo();

    // A quarter turn with a new resolution.
    ImageParams after = before;
    after.DpiX = 300;
    after.DpiY = 300;
    after.exif.clear();
    s.setPhoto(photo(2, QSize(4, 6)), after);

    QSignalSpy photoSpy(&s, &LayerStack::photoChanged);
    s.Undo();
    QCOMPARE(photoSpy.count(), 1);
    QCOMPARE(stepOf(s), 1);
    QCOMPARE(s.photo().size(), QSize(6, 4));
    QCOMPARE(s.layer(0).Width(), 6);
    QCOMPARE(s.params().DpiX, 72);
    QCOMPARE(s.params().DpiY, 144);
    QCOMPARE(s.params().exif, QByteArray("exif"));
    QCOMPARE(s.LayersCount(), 2); // the overlay is not part of the photo's state
}

void TestLayerStack::layerUndoPutsTheOverlayBack()
{
    LayerStack s;
    s.setPhotoImage(photo(1, QSize(60, 40)));
    QImage overlay(2, 2, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    const int o = s.LayersAdd(overlay);
    s.layer(o).geometry = QRectF(1, 2, 30, 20);
    s.SaveUndo(); // a photo step below the overlay step
    s.setPhotoImage(photo(2, QSize(60, 40)));
    s.SaveLayerUndo(o);
    s.layer(o).geometry = QRectF(10, 5, 45, 30);
    QCOMPARE(s.UndoCount(), 2);

    // The overlay goes back; the photo stays as it is.
    QSignalSpy photoSpy(&s, &LayerStack::photoChanged);
    s.Undo();
    QCOMPARE(s.layer(o).geometry, QRectF(1, 2, 30, 20));
    QCOMPARE(stepOf(s), 2);
    QCOMPARE(photoSpy.count(), 0);
    // The next undo is the photo's.
    s.Undo();
    QCOMPARE(stepOf(s), 1);
    QCOMPARE(s.layer(o).geometry, QRectF(1, 2, 30, 20));

    // A step for an overlay that has been replaced since is dropped, and the
    // undo goes on to the step below it.
    s.SaveUndo();
    s.setPhotoImage(photo(3, QSize(60, 40)));
    s.SaveLayerUndo(o);
    s.LayersRemove(o);
    QImage other(3, 3, QImage::Format_ARGB32);
    other.fill(Qt::transparent);
    const int o2 = s.LayersAdd(other);
    s.layer(o2).geometry = QRectF(7, 7, 9, 9);
    s.Undo();
    QCOMPARE(s.layer(o2).geometry, QRectF(7, 7, 9, 9));
    QCOMPARE(stepOf(s), 1);
    QCOMPARE(s.UndoCount(), 0);
    // The photo layer and missing layers record nothing.
    s.SaveLayerUndo(0);
    s.SaveLayerUndo(5);
    QCOMPARE(s.UndoCount(), 0);
}

void TestLayerStack::undoStepSharesPixels()
{
    LayerStack s;
    s.setPhoto(photo(1, QSize(64, 64)), ImageParams());
    const uchar *bits = s.photo().constBits();
    s.SaveUndo();
    // Editing the photo in place detaches it; the step keeps the old pixels.
    s.layer(0).bitmap.fill(qRgb(9, 0, 0));
    QVERIFY(s.photo().constBits() != bits);
    s.Undo();
    QCOMPARE(s.photo().constBits(), bits);
    QCOMPARE(stepOf(s), 1);
}

void TestLayerStack::autoUndo()
{
    LayerStack s;
    s.setPhoto(photo(1), ImageParams());
    s.beginImageOperation();
    QCOMPARE(s.UndoCount(), 1);
    s.setAutoUndo(false);
    s.beginImageOperation();
    QCOMPARE(s.UndoCount(), 1);
    s.setAutoUndo(true);
    s.setUndoLimit(0);
    QCOMPARE(s.UndoCount(), 0);
    s.beginImageOperation();
    QCOMPARE(s.UndoCount(), 0);
}

void TestLayerStack::lockNotifiesOnceOnUnlock()
{
    LayerStack s;
    QSignalSpy changed(&s, &LayerStack::changed);
    QSignalSpy photoChanged(&s, &LayerStack::photoChanged);
    s.LockUpdate();
    s.LockUpdate();
    s.setPhoto(photo(1), ImageParams());
    s.LayersAdd(photo(2));
    s.setLayersDrawBox(true);
    s.UnlockUpdate();
    QVERIFY(s.isUpdateLocked());
    QCOMPARE(changed.count(), 0);
    s.UnlockUpdate();
    QVERIFY(!s.isUpdateLocked());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(photoChanged.count(), 1);

    // Nothing changed while locked: nothing to tell.
    s.LockUpdate();
    s.UnlockUpdate();
    QCOMPARE(changed.count(), 1);

    s.setLayersCurrent(0);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(photoChanged.count(), 1); // geometry only
}

void TestLayerStack::inPlaceEditIsNoticed()
{
    LayerStack s;
    s.setPhoto(photo(1), ImageParams());
    QSignalSpy photoChanged(&s, &LayerStack::photoChanged);
    s.Update();
    QCOMPARE(photoChanged.count(), 0);
    s.layer(0).bitmap.scanLine(0)[0] = 0x40;
    s.Update();
    QCOMPARE(photoChanged.count(), 1);
}

void TestLayerStack::clearKeepsOnlyEmptyPhoto()
{
    LayerStack s;
    ImageParams params;
    params.DpiX = 300;
    s.setPhoto(photo(1), params);
    s.LayersAdd(photo(2));
    s.clear();
    QCOMPARE(s.LayersCount(), 1);
    QCOMPARE(s.LayersCurrent(), 0);
    QVERIFY(s.isEmpty());
    QCOMPARE(s.params().DpiX, 96);
}

PORTRIKA_TEST_MAIN(TestLayerStack)
#include "tst_layerstack.moc"
