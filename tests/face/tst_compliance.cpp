#include "adultzones.h"
#include "face/compliance.h"
#include "face/ui/compliancepanel.h"
#include "testenv.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableWidget>

using Compliance::Verdict;

namespace {

// A 35 x 45 mm frame at 10 px per mm, at (100, 100) of an 800 x 1000 photo.
const QRectF kFrame(100, 100, 350, 450);
constexpr double kFrameMm = 45;

enum class Backdrop { Plain, Stripes, Noise, MildNoise };

// A portrait painted in code: a light backdrop, an ellipse head from
// crownY to chinY (photo px) centred at centreX and turned by tilt degrees,
// a dark shirt at the frame's bottom. Every colour is multiplied by light.
struct Portrait
{
    double crownY = 140;
    double chinY = 480;
    double centreX = 275;
    double tilt = 0;
    double light = 1;
    int backdrop = 210;
    Backdrop kind = Backdrop::Plain;
    QColor skin = QColor(200, 160, 130);
};

QImage paint(const Portrait &p)
{
    QImage img(800, 1000, QImage::Format_RGB32);
    auto grey = [&](int v) {
        const int l = qBound(0, int(v * p.light), 255);
        return qRgb(l, l, l);
    };
    QRandomGenerator rng(42);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            int v = p.backdrop;
            switch (p.kind) {
            case Backdrop::Plain:
                break;
            case Backdrop::Stripes:
                v = (x / 8) % 2 ? p.backdrop : p.backdrop - 90;
                break;
            case Backdrop::Noise:
                v += int(rng.bounded(51)) - 25;
                break;
            case Backdrop::MildNoise:
                v += int(rng.bounded(17)) - 8;
                break;
            }
            line[x] = grey(v);
        }
    }
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    auto scaled = [&](QColor c) {
        return QColor(qBound(0, int(c.red() * p.light), 255),
                      qBound(0, int(c.green() * p.light), 255),
                      qBound(0, int(c.blue() * p.light), 255));
    };
    painter.setBrush(scaled(QColor(60, 60, 80)));
    painter.drawRect(QRectF(0, 510, 800, 490));
    const double h = p.chinY - p.crownY;
    const double w = h * 0.7;
    painter.translate(p.centreX, (p.crownY + p.chinY) / 2);
    painter.rotate(p.tilt);
    painter.setBrush(scaled(p.skin));
    painter.drawEllipse(QRectF(-w / 2, -h / 2, w, h));
    return img;
}

// What a detector would report for the painted portrait.
FaceFind faceOf(const Portrait &p)
{
    FaceFind f;
    f.found = true;
    const double h = p.chinY - p.crownY;
    const double w = h * 0.7;
    f.face = QRectF(p.centreX - w * 0.4, p.crownY + h * 0.2, w * 0.8, h * 0.75);
    const double eyeY = p.crownY + h * 0.42;
    const double half = w * 0.17;
    const double rad = qDegreesToRadians(p.tilt);
    f.eyesFound = true;
    f.leftEye = QPointF(p.centreX - half * std::cos(rad), eyeY - half * std::sin(rad));
    f.rightEye = QPointF(p.centreX + half * std::cos(rad), eyeY + half * std::sin(rad));
    f.tiltDegrees = eyeLineTilt(f.leftEye, f.rightEye);
    f.crownY = p.crownY;
    f.chinY = p.chinY;
    f.confidence = 0.9;
    return f;
}

// One letter per check in CheckKind order: P pass, W warn, F fail, ? unknown;
// the first seven (frame, tilt, brightness, backdrop): the painted heads
// have no landmarks and no skin texture for the face checks after them,
// which tst_facechecks judges on a real portrait.
QString verdictLetters(const QList<Compliance::Check> &checks)
{
    QString s;
    for (const Compliance::Check &c : checks.mid(0, 7)) {
        switch (c.verdict) {
        case Verdict::Pass:
            s += u'P';
            break;
        case Verdict::Warn:
            s += u'W';
            break;
        case Verdict::Fail:
            s += u'F';
            break;
        case Verdict::Unknown:
            s += u'?';
            break;
        }
    }
    return s;
}

Compliance::Input inputFor(const QImage &photo, const FaceFind &face)
{
    const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(photo);
    Compliance::Input in;
    in.scaled = copy.image;
    in.scale = copy.scale;
    in.overlay = kFrame;
    in.zones = adultZones();
    in.face = face;
    in.frameHeightMm = kFrameMm;
    return in;
}

} // namespace

class TestCompliance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void withoutZonesNoZoneVerdicts();
    void measuredValues();
    void verdictsHoldOnTheReducedCopy();
    void scaledCopyAveragesBlocks();
    void scaledCopyOfSmallPhotoIsUnchanged();
    void frameOffThePhotoIsUnknown();
    void panelShowsRowsAndFollowsTheOverlay();
    void panelGathersABurstIntoOneEvaluation();
    void panelForgetsTheFaceWhenThePhotoTurns();
    void wholePhotoBrightnessBesideTheFrame();
    void panelKeepsThePhotosVerdictsForItsSheet();
    void hintsFollowThePanelsWidth();
};

void TestCompliance::verdicts_data()
{
    QTest::addColumn<Portrait>("portrait");
    QTest::addColumn<bool>("withFace");
    QTest::addColumn<QString>("expected"); // head, eyes, tilt, centre, brightness, calm, light

    const Portrait good;
    QTest::newRow("good photo") << good << true << QStringLiteral("PPPPPPP");
    QTest::newRow("no face: only the photo's measures")
        << good << false << QStringLiteral("????PPP");

    Portrait small = good;
    small.crownY = 200; // 23 mm of head, at least 31 wanted
    small.chinY = 430;
    QTest::newRow("head too small") << small << true << QStringLiteral("FPPPPPP");
    Portrait smallish = good;
    smallish.crownY = 150; // 30.5 mm: half a millimetre short
    smallish.chinY = 455;
    QTest::newRow("head a little small") << smallish << true << QStringLiteral("WPPPPPP");
    Portrait large = good;
    large.crownY = 110; // 40 mm
    large.chinY = 510;
    QTest::newRow("head too large") << large << true << QStringLiteral("FPPPPPP");

    Portrait tilt6 = good;
    tilt6.tilt = 6;
    QTest::newRow("tilted by 6 degrees") << tilt6 << true << QStringLiteral("PPFPPPP");
    Portrait tilt3 = good;
    tilt3.tilt = -3;
    QTest::newRow("tilted by 3 degrees") << tilt3 << true << QStringLiteral("PPWPPPP");
    Portrait tilt1 = good;
    tilt1.tilt = 1.5;
    QTest::newRow("nearly level") << tilt1 << true << QStringLiteral("PPPPPPP");

    Portrait high = good;
    high.crownY = 90; // eyes at 12.9 mm: just above the band, head still 33 mm
    high.chinY = 420;
    QTest::newRow("eyes a little high") << high << true << QStringLiteral("PWPPPPP");
    Portrait higher = good;
    higher.crownY = 60; // eyes at 8.8 mm, head 30.5 mm and partly cut off
    higher.chinY = 365;
    QTest::newRow("eyes far too high") << higher << true << QStringLiteral("WFPPPPP");

    Portrait right = good;
    right.centreX = 295; // 2 mm right of the centre line
    QTest::newRow("a little right of centre") << right << true << QStringLiteral("PPPWPPP");
    Portrait left = good;
    left.centreX = 215; // 6 mm left
    QTest::newRow("far left of centre") << left << true << QStringLiteral("PPPFPPP");

    Portrait dim = good;
    dim.light = 0.45;
    QTest::newRow("too dark, a little") << dim << true << QStringLiteral("PPPPWPF");
    Portrait dark = good;
    dark.light = 0.3;
    QTest::newRow("too dark") << dark << true << QStringLiteral("PPPPFPF");
    Portrait bright = good;
    bright.backdrop = 250;
    bright.skin = QColor(245, 225, 210);
    QTest::newRow("too bright") << bright << true << QStringLiteral("PPPPFPP");
    Portrait grey = good;
    grey.backdrop = 130;
    QTest::newRow("mid-grey backdrop") << grey << true << QStringLiteral("PPPPPPW");

    Portrait stripes = good;
    stripes.kind = Backdrop::Stripes;
    QTest::newRow("striped backdrop") << stripes << true << QStringLiteral("PPPPPFP");
    Portrait noise = good;
    noise.kind = Backdrop::Noise;
    QTest::newRow("busy backdrop") << noise << true << QStringLiteral("PPPPPFP");
    Portrait mild = good;
    mild.kind = Backdrop::MildNoise;
    QTest::newRow("slightly busy backdrop") << mild << true << QStringLiteral("PPPPPWP");
    QTest::newRow("busy backdrop, no face") << noise << false << QStringLiteral("????PFP");
}

void TestCompliance::verdicts()
{
    QFETCH(Portrait, portrait);
    QFETCH(bool, withFace);
    QFETCH(QString, expected);
    const QList<Compliance::Check> checks =
        Compliance::evaluate(inputFor(paint(portrait), withFace ? faceOf(portrait) : FaceFind()));
    QCOMPARE(checks.size(), 15);
    QString detail;
    for (const Compliance::Check &c : checks)
        detail += c.name + u'=' + c.valueText + u' ';
    QVERIFY2(verdictLetters(checks) == expected,
             qPrintable(verdictLetters(checks) + u' ' + detail));
}

// A template whose zones are not known (a damaged ".zones" file) gets no
// verdict against zones: not a pass or a failure against another template's.
void TestCompliance::withoutZonesNoZoneVerdicts()
{
    Portrait large; // a head too large for the adult zones
    large.crownY = 110;
    large.chinY = 510;
    Compliance::Input in = inputFor(paint(large), faceOf(large));
    in.zones.reset();
    const QList<Compliance::Check> checks = Compliance::evaluate(in);
    QCOMPARE(verdictLetters(checks), QStringLiteral("??P?PPP"));
    for (int row : {0, 1, 3})
        QCOMPARE(checks.at(row).text, QStringLiteral("Kopfzonen der Schablone unlesbar"));
}

void TestCompliance::measuredValues()
{
    Portrait p;
    p.tilt = 3;
    const QList<Compliance::Check> checks = Compliance::evaluate(inputFor(paint(p), faceOf(p)));
    QCOMPARE(checks.at(0).kind, Compliance::CheckKind::HeadHeight);
    QCOMPARE(checks.at(0).value, 34.0); // 340 px of a 450 px frame that is 45 mm high
    QCOMPARE(checks.at(0).valueText, QStringLiteral("34,0 mm"));
    QCOMPARE(checks.at(1).kind, Compliance::CheckKind::EyeLine);
    QVERIFY(qAbs(checks.at(1).value - 18.28) < 0.01); // (140 + 0.42 * 340 - 100) / 10
    QCOMPARE(checks.at(2).kind, Compliance::CheckKind::Tilt);
    QVERIFY(qAbs(checks.at(2).value - 3) < 1e-9);
    QCOMPARE(checks.at(2).valueText, QStringLiteral("3,0°"));
    QCOMPARE(checks.at(3).kind, Compliance::CheckKind::Centre);
    QVERIFY(checks.at(3).value < 1e-9);
    // The backdrop alone is 210; the whole frame is darker with face and shirt.
    QCOMPARE(checks.at(6).value, 210.0);
    QVERIFY(checks.at(4).value > 150 && checks.at(4).value < 190);

    // Without the frame's size on paper, lengths are in % of the frame.
    Compliance::Input in = inputFor(paint(p), faceOf(p));
    in.frameHeightMm = 0;
    QCOMPARE(Compliance::evaluate(in).at(0).valueText, QStringLiteral("76 %"));
}

void TestCompliance::verdictsHoldOnTheReducedCopy()
{
    // The same portrait at 3 x the size, reduced by 3: the measures agree.
    Portrait p;
    p.kind = Backdrop::MildNoise;
    const QImage small = paint(p);
    const QImage big = small.scaled(small.size() * 3);
    FaceFind f = faceOf(p);
    const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(big);
    QCOMPARE(copy.image.size(), small.size());
    QCOMPARE(copy.scale, 1.0 / 3);
    Compliance::Input in = inputFor(small, f);
    const QString onSmall = verdictLetters(Compliance::evaluate(in));
    in.scaled = copy.image;
    in.scale = copy.scale;
    in.overlay = QRectF(kFrame.topLeft() * 3, kFrame.size() * 3);
    f.face = QRectF(f.face.topLeft() * 3, f.face.size() * 3);
    f.leftEye *= 3;
    f.rightEye *= 3;
    f.crownY *= 3;
    f.chinY *= 3;
    in.face = f;
    QCOMPARE(verdictLetters(Compliance::evaluate(in)), onSmall);
}

void TestCompliance::scaledCopyAveragesBlocks()
{
    // 5 x 4 px reduced to at most 2 px: blocks of 2 x 2, the odd column dropped.
    QImage img(5, 4, QImage::Format_RGB32);
    const QRgb v[4][5] = {{qRgb(0, 0, 0), qRgb(4, 8, 12), qRgb(100, 0, 0), qRgb(100, 0, 0), 0},
                          {qRgb(8, 16, 24), qRgb(0, 0, 1), qRgb(100, 0, 0), qRgb(101, 0, 0), 0},
                          {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(1, 2, 3), 0, 0},
                          {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(3, 2, 1), 0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            img.setPixel(x, y, v[y][x]);
    const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(img, 4);
    QCOMPARE(copy.image.size(), QSize(2, 2));
    QCOMPARE(copy.scale, 0.5);
    QCOMPARE(copy.image.format(), QImage::Format_RGB32);
    QCOMPARE(QColor(copy.image.pixel(0, 0)), QColor(3, 6, 9));   // (0+4+8+0)/4 rounded ...
    QCOMPARE(QColor(copy.image.pixel(1, 0)), QColor(100, 0, 0)); // 401/4 = 100.25
    QCOMPARE(QColor(copy.image.pixel(0, 1)), QColor(255, 255, 255));
    QCOMPARE(QColor(copy.image.pixel(1, 1)), QColor(1, 1, 1)); // 4/4, 4/4, 4/4 of two pixels
}

void TestCompliance::scaledCopyOfSmallPhotoIsUnchanged()
{
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(qRgba(10, 20, 30, 255));
    const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(img);
    QCOMPARE(copy.scale, 1.0);
    QCOMPARE(copy.image.size(), img.size());
    QCOMPARE(copy.image.pixel(5, 5), qRgb(10, 20, 30));
    QVERIFY(Compliance::makeScaledCopy(QImage()).image.isNull());
}

void TestCompliance::frameOffThePhotoIsUnknown()
{
    Portrait p;
    Compliance::Input in = inputFor(paint(p), FaceFind());
    in.overlay = QRectF(900, 1100, 350, 450);
    QCOMPARE(verdictLetters(Compliance::evaluate(in)), QStringLiteral("???????"));
    in.overlay = QRectF();
    QCOMPARE(verdictLetters(Compliance::evaluate(in)), QStringLiteral("???????"));
    in = inputFor(QImage(), FaceFind());
    QCOMPARE(verdictLetters(Compliance::evaluate(in)), QStringLiteral("???????"));
}

void TestCompliance::panelShowsRowsAndFollowsTheOverlay()
{
    CompliancePanel panel;
    panel.show();
    QCOMPARE(panel.windowTitle(), QStringLiteral("Passbild-Prüfung"));
    QTableWidget *table = panel.table();
    QCOMPARE(table->rowCount(), 15);
    for (int row = 0; row < 7; ++row)
        QCOMPARE(table->item(row, 0)->data(Qt::UserRole).toInt(), int(Verdict::Unknown));

    // Upper half light, lower half dark: the frame's brightness tells where it is.
    Portrait p;
    QImage photo = paint(p);
    QPainter(&photo).fillRect(QRect(0, 560, 800, 440), QColor(30, 30, 30));
    panel.setZones(adultZones());
    panel.setFrameHeightMm(kFrameMm);
    panel.setPhoto(photo);
    panel.setFace(faceOf(p));
    panel.setOverlay(kFrame);
    QTRY_COMPARE(table->item(4, 0)->data(Qt::UserRole).toInt(), int(Verdict::Pass));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Kopfhöhe"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("34,0 mm"));
    QCOMPARE(table->item(0, 0)->data(Qt::UserRole).toInt(), int(Verdict::Pass));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("passt (31,0–37,0 mm)"));

    // Dragged down onto the dark half: the head sits too high, the frame is dark.
    panel.setOverlay(kFrame.translated(0, 450));
    QTRY_COMPARE(table->item(4, 0)->data(Qt::UserRole).toInt(), int(Verdict::Fail));
    QCOMPARE(table->item(4, 2)->text(), QStringLiteral("zu dunkel"));
    QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toInt(), int(Verdict::Fail));
}

void TestCompliance::panelGathersABurstIntoOneEvaluation()
{
    CompliancePanel panel;
    Portrait p;
    panel.setZones(adultZones());
    panel.setPhoto(paint(p));
    panel.setFace(faceOf(p));
    panel.evaluateNow();
    QSignalSpy spy(&panel, &CompliancePanel::evaluated);
    for (int i = 0; i < 20; ++i)
        panel.setOverlay(kFrame.translated(i, 0));
    QTRY_COMPARE(spy.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    // The evaluation used the last rectangle: 19 px right of the face = 1.9 mm.
    QCOMPARE(panel.checks().at(3).verdict, Verdict::Warn);

    // The same rectangle again changes nothing and costs nothing.
    panel.setOverlay(kFrame.translated(19, 0));
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
}

void TestCompliance::panelForgetsTheFaceWhenThePhotoTurns()
{
    CompliancePanel panel;
    Portrait p;
    const QImage photo = paint(p);
    panel.setZones(adultZones());
    panel.setPhoto(photo);
    panel.setFace(faceOf(p));
    panel.setOverlay(kFrame);
    panel.evaluateNow();
    QCOMPARE(panel.checks().at(0).verdict, Verdict::Pass);

    // A colour correction keeps the size: the face stays.
    QImage lighter = photo;
    lighter.invertPixels();
    lighter.invertPixels();
    panel.setPhoto(lighter);
    panel.evaluateNow();
    QCOMPARE(panel.checks().at(0).verdict, Verdict::Pass);

    // A quarter turn: the face's coordinates no longer fit the photo.
    panel.setPhoto(photo.transformed(QTransform().rotate(90)));
    panel.evaluateNow();
    QCOMPARE(panel.checks().at(0).verdict, Verdict::Unknown);
}

// A wide white backdrop around a grey frame: the frame is fine, but the
// crop's warning judges the whole photo; the panel shows that value and
// warns as well.
void TestCompliance::wholePhotoBrightnessBesideTheFrame()
{
    QImage photo(1000, 1000, QImage::Format_RGB32);
    photo.fill(QColor(255, 255, 255));
    QPainter(&photo).fillRect(kFrame.toAlignedRect(), QColor(120, 120, 120));
    // The grey frame is 350 x 450 = 157'500 px, so the whole photo's mean is
    // (842'500 * 255 + 157'500 * 120) / 1'000'000 = 233.7.
    CompliancePanel panel;
    panel.setZones(adultZones());
    panel.setFrameHeightMm(kFrameMm);
    panel.setPhoto(photo);
    panel.setOverlay(kFrame);
    panel.evaluateNow();
    const Compliance::Check &b = panel.checks().at(4);
    QCOMPARE(b.kind, Compliance::CheckKind::Brightness);
    QCOMPARE(b.value, 120.0);
    QCOMPARE(b.valueText, QStringLiteral("120 (Bild 233)"));
    QCOMPARE(b.verdict, Verdict::Warn);
    QVERIFY2(b.text.contains(QStringLiteral("ganze Bild ist zu hell")), qPrintable(b.text));

    // A photo whose whole is fine: the frame's verdict alone.
    photo.fill(QColor(150, 150, 150));
    QPainter(&photo).fillRect(kFrame.toAlignedRect(), QColor(120, 120, 120));
    panel.setPhoto(photo);
    panel.evaluateNow();
    QCOMPARE(panel.checks().at(4).verdict, Verdict::Pass);
    // (842'500 * 150 + 157'500 * 120) / 1'000'000 = 145.3
    QCOMPARE(panel.checks().at(4).valueText, QStringLiteral("120 (Bild 145)"));
}

// "Passbilder erstellen" replaces the photo by its sheet and removes the
// overlay: the rows keep the photo's verdicts and say what they judged.
void TestCompliance::panelKeepsThePhotosVerdictsForItsSheet()
{
    CompliancePanel panel;
    panel.show();
    Portrait p;
    panel.setZones(adultZones());
    panel.setFrameHeightMm(kFrameMm);
    panel.setPhoto(paint(p));
    panel.setFace(faceOf(p));
    panel.setOverlay(kFrame);
    panel.evaluateNow();
    QCOMPARE(verdictLetters(panel.checks()), QStringLiteral("PPPPPPP"));
    auto *note = panel.findChild<QLabel *>(QStringLiteral("ComplianceHeldNote"));
    QVERIFY(note && !note->isVisible());

    panel.holdForSheet();
    QImage sheet(1400, 900, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    panel.setPhoto(sheet);
    panel.clearOverlay();
    QCoreApplication::processEvents();
    panel.evaluateNow();
    QCOMPARE(verdictLetters(panel.checks()), QStringLiteral("PPPPPPP"));
    QCOMPARE(panel.table()->item(0, 0)->data(Qt::UserRole).toInt(), int(Verdict::Pass));
    QVERIFY(note->isVisible());
    QVERIFY(note->text().contains(QStringLiteral("vor dem Zuschneiden")));

    // The next photo is checked again.
    panel.releaseSheet();
    QVERIFY(!note->isVisible());
    QSignalSpy spy(&panel, &CompliancePanel::evaluated);
    QVERIFY(spy.wait());
    QCOMPARE(verdictLetters(panel.checks()), QStringLiteral("???????"));
}

// A hint that needs two lines in a narrow panel takes one in a wide one:
// the rows follow the hint column's width.
void TestCompliance::hintsFollowThePanelsWidth()
{
    CompliancePanel panel;
    QImage photo(1000, 1000, QImage::Format_RGB32);
    photo.fill(QColor(255, 255, 255));
    QPainter(&photo).fillRect(kFrame.toAlignedRect(), QColor(120, 120, 120));
    panel.setZones(adultZones());
    panel.setPhoto(photo);
    panel.setOverlay(kFrame);
    panel.evaluateNow();
    panel.resize(380, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTableWidget *table = panel.table();
    // Every hint shows whole: the columns fit the panel and each row is as
    // high as its wrapped hint needs.
    const auto hintsShowWhole = [table] {
        if (table->horizontalHeader()->length() > table->viewport()->width())
            return false;
        const int width = table->columnWidth(2) - 8; // the cell's text margins
        for (int row = 0; row < table->rowCount(); ++row) {
            const QRect need = table->fontMetrics().boundingRect(
                QRect(0, 0, width, 1000), Qt::TextWordWrap, table->item(row, 2)->text());
            // A word wider than the column would be cut off.
            if (need.height() > table->rowHeight(row) || need.width() > width)
                return false;
        }
        return true;
    };
    QTRY_VERIFY(hintsShowWhole());
    const int narrow = table->rowHeight(4);
    panel.resize(1400, 400);
    QTRY_VERIFY(table->columnWidth(2) > 900);
    QTRY_VERIFY2(table->rowHeight(4) < narrow,
                 qPrintable(QStringLiteral("%1 -> %2").arg(narrow).arg(table->rowHeight(4))));
    QTRY_VERIFY(hintsShowWhole());
    panel.resize(380, 400);
    QTRY_COMPARE(table->rowHeight(4), narrow);
    QTRY_VERIFY(hintsShowWhole());
}

PORTRIKA_TEST_MAIN(TestCompliance)
#include "tst_compliance.moc"
