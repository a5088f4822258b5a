// The fast scanline paths of the white balance, the white point and the grey
// conversion against plain references written straight from the definitions:
// every colour, every lane position and the tails of odd widths.
#include "corrections/colortools.h"
#include "testenv.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

using namespace ColorTools;

namespace {

// The white candidate by the HSL definition, every quantity a fraction of
// integers on the 0..255 scale, so that values on a bound are judged as
// written: L = (mx + mn) / 510, S = d / (mx + mn) below L = 0.5, else
// d / (510 - mx - mn), H = num / 6d with num per largest channel.
bool referenceCandidate(int r, int g, int b)
{
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (!(10 * (mx + mn) > 7 * 510)) // L > 0.7
        return false;
    if (mx == mn)
        return true; // H = 0, S = 0
    const int d = mx - mn;
    const int sDen = mx + mn < 255 ? mx + mn : 510 - mx - mn;
    if (!(10 * d < 3 * sDen)) // S < 0.3
        return false;
    int num;
    if (r == mx)
        num = g - b;
    else if (g != mx)
        num = r - g + 4 * d;
    else
        num = b - r + 2 * d;
    if (num < 0)
        num += 6 * d;
    // H in [lo / 100, hi / 100]
    const int ranges[3][2] = {{1, 4}, {35, 50}, {57, 59}};
    for (const auto &range : ranges)
        if (100 * num >= range[0] * 6 * d && 100 * num <= range[1] * 6 * d)
            return false;
    return true;
}

// The same by the floating-point HSL; nullopt when a value lies so close to
// a bound that rounding decides.
std::optional<bool> floatCandidate(int r, int g, int b)
{
    const Hsl h = rgbToHsl(r, g, b);
    const double bounds[] = {0.01, 0.04, 0.35, 0.5, 0.57, 0.59};
    if (std::fabs(h.s - 0.3) < 1e-9 || std::fabs(h.l - 0.7) < 1e-9)
        return std::nullopt;
    for (double bound : bounds)
        if (std::fabs(h.h - bound) < 1e-9)
            return std::nullopt;
    const bool inRange =
        (h.h >= 0.01 && h.h <= 0.04) || (h.h >= 0.35 && h.h <= 0.5) || (h.h >= 0.57 && h.h <= 0.59);
    return !inRange && h.s < 0.3 && h.l > 0.7;
}

WhiteSums referenceSums(const QImage &image)
{
    WhiteSums s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (referenceCandidate(qRed(p), qGreen(p), qBlue(p))) {
                s.red += quint64(qRed(p));
                s.green += quint64(qGreen(p));
                s.blue += quint64(qBlue(p));
                ++s.count;
            }
        }
    return s;
}

// Pixels from a fixed seed; `bright` keeps every channel in 150..255, where
// the candidates are.
QImage randomImage(int w, int h, bool bright, quint32 seed)
{
    QImage img(w, h, QImage::Format_ARGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            quint32 p = rng();
            if (bright) {
                const int r = 150 + int((p >> 16) & 0xFF) % 106;
                const int g = 150 + int((p >> 8) & 0xFF) % 106;
                const int b = 150 + int(p & 0xFF) % 106;
                p = (p & 0xFF000000u) | (qRgb(r, g, b) & 0xFFFFFFu);
            }
            line[x] = p;
        }
    }
    return img;
}

// Every value in every channel, at each position of a four- or eight-pixel
// group, with a tail, under varied alpha.
QImage everyValue()
{
    QImage img(256 + 7, 8, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y,
                         qRgba((x + y) & 0xFF, (x * 7 + y) & 0xFF, (x * 13 + 5 * y) & 0xFF,
                               (x * 31 + y * 37) & 0xFF));
    return img;
}

// The tables by plain lookup, pixel by pixel.
QImage lookedUp(QImage img, const ChannelTables &t)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            img.setPixel(x, y,
                         qRgba(t.red[qRed(p)], t.green[qGreen(p)], t.blue[qBlue(p)], qAlpha(p)));
        }
    return img;
}

} // namespace

class TestColorExactness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void candidatesOfEveryColour();
    void blownOutWhiteCounts();
    void candidateSums_data();
    void candidateSums();
    void formulaTables_data();
    void formulaTables();
    void balanceAveragesMatchLookup();
    void otherTablesLookedUp_data();
    void otherTablesLookedUp();
    void grayAtEveryWidth_data();
    void grayAtEveryWidth();
};

void TestColorExactness::candidatesOfEveryColour()
{
    // All 2^24 colours in runs of 1001 pixels: eight-pixel groups start at
    // every offset, and each run ends in a tail. Each pixel's mark and each
    // run's sums must match the reference.
    constexpr int kRun = 1001;
    std::vector<quint32> line(kRun);
    std::vector<quint8> marks(kRun);
    int candidates = 0, floatCompared = 0;
    for (quint32 first = 0; first < (1u << 24); first += kRun) {
        const int n = int(std::min<quint32>(kRun, (1u << 24) - first));
        for (int i = 0; i < n; ++i)
            line[size_t(i)] = 0x5A000000u | (first + quint32(i)); // alpha must not matter
        markWhiteCandidates(line.data(), n, marks.data());
        WhiteSums scanned, expectedSums;
        addWhiteCandidates(line.data(), n, scanned);
        for (int i = 0; i < n; ++i) {
            const quint32 c = first + quint32(i);
            const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            const bool expected = referenceCandidate(r, g, b);
            candidates += expected;
            if (expected) {
                expectedSums.red += quint64(r);
                expectedSums.green += quint64(g);
                expectedSums.blue += quint64(b);
                ++expectedSums.count;
            }
            if (marks[size_t(i)] != quint8(expected) || isWhiteCandidate(r, g, b) != expected)
                QFAIL(qPrintable(QStringLiteral("rgb(%1, %2, %3): scan %4, single %5, expected %6")
                                     .arg(r)
                                     .arg(g)
                                     .arg(b)
                                     .arg(marks[size_t(i)])
                                     .arg(isWhiteCandidate(r, g, b))
                                     .arg(expected)));
            // The exact reference agrees with the floating-point HSL
            // wherever that is not on a bound.
            {
                if (const auto f = floatCandidate(r, g, b)) {
                    ++floatCompared;
                    if (*f != expected)
                        QFAIL(qPrintable(QStringLiteral("rgb(%1, %2, %3): float HSL says %4")
                                             .arg(r)
                                             .arg(g)
                                             .arg(b)
                                             .arg(*f)));
                }
            }
        }
        if (scanned.count != expectedSums.count || scanned.red != expectedSums.red ||
            scanned.green != expectedSums.green || scanned.blue != expectedSums.blue)
            QFAIL(qPrintable(QStringLiteral("sums of the run from %1").arg(first, 6, 16)));
    }
    // The cube holds a good number of candidates, and all but the colours
    // on a bound were compared with the floating-point HSL.
    QVERIFY(candidates > 100000);
    QVERIFY(floatCompared > (1 << 24) / 100 * 99);
}

void TestColorExactness::blownOutWhiteCounts()
{
    // A burnt-out background of pure white (S = 0, L = 1) is white, in a
    // full group of eight as well as alone: with one more candidate it pulls
    // that candidate's balance towards 255 instead of to it.
    QImage img(9, 1, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    img.setPixel(8, 0, qRgb(220, 204, 210));
    const WhiteSums s = whiteCandidateSums(img);
    QCOMPARE(s.count, quint64(9));
    QCOMPARE(s.red, quint64(8 * 255 + 220));
    WhiteBalance_AutoWhite(img);
    // 255 / ((8 * 255 + v) / 9) times v, truncated: 223.4, 208.6, 214.2.
    QCOMPARE(img.pixel(8, 0), qRgb(223, 208, 214));
}

void TestColorExactness::candidateSums_data()
{
    QTest::addColumn<QImage>("image");
    for (int w = 1; w <= 17; ++w)
        QTest::addRow("bright, width %d", w) << randomImage(w, 40, true, quint32(w));
    QTest::newRow("bright, two bands") << randomImage(1201, 1000, true, 7);
    QTest::newRow("anything, two bands") << randomImage(1003, 1100, false, 8);
    // Rows longer than the scan's chunk of 65536 pixels.
    QImage white(140003, 9, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    QTest::newRow("white, long rows") << white;
    QImage mixed = randomImage(140003, 9, true, 9);
    QTest::newRow("bright, long rows") << mixed;
}

void TestColorExactness::candidateSums()
{
    QFETCH(QImage, image);
    const WhiteSums expected = referenceSums(image);
    const WhiteSums got = whiteCandidateSums(image);
    QVERIFY(expected.count > 0);
    QCOMPARE(got.count, expected.count);
    QCOMPARE(got.red, expected.red);
    QCOMPARE(got.green, expected.green);
    QCOMPARE(got.blue, expected.blue);
}

void TestColorExactness::formulaTables_data()
{
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<bool>("scaleForm");
    QTest::newRow("balance of a photo") << 255 / 201.37 << 255 / 187.913 << 255 / 223.0041 << true;
    QTest::newRow("exact 1.25, 1.5, 1") << 1.25 << 1.5 << 1.0 << true;
    QTest::newRow("largest factors") << 255 / 100.5 << 255.0 << 254.99 << true;
    QTest::newRow("below one") << 0.5 << 0.999 << 0.0 << true;
    // 105 * (255 / 105.0) comes out just below 255 in floating point, so the
    // table holds 254 there: no formula reproduces it.
    QTest::newRow("rounding below an integer") << 255 / 105.0 << 1.3 << 1.7 << false;
}

void TestColorExactness::formulaTables()
{
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(bool, scaleForm);
    const ChannelTables t = tablesFromFactors(red, green, blue);
    QCOMPARE(hasScaleForm(t), scaleForm);
    QImage img = everyValue();
    const QImage expected = lookedUp(img, t);
    applyTables(img, t);
    QCOMPARE(img, expected);
}

void TestColorExactness::balanceAveragesMatchLookup()
{
    // Averages as the balance makes them (sums over a few candidates) and
    // white-point ratios: whether computed or looked up, the pixels agree
    // with the tables.
    std::vector<double> factors;
    for (int n = 1; n <= 6; ++n)
        for (int s = 101 * n; s <= 255 * n; s += 1 + n / 2)
            factors.push_back(255.0 / (double(s) / n));
    for (int m = 1; m < 256; m += 3)
        for (int p = 1; p < 256; p += 5)
            factors.push_back(double(m) / p);
    const QImage source = everyValue();
    int scaleForm = 0;
    for (size_t i = 0; i < factors.size(); ++i) {
        const ChannelTables t =
            tablesFromFactors(factors[i], factors[(i * 7 + 1) % factors.size()], factors[i / 2]);
        scaleForm += hasScaleForm(t);
        QImage img = source;
        applyTables(img, t);
        if (img != lookedUp(source, t))
            QFAIL(qPrintable(QStringLiteral("factor %1").arg(factors[i], 0, 'g', 17)));
    }
    // The computed path is the usual one.
    QVERIFY(scaleForm > int(factors.size()) * 9 / 10);
}

void TestColorExactness::otherTablesLookedUp_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("inverted") << 0;
    QTest::newRow("gamma") << 1;
    QTest::newRow("lifted black") << 2;
}

void TestColorExactness::otherTablesLookedUp()
{
    QFETCH(int, kind);
    ChannelTables t = ChannelTables::identity();
    for (int v = 0; v < 256; ++v) {
        const int out = kind == 0   ? 255 - v
                        : kind == 1 ? int(std::lround(255 * std::pow(v / 255.0, 0.6)))
                                    : 20 + v * 235 / 255;
        t.green[size_t(v)] = quint8(out);
    }
    QVERIFY(!hasScaleForm(t));
    QImage img = everyValue();
    const QImage expected = lookedUp(img, t);
    applyTables(img, t);
    QCOMPARE(img, expected);
}

void TestColorExactness::grayAtEveryWidth_data()
{
    QTest::addColumn<int>("width");
    for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 13, 4095, 4101})
        QTest::addRow("%d", w) << w;
}

void TestColorExactness::grayAtEveryWidth()
{
    QFETCH(int, width);
    const QImage source = randomImage(width, 300, false, quint32(width) * 11);
    QImage img = source;
    ConvertToGray(img);
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb in = source.pixel(x, y), out = img.pixel(x, y);
            const int g = grayValue(qRed(in), qGreen(in), qBlue(in));
            if (out != qRgba(g, g, g, qAlpha(in)))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
}

PORTRIKA_TEST_MAIN(TestColorExactness)
#include "tst_colorexactness.moc"
