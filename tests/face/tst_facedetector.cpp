// Face finding on a real portrait that Debian ships, marked by hand, and the
// placement that follows it.
#include "adultzones.h"
#include "face/facedetector.h"
#include "face/placement.h"
#include "face/reduceddecode.h"
#include "testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <thread>

namespace {

const QString kGrace =
    QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");

// Grace Hopper's portrait (512 x 600), marked by hand on crops enlarged four
// to six times:
// - crown: the top of the head as the photo shows it, here the top of her
//   uniform cap against the blue backdrop (row 24; the cap's crest is at
//   x 265);
// - chin: the lower edge of the lit chin above the shadow on the neck;
// - eye centres: the middle of each eye's opening between the corners and
//   the lids (the pupils lie within a pixel of it).
struct Marks
{
    QPointF crown, chin, leftEye, rightEye;
};
const Marks kGraceMarks{QPointF(265, 24), QPointF(265, 327), QPointF(223, 190), QPointF(306, 187)};

// Eileen Collins's portrait (512 x 512; NASA, public domain, from the sample
// pictures of scikit-image), kept beside this test as a JPEG of quality 95.
// Marked by hand the same way on crops enlarged eight to twenty times:
// - crown: the top of her hair against the grey backdrop (x 230 to 233;
//   row 15 is a third hair, row 16 all hair);
// - chin: the lower edge of the lit chin above the line of shadow on the neck
//   (luma falls from 150 to 80 over rows 176 to 178; the collar at row 189
//   is no chin);
// - eye centres: the middle of each dark iris (columns 200 to 205 and 243
//   to 249), which fills the opening's height.
QString astronautFile() { return sourceDir() + QStringLiteral("/tests/face/data/astronaut.jpg"); }
const Marks kAstronautMarks{QPointF(232, 15.7), QPointF(225, 177.5), QPointF(203, 100.5),
                            QPointF(246.5, 103)};

// A photo without a face: sky, hills and grass with some texture.
QImage landscape()
{
    QImage img(900, 600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(1, QColor(200, 220, 240));
    p.fillRect(0, 0, 900, 330, sky);
    QPainterPath hills;
    hills.moveTo(0, 330);
    hills.cubicTo(200, 220, 400, 360, 600, 260);
    hills.cubicTo(750, 200, 850, 300, 900, 280);
    hills.lineTo(900, 600);
    hills.lineTo(0, 600);
    p.fillPath(hills, QColor(70, 120, 60));
    QRandomGenerator rng(7);
    for (int i = 0; i < 4000; ++i) {
        const int x = int(rng.bounded(900)), y = 300 + int(rng.bounded(300));
        p.setPen(QColor(40 + int(rng.bounded(60)), 90 + int(rng.bounded(80)), 30));
        p.drawLine(x, y, x + int(rng.bounded(5)) - 2, y - 6);
    }
    p.setBrush(QColor(250, 240, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(720, 90), 40, 40);
    return img;
}

// The image transformed, and the same transform for points on it.
struct Turned
{
    QImage image;
    QTransform map;
};

// Turned by degrees and scaled, with `pad` of the result's height added
// above as the top row repeated (room above the head), then cropped to crop
// (tenths of a per cent of the result; null: uncropped). The corners a turn
// uncovers are filled with that blue as well.
Turned apply(const QImage &img, double degrees, double scale, const QRect &crop, double pad = 0)
{
    const QColor backdrop(70, 120, 200);
    QTransform t;
    t.rotate(degrees);
    t.scale(scale, scale);
    Turned out;
    out.map = QImage::trueMatrix(t, img.width(), img.height());
    const QImage turned = img.transformed(t, Qt::SmoothTransformation);
    const int above = int(std::lround(pad * turned.height()));
    out.image = QImage(turned.width(), turned.height() + above, QImage::Format_RGB32);
    out.image.fill(backdrop);
    {
        QPainter p(&out.image);
        p.drawImage(0, above, turned);
        // The room above continues the photo's top row (the backdrop).
        const QImage edge = out.image.copy(0, above, out.image.width(), 1);
        for (int y = 0; y < above; ++y)
            p.drawImage(0, y, edge);
    }
    out.map *= QTransform::fromTranslate(0, above);
    if (!crop.isNull()) {
        const QRect r(out.image.width() * crop.x() / 1000, out.image.height() * crop.y() / 1000,
                      out.image.width() * crop.width() / 1000,
                      out.image.height() * crop.height() / 1000);
        out.image = out.image.copy(r);
        out.map *= QTransform::fromTranslate(-r.x(), -r.y());
    }
    return out;
}

QImage grace() { return QImage(kGrace).convertToFormat(QImage::Format_RGB32); }

QByteArray jpegOf(const QImage &img, int quality = 92)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", quality);
    return bytes;
}

} // namespace

class TestFaceDetector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portrait_data();
    void portrait();
    void noFace_data();
    void noFace();
    void largestRealFaceWins();
    void twoFacesOrCutHeadLeaveTheFrame_data();
    void twoFacesOrCutHeadLeaveTheFrame();
    void twoThreadsAtOnce();
    void missingOrBrokenModel();
    void reducedJpeg_data();
    void reducedJpeg();

private:
    std::unique_ptr<FaceDetector> m_detector;
    QImage m_grace;
    // The portraits of the table by name, with their marks.
    QHash<QString, std::pair<QImage, Marks>> m_portraits;
};

void TestFaceDetector::initTestCase()
{
    // The model (100 MB) is read once for the whole program.
    m_detector = std::make_unique<FaceDetector>();
    if (!m_detector->isReady())
        QSKIP(qPrintable(m_detector->loadError() +
                         QStringLiteral(" (package libdlib-data not installed?)")));
    m_grace = grace();
    if (m_grace.isNull())
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    m_portraits.insert(QStringLiteral("grace"), {m_grace, kGraceMarks});
    // The backdrop above her cap clipped to white, as an overexposed wall
    // is: one flat colour from the picture's corners down to the cap.
    QImage clipped = m_grace.copy();
    QPainter(&clipped).fillRect(0, 0, clipped.width(), int(kGraceMarks.crown.y()), Qt::white);
    m_portraits.insert(QStringLiteral("grace, white above"), {clipped, kGraceMarks});
    const QImage astronaut = QImage(astronautFile()).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!astronaut.isNull());
    m_portraits.insert(QStringLiteral("astronaut"), {astronaut, kAstronautMarks});
}

void TestFaceDetector::portrait_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("crop"); // tenths of a per cent of the turned picture
    QTest::addColumn<double>("pad"); // backdrop added above, fraction of the height
    QTest::addColumn<bool>("viaJpeg");
    // Whether the photo has room above the head for the crown band's top
    // margin: the shipped portrait ends 24 px above the cap, less than the
    // 3 mm of 45 the template keeps free.
    QTest::addColumn<bool>("room");

    const QString grace = QStringLiteral("grace"), astronaut = QStringLiteral("astronaut");

    QTest::newRow("as shipped") << grace << 0.0 << 1.0 << QRect() << 0.0 << false << false;
    QTest::newRow("room above") << grace << 0.0 << 1.0 << QRect() << 0.15 << false << true;
    QTest::newRow("turned 5 degrees left")
        << grace << -5.0 << 1.0 << QRect() << 0.1 << false << true;
    QTest::newRow("turned 5 degrees right")
        << grace << 5.0 << 1.0 << QRect() << 0.1 << false << true;
    QTest::newRow("scaled down") << grace << 0.0 << 0.7 << QRect() << 0.1 << false << true;
    QTest::newRow("scaled up") << grace << 0.0 << 2.5 << QRect() << 0.1 << false << true;
    QTest::newRow("off-centre, face left")
        << grace << 0.0 << 1.0 << QRect(150, 0, 850, 1000) << 0.1 << false << true;
    QTest::newRow("off-centre, face right")
        << grace << 0.0 << 1.0 << QRect(0, 0, 850, 1000) << 0.1 << false << true;
    QTest::newRow("cropped close")
        << grace << 0.0 << 1.0 << QRect(200, 20, 600, 650) << 0.0 << false << false;
    QTest::newRow("turned, scaled and cropped")
        << grace << 4.0 << 1.5 << QRect(100, 0, 800, 800) << 0.12 << false << true;
    QTest::newRow("JPEG at a quarter") << grace << 0.0 << 4.0 << QRect() << 0.1 << true << true;
    QTest::newRow("JPEG, turned and off-centre")
        << grace << -5.0 << 3.0 << QRect(150, 0, 850, 900) << 0.1 << true << true;
    QTest::newRow("white above the cap")
        << QStringLiteral("grace, white above") << 0.0 << 1.0 << QRect() << 0.1 << false << true;
    QTest::newRow("white above the cap, turned")
        << QStringLiteral("grace, white above") << 4.0 << 1.5 << QRect(100, 0, 800, 800) << 0.12
        << false << true;
    QTest::newRow("astronaut as shipped")
        << astronaut << 0.0 << 1.0 << QRect() << 0.0 << false << true;
    QTest::newRow("astronaut, room above")
        << astronaut << 0.0 << 1.0 << QRect() << 0.1 << false << true;
    QTest::newRow("astronaut, turned, scaled and cropped")
        << astronaut << -4.0 << 2.0 << QRect(150, 0, 700, 800) << 0.1 << false << true;
    QTest::newRow("astronaut, JPEG at a quarter")
        << astronaut << 0.0 << 4.0 << QRect() << 0.1 << true << true;
}

void TestFaceDetector::portrait()
{
    QFETCH(QString, photo);
    QFETCH(double, degrees);
    QFETCH(double, scale);
    QFETCH(QRect, crop);
    QFETCH(double, pad);
    QFETCH(bool, viaJpeg);
    QFETCH(bool, room);

    const auto &[source, marks] = m_portraits.value(photo);
    const Turned t = apply(source, degrees, scale, crop, pad);
    const FaceFind f =
        viaJpeg ? m_detector->findInJpeg(jpegOf(t.image)) : m_detector->find(t.image);
    QVERIFY(f.found);
    QCOMPARE(f.faceCount, 1);
    QVERIFY2(f.problem.isEmpty(), qPrintable(f.problem));
    QCOMPARE(f.landmarks.size(), 68);
    QVERIFY(f.crownMeasured);

    // The measured points against the marks, within 2 % of the face's height.
    const Marks m{t.map.map(marks.crown), t.map.map(marks.chin), t.map.map(marks.leftEye),
                  t.map.map(marks.rightEye)};
    const double height = QLineF(m.crown, m.chin).length();
    const double limit = 0.02 * height;
    const double crownOff = f.crownY - m.crown.y();
    const double chinOff = f.chinY - m.chin.y();
    const double leftOff = QLineF(f.leftEye, m.leftEye).length();
    const double rightOff = QLineF(f.rightEye, m.rightEye).length();
    qInfo("%s: face height %.0f px, crown %+.1f, chin %+.1f, eyes %.1f / %.1f px",
          QTest::currentDataTag(), height, crownOff, chinOff, leftOff, rightOff);
    QVERIFY2(std::abs(crownOff) <= limit, qPrintable(QString::number(crownOff)));
    QVERIFY2(std::abs(chinOff) <= limit, qPrintable(QString::number(chinOff)));
    QVERIFY2(leftOff <= limit, qPrintable(QString::number(leftOff)));
    QVERIFY2(rightOff <= limit, qPrintable(QString::number(rightOff)));
    QVERIFY(std::abs(f.tiltDegrees - eyeLineTilt(m.leftEye, m.rightEye)) < 1.5);

    // The frame placed on it: inside the photo, the whole head inside with
    // the crown band's top margin above it, the head's height within the
    // template's rule (crown band to chin band) and the eye line in its
    // band, all judged by the marks.
    const TemplateZones z = adultZones();
    const QRectF start(0, 0, 350, 450);
    const Placement p = placeOnFace(t.image.size(), start, z, f);
    QVERIFY(p.placed);
    if (room) {
        QVERIFY2(p.problem.isEmpty(), qPrintable(p.problem));
    } else
        QVERIFY2(p.problem.contains(QStringLiteral("zu wenig Platz")), qPrintable(p.problem));
    const QRectF &r = p.rect;
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(t.image.size())).contains(r));
    auto at = [&](double y) { return (y - r.top()) / r.height(); };
    const double onePx = 1 / r.height();
    QVERIFY2(at(m.crown.y()) >= (room ? z.crownTop - onePx : 0),
             qPrintable(QString::number(at(m.crown.y()))));
    QVERIFY(at(m.chin.y()) <= 1);
    const double head = at(m.chin.y()) - at(m.crown.y());
    QVERIFY2(head >= z.chinTop - z.crownBottom && head <= z.chinBottom - z.crownTop,
             qPrintable(QString::number(head * 45, 'f', 1) + QStringLiteral(" mm")));
    const double eye = at((m.leftEye.y() + m.rightEye.y()) / 2);
    QVERIFY2(eye >= z.eyeTop && eye <= z.eyeBottom, qPrintable(QString::number(eye)));
    const double mid = ((m.leftEye.x() + m.rightEye.x()) / 2 - r.left()) / r.width();
    QVERIFY2(std::abs(mid - 0.5) <= 0.03, qPrintable(QString::number(mid)));
}

void TestFaceDetector::noFace_data()
{
    QTest::addColumn<QImage>("image");
    QImage grey(800, 600, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QTest::newRow("flat grey") << grey;
    QTest::newRow("landscape") << landscape();
    QImage greyPlane(640, 480, QImage::Format_Grayscale8);
    greyPlane.fill(200);
    QTest::newRow("grey plane, 8 bits") << greyPlane;
    QTest::newRow("empty") << QImage();
    QTest::newRow("one pixel") << QImage(1, 1, QImage::Format_RGB32);
}

void TestFaceDetector::noFace()
{
    QFETCH(QImage, image);
    const FaceFind f = m_detector->find(image);
    QVERIFY(!f.found);
    // The overlay stays where it was, and the user is told why.
    const QRectF start(40, 30, 350, 450);
    const Placement p = placeOnFace(image.size(), start, adultZones(), f);
    QVERIFY(!p.placed);
    QCOMPARE(p.rect, start);
    QVERIFY(p.problem.contains(QStringLiteral("Kein Gesicht")));
}

// A smaller face in the backdrop (a photo on the wall) neither wins nor
// counts as a second person.
void TestFaceDetector::largestRealFaceWins()
{
    QImage photo = m_grace.copy();
    const QImage small =
        m_grace.copy(150, 0, 250, 380).scaledToWidth(150, Qt::SmoothTransformation);
    QPainter(&photo).drawImage(362, 380, small);
    const FaceFind f = m_detector->find(photo);
    QVERIFY(f.found);
    QCOMPARE(f.faceCount, 1);
    QVERIFY(f.problem.isEmpty());
    QVERIFY(QLineF(f.leftEye, kGraceMarks.leftEye).length() < 0.02 * 303);
}

void TestFaceDetector::twoFacesOrCutHeadLeaveTheFrame_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("cut");
    const QImage g = grace();
    QImage two(g.width() * 2, g.height(), QImage::Format_RGB32);
    {
        QPainter p(&two);
        p.drawImage(0, 0, g);
        p.drawImage(g.width(), 0, g.mirrored(true, false));
    }
    QTest::newRow("two faces") << two << QStringLiteral("zwei Gesichter") << false;
    QTest::newRow("cap cut by the top edge")
        << g.copy(0, 70, 512, 530) << QStringLiteral("Bildrand") << true;
    QTest::newRow("chin cut by the bottom edge")
        << g.copy(0, 0, 512, 318) << QStringLiteral("Bildrand") << true;
}

void TestFaceDetector::twoFacesOrCutHeadLeaveTheFrame()
{
    QFETCH(QImage, image);
    QFETCH(QString, problem);
    QFETCH(bool, cut);
    const FaceFind f = m_detector->find(image);
    QVERIFY(f.found);
    QCOMPARE(f.cutByEdge, cut);
    QVERIFY2(f.problem.contains(problem), qPrintable(f.problem));
    const QRectF start(10, 10, 350, 450);
    const Placement p = placeOnFace(image.size(), start, adultZones(), f);
    QVERIFY(!p.placed);
    QCOMPARE(p.rect, start);
    QCOMPARE(p.problem, f.problem);
}

void TestFaceDetector::twoThreadsAtOnce()
{
    // The batch works on two photos at a time with one detector.
    const QImage photos[2] = {m_grace, apply(m_grace, 0, 1.5, QRect()).image};
    const FaceFind alone[2] = {m_detector->find(photos[0]), m_detector->find(photos[1])};
    FaceFind together[2][3];
    std::thread other([&] {
        for (FaceFind &f : together[1])
            f = m_detector->find(photos[1]);
    });
    for (FaceFind &f : together[0])
        f = m_detector->find(photos[0]);
    other.join();
    for (int i = 0; i < 2; ++i) {
        for (const FaceFind &f : together[i]) {
            QVERIFY(f.found);
            QCOMPARE(f.face, alone[i].face);
            QCOMPARE(f.landmarks, alone[i].landmarks);
            QCOMPARE(f.crownY, alone[i].crownY);
        }
    }
}

void TestFaceDetector::missingOrBrokenModel()
{
    QTemporaryDir dir;
    const FaceDetector missing(dir.filePath(QStringLiteral("nirgends")));
    QVERIFY(!missing.isReady());
    QVERIFY(missing.loadError().startsWith(
        QStringLiteral("Die Gesichtserkennung ist nicht verfügbar")));
    QVERIFY(missing.loadError().contains(QStringLiteral("fehlt")));
    QVERIFY(!missing.find(m_grace).found);

    // Two megabytes that are no model.
    QFile f(dir.filePath(QString::fromLatin1(FaceDetector::kModelFile)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray junk(2 << 20, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char(QRandomGenerator::global()->bounded(256));
    f.write(junk);
    f.close();
    const FaceDetector broken(dir.path());
    QVERIFY(!broken.isReady());
    QVERIFY2(broken.loadError().contains(QStringLiteral("beschädigt")),
             qPrintable(broken.loadError()));
    QVERIFY(broken.loadError().contains(QDir::toNativeSeparators(f.fileName())));
    QVERIFY(!broken.find(m_grace).found);
    // The working detector is untouched by the others.
    QVERIFY(m_detector->find(m_grace).found);
}

void TestFaceDetector::reducedJpeg_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("denominator");
    QTest::newRow("24 megapixels, an eighth") << QSize(6000, 4000) << 8;
    QTest::newRow("12 megapixels, a quarter") << QSize(3000, 4000) << 4;
    QTest::newRow("small, whole") << QSize(640, 480) << 1;
    QTest::newRow("odd size") << QSize(1203, 2001) << 2;
}

// The DCT-scaled decode has the picture's block means: compared with the
// full decode reduced by the same factor.
void TestFaceDetector::reducedJpeg()
{
    QFETCH(QSize, size);
    QFETCH(int, denominator);
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(240, 30, 20));
    g.setColorAt(1, QColor(20, 60, 230));
    p.fillRect(img.rect(), g);
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2));
    p.end();
    const QByteArray bytes = jpegOf(img, 90);
    const ReducedJpeg r = decodeReducedJpeg(bytes, FaceDetector::kWorkSide);
    QCOMPARE(r.denominator, denominator);
    QCOMPARE(r.fullSize, size);
    QCOMPARE(r.image.size(), QSize((size.width() + denominator - 1) / denominator,
                                   (size.height() + denominator - 1) / denominator));
    const QImage full = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(size.width() / 2, size.height() / 2), QPoint(40, 40),
                            QPoint(size.width() - 60, size.height() - 60)}) {
        const QColor a = r.image.pixelColor(at / denominator);
        const QColor b = full.pixelColor(at);
        QVERIFY2(std::abs(a.red() - b.red()) <= 12 && std::abs(a.blue() - b.blue()) <= 12,
                 qPrintable(QStringLiteral("%1 vs %2").arg(a.name(), b.name())));
    }
    // Not a JPEG, a truncated one: nothing.
    QVERIFY(decodeReducedJpeg(QByteArray("GIF89a......"), 500).image.isNull());
    QVERIFY(decodeReducedJpeg(bytes.left(300), 500).image.isNull());
}

PORTRIKA_TEST_MAIN(TestFaceDetector)
#include "tst_facedetector.moc"
