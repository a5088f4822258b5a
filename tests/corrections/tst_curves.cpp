// Gradation curves without a window: the spline tables, the combined pixel
// tables, the curve file, the editing rules and the preset store.
#include "corrections/curvepresets.h"
#include "corrections/curves.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cmath>
#include <vector>

using namespace Curves;

namespace {

Curve curveOf(const QList<QPoint> &points)
{
    Curve c;
    for (const QPoint &p : points)
        c.push_back(CurvePoint{p.x(), p.y()});
    return c;
}

// The same spline in double precision, as an independent check of the
// single-precision table (they may differ by one where a value lies close
// to a whole number).
std::vector<double> referenceSpline(const Curve &c)
{
    const size_t n = c.size();
    std::vector<double> x(n), y(n), m(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        x[i] = c[i].input;
        y[i] = c[i].output;
    }
    // Tridiagonal system for the inner second derivatives (Thomas algorithm).
    std::vector<double> a(n, 0), b(n, 1), cc(n, 0), d(n, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
        a[i] = x[i] - x[i - 1];
        b[i] = 2 * (x[i + 1] - x[i - 1]);
        cc[i] = x[i + 1] - x[i];
        d[i] = 6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]));
    }
    for (size_t i = 1; i < n; ++i) {
        const double w = a[i] / b[i - 1];
        b[i] -= w * cc[i - 1];
        d[i] -= w * d[i - 1];
    }
    for (size_t i = n - 1; i-- > 1;)
        m[i] = (d[i] - cc[i] * m[i + 1]) / b[i];
    std::vector<double> out(256);
    for (int v = 0; v < 256; ++v) {
        if (v <= x.front()) {
            out[v] = y.front();
            continue;
        }
        if (v >= x.back()) {
            out[v] = y.back();
            continue;
        }
        size_t i = 0;
        while (x[i + 1] < v)
            ++i;
        const double h = x[i + 1] - x[i], t = (v - x[i]) / h, e = 1 - t;
        out[v] = h * h * ((t * t * t - t) * m[i + 1] + (e * e * e - e) * m[i]) / 6 + t * y[i + 1] +
                 e * y[i];
    }
    return out;
}

QByteArray words(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values) {
        b.append(char((v >> 8) & 0xFF));
        b.append(char(v & 0xFF));
    }
    return b;
}

// Count and points of a neutral curve, as words.
const std::initializer_list<int> kNeutralWords = {2, 0, 0, 255, 255};

QByteArray neutralCurveBytes() { return words(kNeutralWords); }

QString curveFolder() { return testEnv().path(QStringLiteral("curves")); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void backdate(const QString &path, int seconds)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                          QFileDevice::FileModificationTime));
}

} // namespace

class TestCurves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_dialogs.reset(); }
    void cleanup() { QDir(curveFolder()).removeRecursively(); }

    void splineTable_data();
    void splineTable();
    void splineFollowsReference_data();
    void splineFollowsReference();
    void compositeAfterChannel();
    void applyKeepsAlphaAndWritesInPlace();
    void histogramsCountChannels();
    void fastLineMatchesPlainLine();

    void neutralFileIs54Bytes();
    void fivePointCurveRoundTrip();
    void hostileFilesRefused_data();
    void hostileFilesRefused();
    void tolerableFiles_data();
    void tolerableFiles();

    void pressSelectsAddsOrSets();
    void thirtyThirdPointRefused();
    void dragKeepsOrder_data();
    void dragKeepsOrder();
    void removeKeepsEnds();

    void presetListSortedIgnoringCase();
    void presetSaveLoadAndReplace();
    void flatEndsAfterLoading();
    void presetNamesRefused_data();
    void presetNamesRefused();
    void presetNamesAccepted_data();
    void presetNamesAccepted();
    void presetHostileAndMissingFiles();
    void presetDelete();
    void presetFolderLeftoversRemoved();

private:
    ScriptedDialogs m_dialogs;
};

// --- lookup tables

void TestCurves::splineTable_data()
{
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<QPoint>>("expected"); // (input, table value)

    QTest::newRow("neutral") << QList<QPoint>{{0, 0}, {255, 255}}
                             << QList<QPoint>{{0, 0},     {1, 1},     {3, 3},    {77, 77},
                                              {128, 128}, {254, 254}, {255, 255}};
    // Two points: the straight line, cut toward zero (99.47 -> 99), flat outside.
    QTest::newRow("two points") << QList<QPoint>{{50, 100}, {200, 20}}
                                << QList<QPoint>{{0, 100},  {49, 100}, {50, 100}, {51, 99},
                                                 {125, 60}, {200, 20}, {201, 20}, {255, 20}};
    // Flat ends: below the first input its output, above the last input its output.
    QTest::newRow("flat ends") << QList<QPoint>{{30, 40}, {128, 128}, {220, 200}}
                               << QList<QPoint>{{0, 40},    {29, 40},   {30, 40},  {128, 128},
                                                {220, 200}, {221, 200}, {255, 200}};
    // One inner point: P1 = -0.06, at x = 50 y = 137.5, cut to 137 (not rounded).
    QTest::newRow("arch, truncated")
        << QList<QPoint>{{0, 0}, {100, 200}, {200, 0}}
        << QList<QPoint>{{0, 0}, {50, 137}, {100, 200}, {150, 137}, {200, 0}, {255, 0}};
    // The spline overshoots above 255 and below 0: limited to the range.
    QTest::newRow("clamped above") << QList<QPoint>{{0, 0}, {50, 255}, {255, 255}}
                                   << QList<QPoint>{{50, 255}, {100, 255}, {150, 255}, {254, 255}};
    QTest::newRow("clamped below") << QList<QPoint>{{0, 0}, {205, 0}, {255, 255}}
                                   << QList<QPoint>{{1, 0}, {100, 0}, {150, 0}, {205, 0}};
    QTest::newRow("inverted") << QList<QPoint>{{0, 255}, {255, 0}}
                              << QList<QPoint>{{0, 255}, {255, 0}, {100, 155}};
}

void TestCurves::splineTable()
{
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<QPoint>, expected);
    const LookupTable t = lookupTable(curveOf(points));
    for (const QPoint &e : expected)
        QVERIFY2(t[size_t(e.x())] == e.y(), qPrintable(QStringLiteral("table[%1] = %2, expected %3")
                                                           .arg(e.x())
                                                           .arg(t[size_t(e.x())])
                                                           .arg(e.y())));
}

void TestCurves::splineFollowsReference_data()
{
    QTest::addColumn<QList<QPoint>>("points");
    QTest::newRow("s-curve") << QList<QPoint>{{0, 0}, {64, 40}, {192, 215}, {255, 255}};
    QTest::newRow("uneven steps") << QList<QPoint>{{10, 30},  {11, 35},   {60, 90},
                                                   {61, 200}, {130, 100}, {240, 250}};
    QList<QPoint> many;
    for (int i = 0; i < kMaxPoints; ++i)
        many << QPoint(i * 8, (i * 97) % 256);
    QTest::newRow("32 points, zig-zag") << many;
}

void TestCurves::splineFollowsReference()
{
    QFETCH(QList<QPoint>, points);
    const Curve c = curveOf(points);
    const LookupTable t = lookupTable(c);
    const std::vector<double> ref = referenceSpline(c);
    for (int x = 0; x < 256; ++x) {
        const double expected = std::clamp(std::trunc(ref[size_t(x)]), 0.0, 255.0);
        QVERIFY2(
            std::abs(t[size_t(x)] - expected) <= 1.0,
            qPrintable(QStringLiteral("x %1: %2 vs %3").arg(x).arg(t[size_t(x)]).arg(expected)));
    }
    // Through every point exactly.
    for (const CurvePoint &p : c)
        QCOMPARE(int(t[size_t(p.input)]), p.output);
}

void TestCurves::compositeAfterChannel()
{
    CurveSet set = CurveSet::neutral();
    set.channels[Red] = curveOf({{0, 0}, {100, 150}, {255, 255}});
    set.channels[Composite] = curveOf({{0, 0}, {150, 200}, {255, 255}});
    const PixelTables t = pixelTables(set);
    // Red 100 -> 150 by its curve, then 150 -> 200 by the composite curve.
    QCOMPARE(t.red[100], quint32(200) << 16);
    // Green and blue only through the composite curve.
    QCOMPARE(t.green[150], quint32(200) << 8);
    QCOMPARE(t.blue[150], quint32(200));

    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(100, 150, 0));
    img.setPixel(1, 0, qRgb(255, 0, 255));
    QImage out;
    applyCurves(img, out, t);
    QCOMPARE(out.pixel(0, 0), qRgb(200, 200, 0));
    QCOMPARE(out.pixel(1, 0), qRgb(255, 0, 255));
    QCOMPARE(img.pixel(0, 0), qRgb(100, 150, 0)); // the source stays
}

void TestCurves::applyKeepsAlphaAndWritesInPlace()
{
    CurveSet set = CurveSet::neutral();
    set.channels[Composite] = curveOf({{0, 255}, {255, 0}}); // negative
    const PixelTables t = pixelTables(set);

    QImage argb(3, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 20, 30, 77));
    QImage out;
    applyCurves(argb, out, t);
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    const LookupTable neg = lookupTable(set.channels[Composite]);
    QCOMPARE(out.pixel(2, 1), qRgba(neg[10], neg[20], neg[30], 77));

    // A large picture (more than one band): every row done, the buffer reused.
    QImage big(1200, 1000, QImage::Format_RGB32);
    big.fill(Qt::black);
    for (int y = 0; y < big.height(); ++y)
        big.setPixel(y % big.width(), y, qRgb(y % 256, 0, 255));
    big.setDotsPerMeterX(11811);
    QImage target(big.size(), QImage::Format_RGB32);
    target.fill(Qt::black);
    const uchar *buffer = target.constBits();
    applyCurves(big, target, t);
    QCOMPARE(target.constBits(), buffer);
    for (int y = 0; y < big.height(); ++y) {
        QCOMPARE(target.pixel(y % big.width(), y), qRgb(neg[size_t(y % 256)], 255, 0));
        QCOMPARE(target.pixel((y + 1) % big.width(), y), qRgb(255, 255, 255));
    }
    // A target shared with another picture is not written through.
    QImage shared = big;
    applyCurves(big, shared, t);
    QCOMPARE(big.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(shared.pixel(0, 0), qRgb(255, 255, 0)); // black and blue ends are exact
    QCOMPARE(shared.dotsPerMeterX(), 11811);
}

void TestCurves::histogramsCountChannels()
{
    QImage img(1100, 1000, QImage::Format_RGB32); // banded on several cores
    img.fill(qRgb(1, 2, 3));
    img.setPixel(5, 999, qRgb(9, 2, 255));
    const auto h = histograms(img);
    const qint64 n = qint64(img.width()) * img.height();
    QCOMPARE(h[Red][1], n - 1);
    QCOMPARE(h[Red][9], 1);
    QCOMPARE(h[Green][2], n);
    QCOMPARE(h[Blue][255], 1);
    QCOMPARE(h[Composite][2], n);
    QCOMPARE(h[Composite][1] + h[Composite][3] + h[Composite][9] + h[Composite][255], 2 * n);
}

void TestCurves::fastLineMatchesPlainLine()
{
    // Tables and pixels from a fixed pseudo-random sequence; every length
    // around the 16-pixel steps and an odd start, alpha included.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    std::array<LookupTable, kChannelCount> t;
    for (LookupTable &table : t)
        for (quint8 &v : table)
            v = quint8(next() >> 24);
    const PixelTables tables = pixelTables(t);
    std::vector<quint32> source(80);
    for (quint32 &p : source)
        p = next();
    for (int offset : {0, 1, 3})
        for (int count = 0; count + offset <= int(source.size()); ++count) {
            std::vector<quint32> plain(source.size(), 0), fast(source.size(), 0);
            applyToLine(source.data() + offset, plain.data() + offset, count, tables);
            applyToLineFast(source.data() + offset, fast.data() + offset, count, tables);
            QVERIFY2(plain == fast, qPrintable(QStringLiteral("count %1").arg(count)));
        }
    const quint32 p = source[5];
    std::vector<quint32> one(1);
    applyToLineFast(&p, one.data(), 1, tables);
    QCOMPARE(one[0], (p & 0xFF000000u) | quint32(t[Composite][t[Red][(p >> 16) & 0xFF]]) << 16 |
                         quint32(t[Composite][t[Green][(p >> 8) & 0xFF]]) << 8 |
                         t[Composite][t[Blue][p & 0xFF]]);
    // In place as well.
    std::vector<quint32> inPlace = source, plain(source.size());
    applyToLine(source.data(), plain.data(), int(source.size()), tables);
    applyToLineFast(inPlace.data(), inPlace.data(), int(inPlace.size()), tables);
    QVERIFY(inPlace == plain);
}

// --- the curve file

void TestCurves::neutralFileIs54Bytes()
{
    const QByteArray bytes = toAcv(CurveSet::neutral());
    QCOMPARE(bytes.size(), 54);
    const QByteArray expected = QByteArray::fromHex("0004"
                                                    "0005"
                                                    "0002 0000 0000 00ff 00ff"
                                                    "0002 0000 0000 00ff 00ff"
                                                    "0002 0000 0000 00ff 00ff"
                                                    "0002 0000 0000 00ff 00ff"
                                                    "0002 0000 0000 00ff 00ff");
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void TestCurves::fivePointCurveRoundTrip()
{
    CurveSet set = CurveSet::neutral();
    set.channels[Green] = curveOf({{0, 12}, {40, 30}, {128, 150}, {200, 190}, {250, 240}});
    set.channels[Blue] = curveOf({{20, 0}, {255, 230}});
    const QByteArray bytes = toAcv(set);
    QCOMPARE(bytes.size(), 4 + 10 + 10 + (2 + 4 * 5) + 10 + 10);
    // Green's points as output word, then input word.
    QCOMPARE(bytes.mid(4 + 20, 2 + 8).toHex(), words({5, 12, 0, 30, 40}).toHex());
    const std::optional<CurveSet> back = fromAcv(bytes);
    QVERIFY(back);
    QVERIFY(*back == set);
}

void TestCurves::hostileFilesRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray n = neutralCurveBytes();
    const QByteArray head = words({4, 5});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("\x00", 1);
    QTest::newRow("version only") << words({4});
    QTest::newRow("version 3") << words({3, 5}) + n + n + n + n + n;
    QTest::newRow("version 1.4") << words({0x0104, 5}) + n + n + n + n + n;
    QTest::newRow("text") << QByteArray("Hallo, das ist keine Kurve, sondern ein Text.");
    QTest::newRow("three curves") << head + n + n + n;
    QTest::newRow("cut in a point") << head + n + n + n + words({3, 0, 0, 128});
    QTest::newRow("count 1") << head + words({1, 0, 0}) + n + n + n;
    QTest::newRow("count 0") << head + words({0}) + n + n + n + n;
    QTest::newRow("count 33") << head + words({33}) + QByteArray(33 * 4, '\0') + n + n + n;
    QTest::newRow("count 65535") << head + words({0xFFFF}) + n + n + n + n;
    QTest::newRow("inputs equal") << head + words({3, 0, 0, 10, 100, 20, 100}) + n + n + n;
    QTest::newRow("inputs falling") << head + words({3, 0, 0, 10, 200, 20, 100}) + n + n + n;
    QTest::newRow("output 256") << head + n + words({2, 0, 0, 256, 255}) + n + n;
    QTest::newRow("input 256") << head + n + n + words({2, 0, 0, 255, 256}) + n;
    QTest::newRow("input above 255 in the high byte")
        << head + n + n + n + words({2, 0, 0, 255, 0x01FF});
}

void TestCurves::hostileFilesRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!fromAcv(bytes));

    // Through the store: the fixed message, nothing loaded.
    CurvePresets store(curveFolder(), m_dialogs);
    writeFile(store.fileName(QStringLiteral("böse")), bytes);
    QVERIFY(!store.load(QStringLiteral("böse")));
    QCOMPARE(m_dialogs.all(), QStringList{QStringLiteral("Unsupported file format")});
}

void TestCurves::tolerableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray n = neutralCurveBytes();
    const QByteArray red = words({3, 0, 0, 160, 128, 255, 255});
    // The number of curves and what follows the fourth curve are not read.
    QTest::newRow("count of curves 0") << words({4, 0}) + n + red + n + n + n;
    QTest::newRow("no fifth curve") << words({4, 5}) + n + red + n + n;
    QTest::newRow("odd fifth curve") << words({4, 5}) + n + red + n + n + words({9, 1});
    QTest::newRow("trailing megabyte")
        << words({4, 5}) + n + red + n + n + n + QByteArray(1 << 20, '\xff');
}

void TestCurves::tolerableFiles()
{
    QFETCH(QByteArray, bytes);
    CurvePresets store(curveFolder(), m_dialogs);
    writeFile(store.fileName(QStringLiteral("ok")), bytes);
    const std::optional<CurveSet> set = store.load(QStringLiteral("ok"));
    QVERIFY(set);
    QVERIFY(m_dialogs.all().isEmpty());
    QVERIFY(set->channels[Red] == curveOf({{0, 0}, {128, 160}, {255, 255}}));
    QVERIFY(set->channels[Composite] == neutralCurve());
}

// --- editing rules

void TestCurves::pressSelectsAddsOrSets()
{
    Curve c = neutralCurve();
    // Within 5 on both axes: the point is selected, nothing changes.
    QCOMPARE(pressAt(c, 5, 5), 0);
    QCOMPARE(pressAt(c, 250, 251), 1);
    QVERIFY(c == neutralCurve());
    // Elsewhere: a new point in input order.
    QCOMPARE(pressAt(c, 100, 140), 1);
    QVERIFY(c == curveOf({{0, 0}, {100, 140}, {255, 255}}));
    QCOMPARE(pressAt(c, 6, 0), 1); // 6 away: a new point
    QCOMPARE(c.size(), size_t(4));
    // At the input of a point but far from its output: only its output moves.
    QCOMPARE(pressAt(c, 100, 20), 2);
    QVERIFY(c == curveOf({{0, 0}, {6, 0}, {100, 20}, {255, 255}}));
    // Outside the plot: limited to the range.
    QCOMPARE(pressAt(c, 300, 100), 3);
    QVERIFY(c.back() == (CurvePoint{255, 100}));
    // The first point hit wins.
    QCOMPARE(pointAt(c, 3, 0), 0);
}

void TestCurves::thirtyThirdPointRefused()
{
    Curve c = neutralCurve();
    for (int i = 1; c.size() < size_t(kMaxPoints); ++i)
        QVERIFY(pressAt(c, i * 7, 128) >= 0);
    QCOMPARE(c.size(), size_t(32));
    const Curve full = c;
    QCOMPARE(pressAt(c, 250, 20), -1);
    QVERIFY(c == full);
    // Selecting and setting an existing point still works.
    QVERIFY(pressAt(c, 7, 120) >= 0);
    QVERIFY(pressAt(c, 14, 0) >= 0);
    QCOMPARE(c.size(), size_t(32));
    QVERIFY(isValidCurve(c));
}

void TestCurves::dragKeepsOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("expected");
    // Points (0,0) (100,100) (200,200) (255,255).
    QTest::newRow("free") << 1 << QPoint(150, 30) << QPoint(150, 30);
    QTest::newRow("onto the next input") << 1 << QPoint(200, 30) << QPoint(100, 30);
    QTest::newRow("past the previous") << 2 << QPoint(90, 250) << QPoint(200, 250);
    QTest::newRow("first below the second") << 0 << QPoint(99, 10) << QPoint(99, 10);
    QTest::newRow("first at the second") << 0 << QPoint(100, 10) << QPoint(0, 10);
    QTest::newRow("first left of the plot") << 0 << QPoint(-4, -9) << QPoint(0, 0);
    QTest::newRow("last above the previous") << 3 << QPoint(201, 300) << QPoint(201, 255);
    QTest::newRow("last right of the plot") << 3 << QPoint(260, 40) << QPoint(255, 40);
}

void TestCurves::dragKeepsOrder()
{
    QFETCH(int, index);
    QFETCH(QPoint, to);
    QFETCH(QPoint, expected);
    Curve c = curveOf({{0, 0}, {100, 100}, {200, 200}, {255, 255}});
    dragPoint(c, index, to.x(), to.y());
    QCOMPARE(c[size_t(index)].input, expected.x());
    QCOMPARE(c[size_t(index)].output, expected.y());
    QVERIFY(isValidCurve(c));
}

void TestCurves::removeKeepsEnds()
{
    Curve c = curveOf({{0, 0}, {100, 100}, {200, 200}, {255, 255}});
    QCOMPARE(removeAt(c, 2, 3), RemoveResult::Refused);
    QCOMPARE(removeAt(c, 255, 250), RemoveResult::Refused);
    QCOMPARE(removeAt(c, 150, 100), RemoveResult::NoPoint);
    QCOMPARE(c.size(), size_t(4));
    QCOMPARE(removeAt(c, 104, 96), RemoveResult::Removed);
    QVERIFY(c == curveOf({{0, 0}, {200, 200}, {255, 255}}));
}

// --- presets

void TestCurves::presetListSortedIgnoringCase()
{
    CurvePresets missing(curveFolder() + QStringLiteral("/nicht-da"), m_dialogs);
    QVERIFY(missing.names().isEmpty());

    CurvePresets store(curveFolder(), m_dialogs);
    for (const char *name :
         {"beta.acv", "Alpha.acv", "alpha2.acv", "Gamma.acv", "notes.txt", "x.acv.bak", ".acv"})
        writeFile(curveFolder() + u'/' + QLatin1String(name), toAcv(CurveSet::neutral()));
    QVERIFY(QDir(curveFolder()).mkdir(QStringLiteral("ordner.acv")));
    QCOMPARE(store.names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                                         QStringLiteral("beta"), QStringLiteral("Gamma")}));
}

void TestCurves::presetSaveLoadAndReplace()
{
    CurvePresets store(curveFolder() + QStringLiteral("/neu"), m_dialogs); // made on saving
    CurveSet set = CurveSet::neutral();
    set.channels[Blue] = curveOf({{0, 0}, {64, 100}, {255, 255}});
    QVERIFY(store.save(QStringLiteral("Kühl"), set));
    QFile f(store.fileName(QStringLiteral("Kühl")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), toAcv(set));
    f.close();
    const std::optional<CurveSet> back = store.load(QStringLiteral("Kühl"));
    QVERIFY(back && *back == set);

    // Saving again replaces the file; no temporary file stays.
    QVERIFY(store.save(QStringLiteral("Kühl"), CurveSet::neutral()));
    QCOMPARE(QFileInfo(store.fileName(QStringLiteral("Kühl"))).size(), 54);
    QCOMPARE(QDir(store.folder()).entryList(QDir::Files), QStringList{QStringLiteral("Kühl.acv")});
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestCurves::flatEndsAfterLoading()
{
    // A red curve from (40, 60) to (200, 180), stored and read back: below 40
    // the output 60, above 200 the output 180 (not the line continued).
    CurvePresets store(curveFolder(), m_dialogs);
    writeFile(store.fileName(QStringLiteral("enden")),
              words({4, 5}) + neutralCurveBytes() + words({2, 60, 40, 180, 200}) +
                  neutralCurveBytes() + neutralCurveBytes() + neutralCurveBytes());
    const std::optional<CurveSet> set = store.load(QStringLiteral("enden"));
    QVERIFY(set);
    const PixelTables t = pixelTables(*set);
    for (int v : {0, 39, 40})
        QCOMPARE(t.red[size_t(v)], quint32(60) << 16);
    for (int v : {200, 201, 230, 255})
        QCOMPARE(t.red[size_t(v)], quint32(180) << 16);
    QCOMPARE(t.red[120], quint32(120) << 16);
    QCOMPARE(t.green[230], quint32(230) << 8);
}

void TestCurves::presetNamesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << QStringLiteral("../weg");
    QTest::newRow("absolute") << QStringLiteral("/tmp/weg");
    QTest::newRow("backslash") << QStringLiteral("..\\weg");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("two dots inside") << QStringLiteral("a..b");
    QTest::newRow("leading dot") << QStringLiteral(".versteckt");
    QTest::newRow("trailing dot") << QStringLiteral("Ende.");
    QTest::newRow("trailing space") << QStringLiteral("Ende ");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("newline") << QStringLiteral("a\nb");
    QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x");
    QTest::newRow("delete") << QStringLiteral("a") + QChar(0x7F);
    QTest::newRow("colon") << QStringLiteral("C:warm");
    QTest::newRow("star") << QStringLiteral("w*");
    QTest::newRow("question") << QStringLiteral("w?");
    QTest::newRow("quote") << QStringLiteral("\"w\"");
    QTest::newRow("angle") << QStringLiteral("<w>");
    QTest::newRow("pipe") << QStringLiteral("w|k");
    QTest::newRow("device") << QStringLiteral("con");
    QTest::newRow("device with dot") << QStringLiteral("LPT1.x");
    QTest::newRow("blank") << QStringLiteral("   ");
    QTest::newRow("too long") << QString(252, u'ä');
}

void TestCurves::presetNamesRefused()
{
    QFETCH(QString, name);
    const QString root = testEnv().path(QStringLiteral("namen"));
    const QString folder = root + QStringLiteral("/Curves");
    QVERIFY(QDir().mkpath(folder));
    CurvePresets store(folder, m_dialogs);
    QVERIFY(!CurvePresets::nameProblem(name).isEmpty());
    QVERIFY(!store.save(name, CurveSet::neutral()));
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(!m_dialogs.messages.first().isEmpty());
    // Nothing written, neither in the folder nor beside it.
    QVERIFY(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Curves")});
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/weg.acv")));
    QDir(root).removeRecursively();
}

void TestCurves::presetNamesAccepted_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Warm");
    QTest::newRow("umlauts and spaces") << QStringLiteral("Hauttöne für Studio 2");
    QTest::newRow("one dot") << QStringLiteral("v1.2");
    QTest::newRow("brackets") << QStringLiteral("Kontrast (stark) & mehr");
    QTest::newRow("device-like") << QStringLiteral("Console");
    QTest::newRow("longest") << QString(125, u'ä') + QStringLiteral("a"); // 251 bytes
}

void TestCurves::presetNamesAccepted()
{
    QFETCH(QString, name);
    CurvePresets store(curveFolder(), m_dialogs);
    QVERIFY(CurvePresets::nameProblem(name).isEmpty());
    QVERIFY(store.save(name, CurveSet::neutral()));
    QCOMPARE(store.names(), QStringList{name});
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestCurves::presetHostileAndMissingFiles()
{
    CurvePresets store(curveFolder(), m_dialogs);
    QVERIFY(!store.load(QStringLiteral("fehlt")));
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY(m_dialogs.errors.first().contains(QStringLiteral("fehlt.acv")));
    // A folder in the place of the file.
    QVERIFY(QDir(curveFolder()).mkdir(QStringLiteral("ordner.acv")));
    QVERIFY(!store.load(QStringLiteral("ordner")));
    QCOMPARE(m_dialogs.errors.size(), 2);
}

void TestCurves::presetDelete()
{
    CurvePresets store(curveFolder(), m_dialogs);
    QVERIFY(store.save(QStringLiteral("weg"), CurveSet::neutral()));
    QVERIFY(store.remove(QStringLiteral("weg")));
    QVERIFY(store.names().isEmpty());
    QVERIFY(store.remove(QStringLiteral("weg"))); // gone already
    QVERIFY(m_dialogs.all().isEmpty());

    // A file that stays (a non-empty folder in its place) is reported.
    QVERIFY(QDir().mkpath(curveFolder() + QStringLiteral("/fest.acv/inhalt")));
    QVERIFY(!store.remove(QStringLiteral("fest")));
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_dialogs.messages.first().contains(QStringLiteral("fest")));
}

// A save killed earlier left its temporary file in the preset folder: the
// store removes it when it starts, but not one a running save may still be
// writing.
void TestCurves::presetFolderLeftoversRemoved()
{
    const QString stale = curveFolder() + QStringLiteral("/Kühl.acv.portrika-tmp-Ab12Cd");
    const QString fresh = curveFolder() + QStringLiteral("/Warm.acv.portrika-tmp-Zz99zz");
    writeFile(stale, neutralCurveBytes());
    writeFile(fresh, neutralCurveBytes());
    backdate(stale, 3600);
    const CurvePresets store(curveFolder(), m_dialogs);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(fresh));
    QVERIFY(store.names().isEmpty());
}

PORTRIKA_TEST_MAIN(TestCurves)
#include "tst_curves.moc"
