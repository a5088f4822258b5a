// Placing the template's overlay on a found face.
#include "adultzones.h"
#include "face/placement.h"
#include "template/zonesfile.h"
#include "testenv.h"

#include <QApplication>

Q_DECLARE_METATYPE(TemplateZones)
Q_DECLARE_METATYPE(FaceFind)

namespace {

// The shipped 2 x 2 in template: square, eye band 159..222 of 508.
TemplateZones squareZones()
{
    TemplateZones z;
    z.crownTop = 6 / 508.0;
    z.crownBottom = 56 / 508.0;
    z.chinTop = 308 / 508.0;
    z.chinBottom = 358 / 508.0;
    z.eyeTop = 159 / 508.0;
    z.eyeBottom = 222 / 508.0;
    z.centreX = 0.5;
    z.fromTemplate = true;
    return z;
}

// A face with level eyes at (eyeX +- 0.15 * head, eyeY).
FaceFind face(double eyeX, double eyeY, double above, double below)
{
    FaceFind f;
    f.found = true;
    f.eyesFound = true;
    const double head = above + below;
    f.leftEye = QPointF(eyeX - 0.15 * head, eyeY);
    f.rightEye = QPointF(eyeX + 0.15 * head, eyeY);
    f.crownY = eyeY - above;
    f.chinY = eyeY + below;
    f.face = QRectF(eyeX - 0.35 * head, eyeY - 0.3 * head, 0.7 * head, 0.7 * head);
    f.confidence = 1;
    return f;
}

double fraction(double y, const QRectF &r) { return (y - r.top()) / r.height(); }

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void noFaceChangesNothing();
    void frameLargerThanPhotoStaysInside();
};

void TestPlacement::placement_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QRectF>("current");
    QTest::addColumn<TemplateZones>("zones");
    QTest::addColumn<FaceFind>("found");
    // What must hold: eye line in the middle of its band (else only inside
    // it), crown and chin inside their bands, centre on the face.
    QTest::addColumn<bool>("eyeInMiddle");
    QTest::addColumn<bool>("headInBands");
    QTest::addColumn<bool>("centred");

    const QRectF start(100, 100, 350, 450);
    // The head as the template's bands assume it: eye 140 below the crown
    // band's middle, 200 above the chin band's middle (of a 450 frame).
    QTest::newRow("as the bands assume") << QSize(3000, 4000) << start << adultZones()
                                         << face(1500, 1800, 280, 400) << true << true << true;
    // Eyes half way down the head (hair on top): the eye line moves down in
    // its band as far as the crown needs.
    QTest::newRow("eyes half way") << QSize(3000, 4000) << start << adultZones()
                                   << face(1500, 1800, 340, 340) << false << true << true;
    QTest::newRow("small head, far off centre")
        << QSize(6000, 4000) << start << adultZones() << face(4200, 1300, 100, 140) << true << true
        << true;
    QTest::newRow("square template") << QSize(2000, 2000) << QRectF(0, 0, 508, 508) << squareZones()
                                     << face(1000, 900, 300, 380) << false << true << true;
    QTest::newRow("fallback zones") << QSize(3000, 4000) << start << fallbackTemplateZones()
                                    << face(1400, 2000, 300, 400) << false << true << true;
    // The face at the photo's edge: the frame stays inside the photo and so
    // cannot be centred on it.
    QTest::newRow("face at the left edge") << QSize(3000, 4000) << start << adultZones()
                                           << face(150, 1800, 280, 400) << true << true << false;
}

void TestPlacement::placement()
{
    QFETCH(QSize, photo);
    QFETCH(QRectF, current);
    QFETCH(TemplateZones, zones);
    QFETCH(FaceFind, found);
    QFETCH(bool, eyeInMiddle);
    QFETCH(bool, headInBands);
    QFETCH(bool, centred);

    const QRectF r = placeOverlay(photo, current, zones, found);
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(photo)).contains(r));
    QCOMPARE(r.x(), std::round(r.x()));
    QCOMPARE(r.height(), std::round(r.height()));
    // Proportions kept (to the pixel the rounding costs).
    QVERIFY(qAbs(r.width() - r.height() * current.width() / current.height()) <= 1);

    const double px = 1 / r.height(); // one photo pixel as a fraction of the frame
    const double eye = fraction(found.leftEye.y(), r);
    QVERIFY2(eye >= zones.eyeTop - px && eye <= zones.eyeBottom + px,
             qPrintable(QString::number(eye)));
    if (eyeInMiddle)
        QVERIFY(qAbs(eye - (zones.eyeTop + zones.eyeBottom) / 2) <= 2 * px);
    if (headInBands) {
        const double crown = fraction(found.crownY, r), chin = fraction(found.chinY, r);
        QVERIFY2(crown >= zones.crownTop - px && crown <= zones.crownBottom + px,
                 qPrintable(QString::number(crown)));
        QVERIFY2(chin >= zones.chinTop - px && chin <= zones.chinBottom + px,
                 qPrintable(QString::number(chin)));
        // The head height the template asks for: from band middle to band middle.
        const double head = (found.chinY - found.crownY) / r.height();
        QVERIFY(qAbs(head -
                     ((zones.chinTop + zones.chinBottom) - (zones.crownTop + zones.crownBottom)) /
                         2) <= 2 * px);
    }
    const double mid = (found.leftEye.x() + found.rightEye.x()) / 2;
    if (centred)
        QVERIFY(qAbs(r.left() + zones.centreX * r.width() - mid) <= 1);
    else
        QVERIFY(r.left() == 0 || r.right() == photo.width());
    QVERIFY(r.contains(found.face) || !centred);
}

void TestPlacement::noFaceChangesNothing()
{
    const QRectF current(10, 20, 350, 450);
    FaceFind none;
    QCOMPARE(placeOverlay(QSize(1000, 1000), current, adultZones(), none), current);
    // A face without height (a broken estimate) changes nothing either.
    FaceFind flat = face(500, 500, 100, 100);
    flat.crownY = flat.chinY = 500;
    QCOMPARE(placeOverlay(QSize(1000, 1000), current, adultZones(), flat), current);
    // Nor does an overlay without size.
    QCOMPARE(placeOverlay(QSize(1000, 1000), QRectF(), adultZones(), face(500, 500, 100, 100)),
             QRectF());
}

void TestPlacement::frameLargerThanPhotoStaysInside()
{
    // A head filling the photo: the frame the bands ask for is larger than
    // the photo; it shrinks to fit, proportions kept, and stays inside.
    const QSize photo(400, 500);
    const QRectF current(0, 0, 350, 450);
    const FaceFind f = face(200, 250, 220, 240);
    const QRectF r = placeOverlay(photo, current, adultZones(), f);
    QVERIFY(QRectF(0, 0, 400, 500).contains(r));
    QCOMPARE(r.height(), 500.0);
    QVERIFY(qAbs(r.width() - 500 * 350 / 450.0) <= 1);
    QVERIFY(r.contains(f.leftEye) && r.contains(f.rightEye));
}

PORTRIKA_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
