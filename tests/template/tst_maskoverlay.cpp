// Drawing a template into its overlay bitmap, and the shipped templates.
#include "scripteddialogs.h"
#include "template/maskrender.h"
#include "template/templatestore.h"
#include "testenv.h"

#include <QApplication>
#include <QFileInfo>

namespace {

using Mask = std::vector<TMask>;

constexpr quint32 kClear = 0x00FFFFFFu; // white made transparent
constexpr quint32 kBlack = 0xFF000000u;

TMask element(int x2, int y2, int x1, int y1, quint32 colour, int style, int pen = 1,
              quint8 type = TDrawType::Rec)
{
    TMask m;
    m.X1 = x1;
    m.X2 = x2;
    m.Y1 = y1;
    m.Y2 = y2;
    m.BrushColor = colour;
    m.PenColor = 0x0000FF; // never used for drawing
    m.BrushStyle = style;
    m.PenWidth = pen;
    m.DrawType = type;
    return m;
}

// A white frame of w x h and the given elements.
Mask mask(int w, int h, std::initializer_list<TMask> elements)
{
    Mask m;
    m.push_back(element(0, 0, w, h, 0xFFFFFF, bsSolid));
    for (const TMask &e : elements)
        m.push_back(e);
    return m;
}

quint32 px(const QImage &img, int x, int y)
{
    return reinterpret_cast<const quint32 *>(img.constScanLine(y))[x];
}

// The picture as text, one char a pixel: '.' transparent, '#' the colour.
QStringList picture(const QImage &img, QRect area)
{
    QStringList rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QString row;
        for (int x = area.left(); x <= area.right(); ++x)
            row += px(img, x, y) == kClear ? u'.' : u'#';
        rows << row;
    }
    return rows;
}

} // namespace

class TestMaskOverlay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rectangleEdgesExcluded();
    void clearBrushOutlineOnly();
    void wideSolidPen();
    void hatch_data();
    void hatch();
    void ellipse();
    void whiteTransparentColourOrder();
    void sizeIsFrame_data();
    void sizeIsFrame();
    void grownAreaTakesFrameBrush();
    void hostileCoordinatesClip();
    void noElements();
    void shippedTemplates();
};

void TestMaskOverlay::rectangleEdgesExcluded()
{
    const MaskOverlay o =
        renderMaskOverlay(mask(12, 10, {element(2, 3, 8, 7, 0, bsSolid)}), QSize(100, 100));
    QCOMPARE(picture(o.image, QRect(0, 0, 12, 10)), (QStringList{
                                                        "............",
                                                        "............",
                                                        "............",
                                                        "..######....",
                                                        "..######....",
                                                        "..######....",
                                                        "..######....",
                                                        "............",
                                                        "............",
                                                        "............",
                                                    }));
    QCOMPARE(px(o.image, 2, 3), kBlack);
}

void TestMaskOverlay::clearBrushOutlineOnly()
{
    // Corners given the other way round: GDI orders them.
    const MaskOverlay o =
        renderMaskOverlay(mask(9, 7, {element(7, 6, 1, 1, 0, bsClear)}), QSize(100, 100));
    QCOMPARE(picture(o.image, QRect(0, 0, 9, 7)), (QStringList{
                                                      ".........",
                                                      ".######..",
                                                      ".#....#..",
                                                      ".#....#..",
                                                      ".#....#..",
                                                      ".######..",
                                                      ".........",
                                                  }));
}

void TestMaskOverlay::wideSolidPen()
{
    // Width 3 is centred on the outline of [2, 9) x [2, 9): columns 2 and 8
    // carry bands 1..3 and 7..9.
    const MaskOverlay o =
        renderMaskOverlay(mask(11, 11, {element(2, 2, 9, 9, 0, bsClear, 3)}), QSize(100, 100));
    QCOMPARE(picture(o.image, QRect(0, 0, 11, 11)), (QStringList{
                                                        "...........",
                                                        ".#########.",
                                                        ".#########.",
                                                        ".#########.",
                                                        ".###...###.",
                                                        ".###...###.",
                                                        ".###...###.",
                                                        ".#########.",
                                                        ".#########.",
                                                        ".#########.",
                                                        "...........",
                                                    }));
}

void TestMaskOverlay::hatch_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("inside"); // rows 1..8 of the cell, columns 1..8
    QTest::newRow("horizontal") << int(bsHorizontal)
                                << QStringList{"........", "........", "########", "........",
                                               "........", "........", "........", "........"};
    QTest::newRow("vertical") << int(bsVertical)
                              << QStringList{"...#....", "...#....", "...#....", "...#....",
                                             "...#....", "...#....", "...#....", "...#...."};
    QTest::newRow("bdiagonal") << int(bsBDiagonal)
                               << QStringList{"the hatch is aligned to the bitmap origin"};
    QTest::newRow("cross") << int(bsCross)
                           << QStringList{"...#....", "...#....", "########", "...#....",
                                          "...#....", "...#....", "...#....", "...#...."};
}

void TestMaskOverlay::hatch()
{
    QFETCH(int, style);
    QFETCH(QStringList, inside);
    // Outline at 0 and 9, the hatch inside rows/columns 1..8; the style's
    // high bytes do not count.
    const MaskOverlay o = renderMaskOverlay(
        mask(10, 10, {element(0, 0, 10, 10, 0x0000FF, 0x7700 | style)}), QSize(100, 100));
    if (style == bsBDiagonal) {
        // Lines where x + y == 7 (mod 8).
        for (int y = 1; y <= 8; ++y)
            for (int x = 1; x <= 8; ++x)
                QCOMPARE(px(o.image, x, y) != kClear, (x + y) % 8 == 7);
    } else {
        QCOMPARE(picture(o.image, QRect(1, 1, 8, 8)), inside);
    }
    QCOMPARE(px(o.image, 0, 5), 0xFFFF0000u); // outline solid, red from the low byte
}

void TestMaskOverlay::ellipse()
{
    const MaskOverlay o = renderMaskOverlay(
        mask(12, 10, {element(0, 0, 10, 8, 0, bsSolid, 1, TDrawType::Elli)}), QSize(100, 100));
    QCOMPARE(picture(o.image, QRect(0, 0, 12, 9)), (QStringList{
                                                       "...####.....",
                                                       ".########...",
                                                       "##########..",
                                                       "##########..",
                                                       "##########..",
                                                       "##########..",
                                                       ".########...",
                                                       "...####.....",
                                                       "............",
                                                   }));
    // Unknown draw types draw nothing.
    const MaskOverlay none =
        renderMaskOverlay(mask(12, 10, {element(0, 0, 10, 8, 0, bsSolid, 1, 2)}), QSize(100, 100));
    QCOMPARE(picture(none.image, QRect(0, 0, 12, 10)).join(QString()), QString(120, u'.'));
}

void TestMaskOverlay::whiteTransparentColourOrder()
{
    const MaskOverlay o = renderMaskOverlay(
        mask(4, 1,
             {element(0, 0, 1, 1, 0xFFFFFF, bsSolid), element(1, 0, 2, 1, 0xFFFFFE, bsSolid),
              element(2, 0, 3, 1, 0x332211, bsSolid)}),
        QSize(4, 1));
    QCOMPARE(o.image.format(), QImage::Format_ARGB32);
    QCOMPARE(px(o.image, 0, 0), kClear);
    QCOMPARE(px(o.image, 1, 0), 0xFFFEFFFFu); // almost white stays
    QCOMPARE(px(o.image, 2, 0), 0xFF112233u);
    QCOMPARE(px(o.image, 3, 0), kClear);
}

void TestMaskOverlay::sizeIsFrame_data()
{
    QTest::addColumn<QSize>("start");
    QTest::newRow("photo larger") << QSize(3000, 4000);
    QTest::newRow("photo smaller") << QSize(20, 10);
}

void TestMaskOverlay::sizeIsFrame()
{
    QFETCH(QSize, start);
    const MaskOverlay o = renderMaskOverlay(mask(350, 450, {}), start);
    QVERIFY(o.hasFrame);
    QCOMPARE(o.frameSize, QSize(350, 450));
    QCOMPARE(o.image.size(), QSize(350, 450));
}

void TestMaskOverlay::grownAreaTakesFrameBrush()
{
    // Frame [3, 9) x [2, 6): the bitmap becomes 6 x 4 and the fill covers
    // only its part right and below (3, 2). Where the start bitmap reached,
    // the frame's own outline is what remains; the grown part takes the brush.
    Mask small;
    small.push_back(element(3, 2, 9, 6, 0x000000, bsSolid));
    const MaskOverlay o = renderMaskOverlay(small, QSize(4, 3));
    QCOMPARE(o.image.size(), QSize(6, 4));
    QCOMPARE(picture(o.image, o.image.rect()), (QStringList{
                                                   "....##",
                                                   "....##",
                                                   "...###",
                                                   "######",
                                               }));
    const MaskOverlay big = renderMaskOverlay(small, QSize(100, 100));
    QCOMPARE(picture(big.image, big.image.rect()), (QStringList{
                                                       "......",
                                                       "......",
                                                       "...###",
                                                       "...###",
                                                   }));
}

void TestMaskOverlay::hostileCoordinatesClip()
{
    const MaskOverlay o = renderMaskOverlay(
        mask(20, 20,
             {element(-2147483647, -2147483647, 2147483647, 2147483647, 0, bsClear, 2147483647),
              element(10, 10, 2147483647, 12, 0, bsDiagCross, -5, TDrawType::Elli)}),
        QSize(20, 20));
    QCOMPARE(o.image.size(), QSize(20, 20));
}

void TestMaskOverlay::noElements()
{
    const MaskOverlay o = renderMaskOverlay({}, QSize(30, 20));
    QVERIFY(!o.hasFrame);
    QCOMPARE(o.image.size(), QSize(30, 20));
    QCOMPARE(px(o.image, 29, 19), kClear);
}

void TestMaskOverlay::shippedTemplates()
{
    const QString dir = binaryDir() + QStringLiteral("/src");
    if (!QFileInfo::exists(dir + QStringLiteral("/Schablonen/MaskList.pkx")))
        QSKIP("the generated templates are not built");
    ScriptedDialogs dialogs;
    TemplateStore templates(dir + QStringLiteral("/Schablonen"), dialogs);
    QVERIFY(templates.loadList());
    const QStringList names = templates.names();
    QVERIFY(names.size() >= 8);
    QVERIFY(names.contains(QStringLiteral("USA Reisepass 2 x 2 in (51 x 51 mm)")));
    for (int i = 0; i < names.size(); ++i) {
        const QString file = templates.fileName(i);
        QVERIFY2(!file.isEmpty(), qPrintable(names.at(i)));
        QVERIFY(templates.load(file));
        QVERIFY(templates.elements().size() >= 4);
        const MaskOverlay o = renderMaskOverlay(templates.elements(), QSize(3000, 4000));
        QVERIFY(o.hasFrame);
        // Marks are there, and the white frame leaves most of the photo clear.
        int marked = 0;
        for (int y = 0; y < o.image.height(); ++y)
            for (int x = 0; x < o.image.width(); ++x)
                marked += px(o.image, x, y) != kClear;
        const int all = o.image.width() * o.image.height();
        QVERIFY(marked > all / 20 && marked < all / 2);
    }
    QVERIFY(templates.load(templates.fileName(0)));
    QCOMPARE(renderMaskOverlay(templates.elements(), QSize(1, 1)).frameSize, QSize(350, 450));
    QVERIFY(dialogs.all().isEmpty());
}

PORTRIKA_TEST_MAIN(TestMaskOverlay)
#include "tst_maskoverlay.moc"
