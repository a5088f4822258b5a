// The overlay layer in the view: drawing, stored rectangles, clamping after
// moves, showing and hiding.
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "scripteddialogs.h"
#include "template/layerpositions.h"
#include "template/templatelayer.h"
#include "template/templatestore.h"
#include "template/tmask.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>

namespace {

// A mid-grey, fully opaque image to stand in for a photo or a layer bitmap. The fill is needed
// because a new QImage starts with uninitialised pixels.
QImage photo(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(0xFF808080u);
    return img;
}

// Gives the store a white frame of w x h and a 10 x 10 mark on it. X1 and Y1 hold the far corner
// here, X2 and Y2 the near one, so the mark covers the area from 10 to 20 both ways and the frame
// alone sets the frame size. With the 4 x 10 frame used further down the mark lies outside the
// frame, which does not matter there because only the geometry is checked.
void setFrame(TemplateStore &templates, int w, int h)
{
    TMask frame;
    frame.X1 = w;
    frame.Y1 = h;
    frame.BrushColor = 0xFFFFFF;
    TMask mark;
    mark.X2 = 10;
    mark.Y2 = 10;
    mark.X1 = 20;
    mark.Y1 = 20;
    // The low byte is red: this value reads back from the overlay as 0xFFFF0000, opaque red.
    mark.BrushColor = 0x0000FF;
    templates.setElements({frame, mark});
}

} // namespace

// Tests run the path the view takes: setPhoto() makes layer 0, drawMask() adds the overlay as
// layer 1, and loadLayer() then places it from the stored rectangle. That order matters, since the
// photo size selects the stored section and the frame size gives the proportions.
class TestTemplateLayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void drawMaskAddsFaintSelectableOverlay();
    void drawMaskReplacesOverlay();
    void firstUseTopLeftAtFrameSize();
    void storedRectanglePerPhotoSize();
    void storedWidthWithoutHeight();
    void heightRoundsHalfToEven_data();
    void heightRoundsHalfToEven();
    void badValuesReadZero();
    void loadLayerWithoutOverlay();
    void storedRectangleThatCannotBelong_data();
    void storedRectangleThatCannotBelong();
    void clampAfterMove_data();
    void clampAfterMove();
    void showAndHide();

private:
    // Passed by reference to the store and to the positions, so it is declared first: members are
    // destroyed in reverse order and it outlives both.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TemplateStore> m_templates;
    std::unique_ptr<LayerPositions> m_positions; // in "pkx.ini" of the data folder
    std::unique_ptr<LayerStack> m_view;
};

// Qt Test calls this before each test function and before each data row, so no row sees the layers
// or stored positions of another.
void TestTemplateLayer::init()
{
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_templates = std::make_unique<TemplateStore>(
        testEnv().path(QStringLiteral("prog")) + QStringLiteral("/Schablonen"), *m_dialogs);
    QCOMPARE(testEnv().makeDataFolder(), testEnv().dataFolder());
    m_positions = std::make_unique<LayerPositions>(testEnv().pkxIni(), *m_dialogs);
    // An ini file left by an earlier test would supply stored rectangles;
    // firstUseTopLeftAtFrameSize() also relies on the file not existing.
    QFile::remove(testEnv().pkxIni());
    // The name is the first half of the section name, as in "Pass.pkx 300x400"; the photo size is
    // the second half.
    m_templates->setMaskName(QStringLiteral("Pass.pkx"));
    m_view = std::make_unique<LayerStack>();
}

void TestTemplateLayer::cleanup()
{
    // Reverse order of creation, so that the dialogs go last, after the objects that were given a
    // reference to them.
    m_view.reset();
    m_positions.reset();
    m_templates.reset();
    m_dialogs.reset();
}

void TestTemplateLayer::drawMaskAddsFaintSelectableOverlay()
{
    m_view->setPhoto(photo(300, 400), ImageParams());
    setFrame(*m_templates, 35, 45);
    m_templates->drawMask(*m_view);
    QCOMPARE(m_view->LayersCount(), 2);
    QCOMPARE(m_view->LayersCurrent(), 1);
    QVERIFY(m_view->LayersDrawBox());
    const Layer &l = m_view->layer(1);
    // The faintness belongs to the layer and not to the bitmap: the mark's pixel below still has
    // full alpha.
    QCOMPARE(l.Transparency, 60);
    QVERIFY(l.Selectable);
    QVERIFY(l.Visible);
    QCOMPARE(l.bitmap.size(), QSize(35, 45));
    QCOMPARE(QSize(l.Width(), l.Height()), QSize(35, 45));
    QCOMPARE(m_templates->frameSize().width(), 35);
    QCOMPARE(m_templates->frameSize().height(), 45);
    QCOMPARE(l.bitmap.pixel(0, 0), 0x00FFFFFFu);   // white frame: invisible
    QCOMPARE(l.bitmap.pixel(15, 15), 0xFFFF0000u); // the mark
}

void TestTemplateLayer::drawMaskReplacesOverlay()
{
    m_view->setPhoto(photo(300, 400), ImageParams());
    setFrame(*m_templates, 35, 45);
    m_templates->drawMask(*m_view);
    setFrame(*m_templates, 51, 51);
    m_templates->drawMask(*m_view);
    // Still two layers: the second drawMask() takes the place of the first overlay instead of
    // stacking another on top.
    QCOMPARE(m_view->LayersCount(), 2);
    QCOMPARE(m_view->layer(1).bitmap.size(), QSize(51, 51));

    // A template without elements gives an invisible overlay and no frame
    // size, so neither a stored size nor the crop uses the last template's.
    m_templates->clear();
    // With no elements to give a frame, the overlay's bitmap takes the photo's size, 300 x 400.
    m_templates->drawMask(*m_view);
    QCOMPARE(m_view->layer(1).bitmap.size(), QSize(300, 400));
    QCOMPARE(m_templates->frameSize().width(), 0);
    QCOMPARE(m_templates->frameSize().height(), 0);
    TLayerPos stored{5, 6, 120, 150};
    m_positions->save(QStringLiteral("Pass.pkx 300x400"), stored);
    m_templates->loadLayer(*m_view, *m_positions);
    const Layer &l = m_view->layer(1);
    // The position 5, 6 is taken over but the stored 120 x 150 is not: without a frame size there
    // are no proportions to scale by, so the layer keeps its own size.
    QCOMPARE(QRect(l.PosX(), l.PosY(), l.Width(), l.Height()), QRect(5, 6, 300, 400));
}

void TestTemplateLayer::firstUseTopLeftAtFrameSize()
{
    m_view->setPhoto(photo(3000, 4000), ImageParams());
    setFrame(*m_templates, 350, 450);
    m_templates->drawMask(*m_view);
    // Moved away from the left edge first, so that the expected 0 proves loadLayer() sets the
    // position and does not merely leave it alone.
    m_view->layer(1).geometry.moveLeft(77);
    m_templates->loadLayer(*m_view, *m_positions);
    const Layer &l = m_view->layer(1);
    QCOMPARE(QRect(l.PosX(), l.PosY(), l.Width(), l.Height()), QRect(0, 0, 350, 450));
    QVERIFY(!QFile::exists(testEnv().pkxIni())); // reading creates nothing
}

void TestTemplateLayer::storedRectanglePerPhotoSize()
{
    // The height of 1 is deliberately out of proportion. It shows that a non-zero height lets the
    // stored width count, while the height itself is worked out from the frame.
    m_positions->save(layerPosSection(m_templates->maskName(), QSize(3000, 4000)),
                      TLayerPos{500, 600, 1200, 1});
    QFile f(testEnv().pkxIni());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("[Pass.pkx 3000x4000]"));
    QVERIFY(text.indexOf("PosX=500") < text.indexOf("PosY=600"));
    QVERIFY(text.indexOf("Width=1200") < text.indexOf("Height=1"));

    setFrame(*m_templates, 350, 450);
    m_view->setPhoto(photo(3000, 4000), ImageParams());
    m_templates->drawMask(*m_view);
    m_templates->loadLayer(*m_view, *m_positions);
    const Layer &l = m_view->layer(1);
    // 1200 / 350 * 450 = 1542.86; the stored height only gates the size.
    QCOMPARE(QRect(l.PosX(), l.PosY(), l.Width(), l.Height()), QRect(500, 600, 1200, 1543));

    // The same photo turned on its side looks up "Pass.pkx 4000x3000", which has no entry, so the
    // overlay starts at the top left in frame size.
    m_view->setPhoto(photo(4000, 3000), ImageParams());
    m_templates->drawMask(*m_view);
    m_templates->loadLayer(*m_view, *m_positions);
    const Layer &t = m_view->layer(1);
    QCOMPARE(QRect(t.PosX(), t.PosY(), t.Width(), t.Height()), QRect(0, 0, 350, 450));
}

void TestTemplateLayer::storedWidthWithoutHeight()
{
    // A height of 0 means that no size is stored: the width of 120 is ignored and the frame's 35 x
    // 45 used, but the position still counts.
    m_positions->save(QStringLiteral("pass.PKX 300x400"), TLayerPos{30, 40, 120, 0});
    setFrame(*m_templates, 35, 45);
    m_view->setPhoto(photo(300, 400), ImageParams());
    m_templates->drawMask(*m_view);
    m_templates->loadLayer(*m_view, *m_positions); // section names ignore case
    const Layer &l = m_view->layer(1);
    QCOMPARE(QRect(l.PosX(), l.PosY(), l.Width(), l.Height()), QRect(30, 40, 35, 45));
}

// The rows for widths 1 and 5 tell this rounding from half up, which would give 3 and 13; the row
// for width 3 tells it from cutting off, which would give 7.
void TestTemplateLayer::heightRoundsHalfToEven_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Frame 4 x 10: width w gives w * 2.5.
    QTest::newRow("2.5 -> 2") << 1 << 2;
    QTest::newRow("7.5 -> 8") << 3 << 8;
    QTest::newRow("12.5 -> 12") << 5 << 12;
    QTest::newRow("5") << 2 << 5;
}

void TestTemplateLayer::heightRoundsHalfToEven()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // 99 only has to be non-zero for the width to count; it matches no expected height, so a
    // height taken straight from the file would fail.
    m_positions->save(QStringLiteral("Pass.pkx 30x40"), TLayerPos{0, 0, width, 99});
    setFrame(*m_templates, 4, 10);
    m_view->setPhoto(photo(30, 40), ImageParams());
    m_templates->drawMask(*m_view);
    m_templates->loadLayer(*m_view, *m_positions);
    QCOMPARE(m_view->layer(1).Width(), width);
    // Compares the floating-point geometry, because Height() returns a whole number and could hide
    // a fraction left in the layer.
    QCOMPARE(m_view->layer(1).geometry.height(), double(height));
}

// A value must be a number as a whole: "12abc" gives 0 and not 12. An empty value and a missing
// key, here Height, give 0 as well, while a negative number is kept. The section is found although
// the case differs.
void TestTemplateLayer::badValuesReadZero()
{
    QFile f(testEnv().pkxIni());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[S]\r\nPosX=12abc\r\nPosY=-7\r\nWidth=\r\n");
    f.close();
    const TLayerPos p = m_positions->read(QStringLiteral("s"));
    QCOMPARE(p.PosX, 0);
    QCOMPARE(p.PosY, -7);
    QCOMPARE(p.Width, 0);
    QCOMPARE(p.Height, 0);
}

// Each entry is read against a 300 x 400 photo and a 35 x 45 frame. Several rows sit exactly on
// the border, where the rectangle touches the photo without covering a pixel of it: PosX=300
// starts just past the right edge, and PosY=-45 with a height of 45 ends at 0.
void TestTemplateLayer::storedRectangleThatCannotBelong_data()
{
    QTest::addColumn<QByteArray>("entry");
    // Scaling this width by 45 / 35 gives about 2.76 thousand million, which no longer fits a
    // 32-bit integer.
    QTest::newRow("far off, near the integer limits")
        << QByteArray("PosX=-2147483648\r\nPosY=5\r\nWidth=2147483647\r\nHeight=1");
    QTest::newRow("right of the photo")
        << QByteArray("PosX=300\r\nPosY=5\r\nWidth=35\r\nHeight=45");
    QTest::newRow("above the photo") << QByteArray("PosX=5\r\nPosY=-45\r\nWidth=35\r\nHeight=45");
    QTest::newRow("absurdly large") << QByteArray("PosX=0\r\nPosY=0\r\nWidth=1000000\r\nHeight=45");
    // Without Width and Height the frame size applies, but the position must still put that
    // rectangle on the photo.
    QTest::newRow("only a position, off the photo") << QByteArray("PosX=5000\r\nPosY=5000");
    QTest::newRow("no size, left of the photo")
        << QByteArray("PosX=-35\r\nPosY=0\r\nWidth=0\r\nHeight=0");
}

// Such an entry is ignored: the overlay starts where a new one starts.
void TestTemplateLayer::storedRectangleThatCannotBelong()
{
    QFETCH(QByteArray, entry);
    QFile f(testEnv().pkxIni());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Pass.pkx 300x400]\r\n" + entry + "\r\n");
    f.close();
    setFrame(*m_templates, 35, 45);
    m_view->setPhoto(photo(300, 400), ImageParams());
    m_templates->drawMask(*m_view);
    m_templates->loadLayer(*m_view, *m_positions);
    const Layer &l = m_view->layer(1);
    QCOMPARE(QRect(l.PosX(), l.PosY(), l.Width(), l.Height()), QRect(0, 0, 35, 45));
}

// With only the photo in the view there is nothing to place, and loadLayer() must not add a layer
// of its own.
void TestTemplateLayer::loadLayerWithoutOverlay()
{
    m_view->setPhoto(photo(30, 40), ImageParams());
    m_templates->loadLayer(*m_view, *m_positions);
    QCOMPARE(m_view->LayersCount(), 1);
}

// A layer past the right edge is pulled back to photo width minus layer width: 85 + 30 is beyond
// 100, so x becomes 70. For a layer larger than the photo the right and bottom edges win over the
// left and top: the 150 wide one ends at 100 - 150 = -50, neither at 0 nor centred.
void TestTemplateLayer::clampAfterMove_data()
{
    QTest::addColumn<QRect>("before"); // photo is 100 x 80
    QTest::addColumn<QPoint>("after");
    QTest::newRow("inside") << QRect(10, 10, 30, 20) << QPoint(10, 10);
    QTest::newRow("off left") << QRect(-12, 10, 30, 20) << QPoint(0, 10);
    QTest::newRow("off top") << QRect(10, -3, 30, 20) << QPoint(10, 0);
    QTest::newRow("off right") << QRect(85, 10, 30, 20) << QPoint(70, 10);
    QTest::newRow("off bottom") << QRect(10, 75, 30, 20) << QPoint(10, 60);
    QTest::newRow("off bottom right") << QRect(99, 79, 30, 20) << QPoint(70, 60);
    QTest::newRow("wider than photo") << QRect(-20, 10, 150, 20) << QPoint(-50, 10);
    QTest::newRow("taller than photo") << QRect(10, 5, 30, 100) << QPoint(10, -20);
}

void TestTemplateLayer::clampAfterMove()
{
    QFETCH(QRect, before);
    QFETCH(QPoint, after);
    m_view->setPhoto(photo(100, 80), ImageParams());
    // The 3 x 2 bitmap differs from every rectangle in the table, so the clamping has to work from
    // the layer's geometry and not from its bitmap.
    m_view->LayersAdd(photo(3, 2));
    Layer &l = m_view->layer(1);
    l.geometry = QRectF(before);
    clampLayerAfterMove(*m_view, 1);
    QCOMPARE(QPoint(l.PosX(), l.PosY()), after);
    QCOMPARE(QSize(l.Width(), l.Height()), before.size()); // never resized
}

void TestTemplateLayer::showAndHide()
{
    m_view->setPhoto(photo(30, 40), ImageParams());
    // The result says whether there was an overlay to show or hide; the photo alone gives false.
    QVERIFY(!ShowTemplateLayer(*m_view, false));
    setFrame(*m_templates, 4, 10);
    m_templates->drawMask(*m_view);
    QVERIFY(ShowTemplateLayer(*m_view, false));
    QVERIFY(!m_view->layer(1).Visible);
    QVERIFY(!m_view->layer(1).VisibleBox);
    // Hiding hands the current layer back to the photo, so a hidden overlay does not stay
    // selected; showing selects it again.
    QCOMPARE(m_view->LayersCurrent(), 0);
    QVERIFY(ShowTemplateLayer(*m_view, true));
    QVERIFY(m_view->layer(1).Visible);
    QVERIFY(m_view->layer(1).VisibleBox);
    QCOMPARE(m_view->LayersCurrent(), 1);
}

PORTRIKA_TEST_MAIN(TestTemplateLayer)
#include "tst_templatelayer.moc"
