// White balance, white point, grey conversion and the colour dialog's
// adjustments, on pictures whose pixels are named in the test.
#include "corrections/coloradjust.h"
#include "corrections/colortools.h"
#include "corrections/correctionservice.h"
#include "platform/layerstack.h"
#include "testenv.h"

#include <QApplication>

#include <cmath>
#include <initializer_list>

using namespace ColorTools;

namespace {

// A picture of the given pixels in one row.
QImage row(std::initializer_list<QRgb> pixels)
{
    // RGB32 has no alpha of its own and reads back as opaque, so its pixels compare equal to
    // qRgb() values, which carry alpha 255.
    QImage img(int(pixels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (QRgb p : pixels)
        img.setPixel(x++, 0, p);
    return img;
}

QImage filled(int w, int h, QRgb color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// The expected balance value of one channel: scale by 255 / average, cut off the fraction, limit
// to 255. The factor is formed before the multiplication, as the callers of tablesFromFactors do
// it, because the order decides results next to an integer: 105 at average 105 comes out just
// below 255 and is cut to 254.
int truncScaled(int v, double average)
{
    return std::min(255, int(std::trunc(v * (255.0 / average))));
}

} // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the table of
// rows that the slot of the same name then runs through, fetching its columns by name.
class TestColorTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hslConversion();
    void whiteCandidate_data();
    void whiteCandidate();
    void autoWhiteLeavesDarkGreysAlone_data();
    void autoWhiteLeavesDarkGreysAlone();
    void autoWhiteAveragesCandidatesPerChannel();
    void autoWhiteTruncates();
    void autoWhiteKeepsAlphaAndConvertsFormats();
    void whitePointOfMaximumChangesNothing();
    void whitePointZeroChannelUsesOne();
    void whitePointOutsideIgnored();
    void gray_data();
    void gray();
    void grayOfGreyUnchanged();
    void grayLineMatchesFormulaForAllColours();
    void candidateScanMatchesDefinition();
    void serviceUndoEntries();
    void serviceQuarterTurnLayers();
    void adjustNeutralIsIdentity();
    void adjustContrastBrightnessRgb();
    void adjustHsl();
    void adjustEqualize();
    void adjustPreviewMatchesResult();
};

// Hue is a fraction of the full circle, not degrees. Sixths and thirds have no exact binary form,
// hence the tolerance of 1e-12 for them.
void TestColorTools::hslConversion()
{
    Hsl h = rgbToHsl(255, 0, 0);
    QCOMPARE(h.h, 0.0);
    QCOMPARE(h.s, 1.0);
    QCOMPARE(h.l, 0.5);
    h = rgbToHsl(0, 0, 255);
    QVERIFY(std::fabs(h.h - 2.0 / 3) < 1e-12);
    h = rgbToHsl(255, 0, 255); // magenta: (R - G)/d + 4 = 5 -> 5/6
    QVERIFY(std::fabs(h.h - 5.0 / 6) < 1e-12);
    // (0 - 128) / 255 is about -0.502, a sixth of that -0.084, and one full turn added gives about
    // 0.916.
    h = rgbToHsl(255, 0, 128); // R largest, G - B negative: wraps to just below 1
    QVERIFY(h.h > 0.9 && h.h < 1.0);
    // With all channels equal there is no difference to divide by; hue and saturation are then
    // defined as 0.
    h = rgbToHsl(200, 200, 200);
    QCOMPARE(h.h, 0.0);
    QCOMPARE(h.s, 0.0);
}

// Rows sit on or right beside the limits. A candidate needs L above 0.7, S below 0.3 and a hue
// outside 0.01..0.04, 0.35..0.50 and 0.57..0.59. The L and S limits are strict and the hue ranges
// include their ends, so a colour exactly on any of them is rejected.
void TestColorTools::whiteCandidate_data()
{
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("candidate");
    QTest::newRow("grey 178: L below 0.7") << 178 << 178 << 178 << false;
    QTest::newRow("grey 179") << 179 << 179 << 179 << true;
    QTest::newRow("grey 255") << 255 << 255 << 255 << true;
    // (179 + 178) / 510 is exactly 0.7. Grey 179 above has the sum 358 and passes.
    QTest::newRow("L exactly 0.7") << 179 << 178 << 178 << false;
    // Above the middle lightness S is d / (510 - max - min): 18 / 60 is exactly 0.3, while 17 / 61
    // in the next row is about 0.279.
    QTest::newRow("S exactly 0.3") << 234 << 216 << 216 << false;
    QTest::newRow("S just below 0.3") << 233 << 216 << 216 << true;
    // Green is largest, so H = ((191 - 190) / 10 + 2) / 6 = 0.35. With blue at 190 it is 2 / 6,
    // outside the range.
    QTest::newRow("hue exactly 0.35") << 190 << 200 << 191 << false;
    QTest::newRow("hue 1/3") << 190 << 200 << 190 << true;
    QTest::newRow("hue exactly 0.50") << 190 << 200 << 200 << false;
    // Red is largest: H = (196 - 190) / 25 / 6 = 0.04. One more step of green gives 7 / 150, just
    // past the range.
    QTest::newRow("hue exactly 0.04") << 215 << 196 << 190 << false;
    QTest::newRow("hue 0.0467") << 215 << 197 << 190 << true;
    // Blue is largest: H = ((180 - 193) / 25 + 4) / 6 = 0.58. Green 196 gives 3.36 / 6 = 0.56.
    QTest::newRow("hue 0.58") << 180 << 193 << 205 << false;
    QTest::newRow("hue 0.56") << 180 << 196 << 205 << true;
    // Bright enough at L = 375 / 510, but S is 135 / 135 = 1.
    QTest::newRow("saturated bright red") << 255 << 120 << 120 << false;
}

void TestColorTools::whiteCandidate()
{
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(bool, candidate);
    QCOMPARE(isWhiteCandidate(r, g, b), candidate);
    // The integer decision agrees with the floating-point HSL wherever that
    // is not exactly on a bound.
    const Hsl h = rgbToHsl(r, g, b);
    // Only accepted rows are checked here: they must satisfy both limits, whereas a rejected row
    // may satisfy both and fail on its hue alone.
    if (candidate)
        QVERIFY(h.s < 0.3 && h.l > 0.7);
}

// Different ways to end with unchanged pixels: no pixel qualifies, or the candidates already
// average 255 and every factor is 1.
void TestColorTools::autoWhiteLeavesDarkGreysAlone_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("greys up to 178")
        << row({qRgb(0, 0, 0), qRgb(100, 100, 100), qRgb(178, 178, 178)});
    // The first pixel has S exactly 0.3, the second hue exactly 0.35, and the third is dark.
    QTest::newRow("only excluded bright pixels")
        << row({qRgb(234, 216, 216), qRgb(190, 200, 191), qRgb(40, 30, 20)});
    // Pure white does count as a candidate; its average of 255 gives the factor 1, so the coloured
    // neighbour keeps its value too.
    QTest::newRow("one pixel of 255") << row({qRgb(255, 255, 255), qRgb(12, 200, 99)});
}

void TestColorTools::autoWhiteLeavesDarkGreysAlone()
{
    QFETCH(QImage, image);
    // QImage shares its data until one copy is written to, so this copy keeps the original pixels
    // while the balance changes the other in place.
    const QImage before = image;
    WhiteBalance_AutoWhite(image);
    QCOMPARE(image, before);
    QVERIFY(autoWhiteTables(before).isIdentity());
}

void TestColorTools::autoWhiteAveragesCandidatesPerChannel()
{
    // Two candidates, a non-candidate bright skin tone and a dark pixel.
    QImage img =
        row({qRgb(220, 204, 210), qRgb(230, 214, 220), qRgb(215, 196, 190), qRgb(30, 90, 60)});
    QVERIFY(isWhiteCandidate(220, 204, 210));
    QVERIFY(isWhiteCandidate(230, 214, 220));
    // This pixel has hue exactly 0.04. If it were counted, the averages below would no longer
    // hold.
    QVERIFY(!isWhiteCandidate(215, 196, 190));
    WhiteBalance_AutoWhite(img);
    // Averages of the two candidates alone: (220 + 230) / 2, (204 + 214) / 2 and (210 + 220) / 2.
    // The factors made from them apply to all pixels, candidates or not.
    const double aR = 225, aG = 209, aB = 215;
    const QRgb skin = img.pixel(2, 0), dark = img.pixel(3, 0);
    QCOMPARE(qRed(skin), truncScaled(215, aR));
    QCOMPARE(qGreen(skin), truncScaled(196, aG));
    QCOMPARE(qBlue(skin), truncScaled(190, aB));
    // 30 * 255 / 225 is 34 on paper, so floating-point rounding could decide between 33 and 34.
    // Taking the expectation from truncScaled avoids a literal that depends on it.
    QCOMPARE(qRed(dark), truncScaled(30, aR));
    QCOMPARE(qGreen(dark), truncScaled(90, aG));
    QCOMPARE(qBlue(dark), truncScaled(60, aB));
    // The brighter candidate goes beyond 255 and is limited there.
    QCOMPARE(img.pixel(1, 0), qRgb(255, 255, 255));
}

void TestColorTools::autoWhiteTruncates()
{
    // Average 204 gives the factor 1.25 exactly: 203 -> 253.75 -> 253, 102 -> 127.5 -> 127.
    QImage img = row({qRgb(204, 204, 204), qRgb(203, 102, 1), qRgb(100, 0, 255)});
    // Only the grey 204 may qualify, otherwise the average and with it the factor 1.25 would
    // change.
    QVERIFY(!isWhiteCandidate(203, 102, 1));
    WhiteBalance_AutoWhite(img);
    QCOMPARE(img.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(1, 0), qRgb(253, 127, 1));
    QCOMPARE(img.pixel(2, 0), qRgb(125, 0, 255));
    // The tables directly, with factors below one and far above: 255 * 0.5 = 127.5 is cut to 127,
    // 0 stays 0 under any factor, and 1 * 300 is limited to 255.
    const ChannelTables t = tablesFromFactors(1.25, 0.5, 300);
    QCOMPARE(int(t.red[203]), 253);
    QCOMPARE(int(t.green[255]), 127);
    QCOMPARE(int(t.blue[0]), 0);
    QCOMPARE(int(t.blue[1]), 255);
}

void TestColorTools::autoWhiteKeepsAlphaAndConvertsFormats()
{
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(204, 204, 204, 255));
    argb.setPixel(1, 0, qRgba(100, 100, 100, 77));
    WhiteBalance_AutoWhite(argb);
    // 100 * 1.25 = 125 in each colour channel; the alpha of 77 is not scaled.
    QCOMPARE(argb.pixel(1, 0), qRgba(125, 125, 125, 77));

    // A format with three bytes per pixel is replaced by RGB32 in the caller's own image, so
    // callers must not assume that the format survives the call.
    QImage rgb888(2, 1, QImage::Format_RGB888);
    rgb888.setPixel(0, 0, qRgb(204, 204, 204));
    rgb888.setPixel(1, 0, qRgb(100, 100, 100));
    WhiteBalance_AutoWhite(rgb888);
    QCOMPARE(rgb888.format(), QImage::Format_RGB32);
    QCOMPARE(rgb888.pixel(1, 0), qRgb(125, 125, 125));
}

// The factors are the picture's channel maxima divided by the picked pixel. Here the picked pixel
// holds all three maxima, so each factor is 1.
void TestColorTools::whitePointOfMaximumChangesNothing()
{
    QImage img = row({qRgb(10, 20, 30), qRgb(250, 240, 230), qRgb(200, 100, 7)});
    const QImage before = img;
    QVERIFY(WhiteBalance_WhiteAt(img, 1, 0));
    QCOMPARE(img, before);
}

void TestColorTools::whitePointZeroChannelUsesOne()
{
    QImage img = row({qRgb(0, 100, 50), qRgb(255, 200, 100), qRgb(10, 50, 20)});
    QVERIFY(WhiteBalance_WhiteAt(img, 0, 0));
    // Red: factor 255 / 1; green: 200 / 100; blue: 100 / 50.
    QCOMPARE(img.pixel(0, 0), qRgb(0, 200, 100));
    QCOMPARE(img.pixel(1, 0), qRgb(255, 255, 200));
    QCOMPARE(img.pixel(2, 0), qRgb(255, 100, 40));
}

// Column 2 and row 1 are the first positions past a picture of two by one pixels. A pick out there
// returns false and leaves the pixels as they were.
void TestColorTools::whitePointOutsideIgnored()
{
    QImage img = row({qRgb(0, 100, 50), qRgb(255, 200, 100)});
    const QImage before = img;
    QVERIFY(!WhiteBalance_WhiteAt(img, 2, 0));
    QVERIFY(!WhiteBalance_WhiteAt(img, -1, 0));
    QVERIFY(!WhiteBalance_WhiteAt(img, 0, 1));
    QCOMPARE(img, before);
}

// Grey is (21 R + 71 G + 8 B) div 100, with the remainder dropped. The weights add up to 100, so
// white stays 255.
void TestColorTools::gray_data()
{
    QTest::addColumn<QRgb>("in");
    QTest::addColumn<int>("grey");
    QTest::newRow("red") << qRgb(255, 0, 0) << 53;    // 5355 div 100
    QTest::newRow("green") << qRgb(0, 255, 0) << 181; // 18105 div 100
    QTest::newRow("blue") << qRgb(0, 0, 255) << 20;   // 2040 div 100
    QTest::newRow("mixed") << qRgb(10, 20, 30) << 18; // 1870 div 100
    QTest::newRow("white") << qRgb(255, 255, 255) << 255;
}

void TestColorTools::gray()
{
    QFETCH(QRgb, in);
    QFETCH(int, grey);
    QImage img = row({in, in});
    ConvertToGray(img);
    QCOMPARE(img.format(), QImage::Format_RGB32);
    QCOMPARE(img.pixel(1, 0), qRgb(grey, grey, grey));
}

// With weights adding up to 100, 100 * v div 100 is v again with no rounding loss, so a second
// conversion changes nothing.
void TestColorTools::grayOfGreyUnchanged()
{
    QImage img(256, 1, QImage::Format_RGB32);
    for (int v = 0; v < 256; ++v)
        img.setPixel(v, 0, qRgb(v, v, v));
    const QImage before = img;
    ConvertToGray(img);
    QCOMPARE(img, before);
}

// 4096 * 4096 is 2^24, so the position of a pixel, y * 4096 + x, doubles as its colour and every
// colour occurs once. The second loop recovers the input from the position, as the conversion has
// overwritten it.
void TestColorTools::grayLineMatchesFormulaForAllColours()
{
    QImage img(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < 4096; ++y) {
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < 4096; ++x)
            line[x] = 0xFF000000u | quint32(y * 4096 + x);
    }
    ConvertToGray(img);
    for (int y = 0; y < 4096; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(img.constScanLine(y));
        for (int x = 0; x < 4096; ++x) {
            const quint32 c = quint32(y * 4096 + x);
            const quint32 g = quint32(grayValue(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF)));
            // The whole 32-bit value is compared, so the alpha byte must still be 0xFF as well.
            if (line[x] != (0xFF000000u | g << 16 | g << 8 | g))
                QFAIL(qPrintable(QStringLiteral("colour %1").arg(c, 6, 16)));
        }
    }
}

void TestColorTools::candidateScanMatchesDefinition()
{
    // Every bright colour once (channels 150..255): the fast scan of the
    // balance must pick exactly the pixels isWhiteCandidate accepts.
    QImage img(106 * 106, 106, QImage::Format_RGB32);
    quint64 sum[3] = {0, 0, 0}, n = 0;
    for (int r = 150; r < 256; ++r)
        for (int g = 150; g < 256; ++g)
            for (int b = 150; b < 256; ++b) {
                // Red and green together select the column, blue the row; each channel has 106
                // values, so no two colours share a pixel.
                img.setPixel((r - 150) * 106 + (g - 150), b - 150, qRgb(r, g, b));
                if (isWhiteCandidate(r, g, b)) {
                    sum[0] += quint64(r);
                    sum[1] += quint64(g);
                    sum[2] += quint64(b);
                    ++n;
                }
            }
    // Also keeps the divisions by n below from dividing by zero.
    QVERIFY(n > 0);
    // First the average, then 255 / average: the same order as in the balance, so that truncated
    // table entries can be compared for equality.
    const ChannelTables expected = tablesFromFactors(255.0 / (double(sum[0]) / double(n)),
                                                     255.0 / (double(sum[1]) / double(n)),
                                                     255.0 / (double(sum[2]) / double(n)));
    const ChannelTables t = autoWhiteTables(img);
    QVERIFY(t.red == expected.red);
    QVERIFY(t.green == expected.green);
    QVERIFY(t.blue == expected.blue);
    // Against the floating-point HSL away from the bounds.
    for (int r = 150; r < 256; r += 3)
        for (int g = 150; g < 256; g += 5)
            for (int b = 150; b < 256; b += 7) {
                const Hsl h = rgbToHsl(r, g, b);
                const auto near = [](double v, double bound) {
                    return std::fabs(v - bound) < 1e-9;
                };
                // Within 1e-9 of a limit, rounding in rgbToHsl could put the value on either side,
                // so such colours are left out of this comparison.
                if (near(h.s, 0.3) || near(h.l, 0.7) || near(h.h, 0.01) || near(h.h, 0.04) ||
                    near(h.h, 0.35) || near(h.h, 0.5) || near(h.h, 0.57) || near(h.h, 0.59))
                    continue;
                const bool inRange = (h.h >= 0.01 && h.h <= 0.04) || (h.h >= 0.35 && h.h <= 0.5) ||
                                     (h.h >= 0.57 && h.h <= 0.59);
                QCOMPARE(isWhiteCandidate(r, g, b), !inRange && h.s < 0.3 && h.l > 0.7);
            }
}

void TestColorTools::serviceUndoEntries()
{
    const CorrectionService service;
    LayerStack view;
    view.setAutoUndo(true);
    const QImage photo = row({qRgb(204, 204, 204), qRgb(100, 50, 25)});
    view.setPhoto(photo, ImageParams());

    service.autoWhiteBalance(view);
    QCOMPARE(view.UndoCount(), 1);
    // Factor 255 / 204 = 1.25: 100 becomes 125, 62.5 is cut to 62 and 31.25 to 31.
    QCOMPARE(view.photo().pixel(1, 0), qRgb(125, 62, 31));
    view.Undo();
    QCOMPARE(view.photo(), photo);

    // Black-and-white: two entries of the same, unconverted state.
    service.blackWhite(view);
    // Exactly two, so the Undo above has used up the entry of the white balance.
    QCOMPARE(view.UndoCount(), 2);
    QCOMPARE(view.photo().pixel(1, 0), qRgb(58, 58, 58)); // (2100 + 3550 + 200) div 100
    view.Undo();
    QCOMPARE(view.photo(), photo);
    view.Undo();
    QCOMPARE(view.photo(), photo);

    // A pick outside the photo records nothing.
    QVERIFY(!service.whitePointAt(view, QPoint(5, 0)));
    // Both undos have emptied the list, and the rejected pick has added nothing.
    QCOMPARE(view.UndoCount(), 0);
    QVERIFY(service.whitePointAt(view, QPoint(1, 0)));
    QCOMPARE(view.UndoCount(), 1);
    // All maxima are 204, taken from pixel 0, so the factors differ per channel: 204 / 100, 204 /
    // 50 and 204 / 25. The pixel 0 itself goes beyond 255 and is limited.
    QCOMPARE(view.photo().pixel(1, 0), qRgb(204, 204, 204)); // the picked pixel takes the maxima
    QCOMPARE(view.photo().pixel(0, 0), qRgb(255, 255, 255));

    // A neutral colour adjustment records nothing.
    view.ClearAllUndo();
    service.colorAdjust(view, ColorAdjustParams(), ChannelTables::identity());
    QCOMPARE(view.UndoCount(), 0);
    ColorAdjustParams p;
    // One setting away from neutral is enough for an undo entry.
    p.red = 10;
    service.colorAdjust(view, p, ChannelTables::identity());
    QCOMPARE(view.UndoCount(), 1);
}

void TestColorTools::serviceQuarterTurnLayers()
{
    const CorrectionService service;
    LayerStack view;
    // Width and height differ, so a quarter turn shows in the size alone.
    view.setPhoto(filled(4, 3, qRgb(1, 2, 3)), ImageParams());
    view.LayersAdd(filled(2, 2, qRgb(9, 9, 9)));
    service.rotateQuarter(view, 90, false);
    QCOMPARE(view.photo().size(), QSize(3, 4));
    QCOMPARE(view.LayersCurrent(), 1);
    QCOMPARE(view.layer(1).bitmap.size(), QSize(2, 2)); // the overlay is not turned
    QCOMPARE(view.UndoCount(), 1);
    // With true as the last argument the photo, layer 0, is current afterwards; the call with
    // false left the added layer current.
    service.rotateQuarter(view, -90, true);
    QCOMPARE(view.photo().size(), QSize(4, 3));
    QCOMPARE(view.LayersCurrent(), 0);
    // Takes back the second turn only, so the photo has the size it had after the first.
    view.Undo();
    QCOMPARE(view.photo().size(), QSize(3, 4));
}

void TestColorTools::adjustNeutralIsIdentity()
{
    QImage img(256, 1, QImage::Format_RGB32);
    // Each channel runs through all 256 values: 7 is odd, so v * 7 modulo 256 hits each value
    // once.
    for (int v = 0; v < 256; ++v)
        img.setPixel(v, 0, qRgb(v, 255 - v, (v * 7) & 0xFF));
    const QImage before = img;
    ColorAdjust::apply(img, ColorAdjustParams(), ColorAdjust::equalizeTables(img));
    QCOMPARE(img, before);
    QVERIFY(
        ColorAdjust::channelTables(ColorAdjustParams(), ChannelTables::identity()).isIdentity());
}

// Each case starts again from default parameters, so that settings of the case before do not add
// up.
void TestColorTools::adjustContrastBrightnessRgb()
{
    ColorAdjustParams p;
    // Brightness is a percentage of 255, and 250 + 51 is limited to 255.
    p.brightness = 20; // + 51
    QImage img = row({qRgb(0, 100, 250)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    QCOMPARE(img.pixel(0, 0), qRgb(51, 151, 255));

    p = ColorAdjustParams();
    p.contrast = 50; // factor 2 about the middle
    img = row({qRgb(100, 128, 200)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    // The middle is 127.5 and results are rounded, not truncated: 2 * (100 - 127.5) + 127.5 = 72.5
    // gives 73, and 128 gives 128.5, so 129.
    QCOMPARE(img.pixel(0, 0), qRgb(73, 129, 255));

    p = ColorAdjustParams();
    p.contrast = -100; // everything to the middle grey
    img = row({qRgb(0, 77, 255)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    // The factor is 0, which leaves the middle of 127.5, rounded to 128.
    QCOMPARE(img.pixel(0, 0), qRgb(128, 128, 128));

    p = ColorAdjustParams();
    // The channel settings are added in steps of the 0..255 scale, unlike brightness: 10 - 20 is
    // limited to 0 and 30 + 300 to 255.
    p.red = -20;
    p.blue = 300; // limited to 255
    img = row({qRgb(10, 20, 30)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    QCOMPARE(img.pixel(0, 0), qRgb(0, 20, 255));
}

void TestColorTools::adjustHsl()
{
    ColorAdjustParams p;
    p.saturation = -100;
    QImage img = row({qRgb(200, 50, 50)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    const QRgb grey = img.pixel(0, 0);
    QCOMPARE(qRed(grey), qGreen(grey));
    QCOMPARE(qGreen(grey), qBlue(grey));
    QCOMPARE(qRed(grey), 125); // lightness (200 + 50) / 2

    p = ColorAdjustParams();
    // The hue setting is in degrees, whereas Hsl::h is a fraction of the circle.
    p.hue = 120; // red to green
    img = row({qRgb(255, 0, 0)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    QCOMPARE(img.pixel(0, 0), qRgb(0, 255, 0));

    p = ColorAdjustParams();
    // Full luminosity gives white whatever the hue and saturation of the pixel.
    p.luminosity = 100;
    img = row({qRgb(30, 60, 90)});
    ColorAdjust::apply(img, p, ChannelTables::identity());
    QCOMPARE(img.pixel(0, 0), qRgb(255, 255, 255));
}

void TestColorTools::adjustEqualize()
{
    // Values crowded into 100..103 spread over the whole range.
    QImage img =
        row({qRgb(100, 100, 100), qRgb(101, 101, 101), qRgb(102, 102, 102), qRgb(103, 103, 103)});
    // Taken from the picture before apply changes it; the tables take effect in apply together
    // with the equalize flag.
    const ChannelTables eq = ColorAdjust::equalizeTables(img);
    ColorAdjustParams p;
    p.equalize = true;
    ColorAdjust::apply(img, p, eq);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
    // Four equally frequent values are spread in three equal steps of 255 / 3 = 85, with the
    // lowest at 0 and the highest at 255.
    QCOMPARE(img.pixel(1, 0), qRgb(85, 85, 85));
    QCOMPARE(img.pixel(3, 0), qRgb(255, 255, 255));
    // A flat picture has nothing to spread.
    QVERIFY(ColorAdjust::equalizeTables(filled(3, 3, qRgb(7, 7, 7))).isIdentity());
}

void TestColorTools::adjustPreviewMatchesResult()
{
    // The line function the preview uses gives the same pixels as the whole-image call.
    QImage img(64, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 100, 255 - x * 3));
    ColorAdjustParams p;
    // Contrast, green and equalizing work on each channel alone and can go into tables; hue and
    // saturation mix the channels, so a table per channel cannot hold them. Using both kinds
    // together also checks their order.
    p.contrast = 30;
    p.hue = -40;
    p.saturation = 25;
    p.green = 12;
    p.equalize = true;
    const ChannelTables eq = ColorAdjust::equalizeTables(img);
    QImage whole = img;
    ColorAdjust::apply(whole, p, eq);
    // The settings and the equalizing tables are merged once for all lines. applyToLine still
    // needs p itself for hue and saturation.
    const ChannelTables t = ColorAdjust::channelTables(p, eq);
    for (int y = 0; y < 3; ++y)
        ColorAdjust::applyToLine(reinterpret_cast<quint32 *>(img.scanLine(y)), 64, p, t);
    QCOMPARE(img, whole);
}

PORTRIKA_TEST_MAIN(TestColorTools)
#include "tst_colortools.moc"
