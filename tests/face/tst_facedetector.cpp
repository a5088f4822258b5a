// Face finding on real portraits that Debian ships, and the placement that
// follows it.
#include "face/facedetector.h"
#include "face/placement.h"
#include "template/zonesfile.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <thread>

namespace {

// A portrait with its pupils as measured by eye on the original.
struct Portrait
{
    const char *path;
    const char *package;
    QPointF leftPupil, rightPupil;
};

// grace_hopper.jpg comes with python-matplotlib-data (in packages.txt, so
// always there under CI); the astronaut with scikit-image, where installed.
const Portrait kPortraits[] = {
    {"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg", "python-matplotlib-data",
     QPointF(223, 190), QPointF(305, 186)},
    {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", "python3-skimage",
     QPointF(203, 101), QPointF(247, 103)},
};

// The shipped 35 x 45 mm template's zones.
TemplateZones passZones()
{
    const auto z = parseTemplateZones("[Zonen]\nScheitel=0.0667 0.1111\nKinn=0.8000 0.8889\n"
                                      "Augen=0.3000 0.5000\nMitte=0.5000\n");
    return z ? *z : TemplateZones{};
}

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

Turned apply(const QImage &img, double degrees, double scale, const QRect &crop)
{
    QTransform t;
    t.rotate(degrees);
    t.scale(scale, scale);
    Turned out;
    out.map = QImage::trueMatrix(t, img.width(), img.height());
    out.image = img.transformed(t, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    if (!crop.isNull()) {
        // Crop as fractions of the result (tenths of a per cent).
        const QRect r(out.image.width() * crop.x() / 1000, out.image.height() * crop.y() / 1000,
                      out.image.width() * crop.width() / 1000,
                      out.image.height() * crop.height() / 1000);
        out.image = out.image.copy(r);
        out.map *= QTransform::fromTranslate(-r.x(), -r.y());
    }
    return out;
}

} // namespace

class TestFaceDetector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portraits_data();
    void portraits();
    void noFace_data();
    void noFace();
    void twoThreadsAtOnce();
    void missingOrBrokenCascades();
    void workingCopy_data();
    void workingCopy();

private:
    std::unique_ptr<FaceDetector> m_detector;
};

void TestFaceDetector::initTestCase()
{
    m_detector = std::make_unique<FaceDetector>();
    if (!m_detector->isReady()) {
        // The cascades come with opencv-data, which packages.txt installs.
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(m_detector->loadError()));
        QSKIP(qPrintable(m_detector->loadError()));
    }
}

void TestFaceDetector::portraits_data()
{
    QTest::addColumn<int>("portrait");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("crop"); // tenths of a per cent of the turned picture

    for (int i = 0; i < int(std::size(kPortraits)); ++i) {
        const QString name = QFileInfo(QString::fromLatin1(kPortraits[i].path)).baseName();
        auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(name + QStringLiteral(", ") + QLatin1String(what)));
        };
        row("as shipped") << i << 0.0 << 1.0 << QRect();
        row("turned 5 degrees left") << i << -5.0 << 1.0 << QRect();
        row("turned 4 degrees right") << i << 4.0 << 1.0 << QRect();
        row("scaled down") << i << 0.0 << 0.6 << QRect();
        row("scaled up") << i << 0.0 << 2.0 << QRect();
        row("cropped, face off to the right") << i << 0.0 << 1.0 << QRect(150, 0, 850, 1000);
        row("cropped, face near the left edge") << i << 0.0 << 1.0 << QRect(250, 0, 750, 700);
        row("turned, scaled and cropped") << i << 3.0 << 1.5 << QRect(0, 50, 800, 800);
    }
}

void TestFaceDetector::portraits()
{
    QFETCH(int, portrait);
    QFETCH(double, degrees);
    QFETCH(double, scale);
    QFETCH(QRect, crop);
    const Portrait &pt = kPortraits[portrait];
    const QImage original(QString::fromLatin1(pt.path));
    if (original.isNull())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (package %2)")
                             .arg(QString::fromLatin1(pt.path), QString::fromLatin1(pt.package))));

    const Turned t = apply(original.convertToFormat(QImage::Format_RGB32), degrees, scale, crop);
    const FaceFind f = m_detector->find(t.image);
    QVERIFY(f.found);
    QVERIFY(f.confidence > 0 && f.confidence <= 1);
    const QRectF photo(QPointF(0, 0), QSizeF(t.image.size()));
    QVERIFY(photo.intersects(f.face));
    // The detector's eyes are near the pupils (a fifth of their distance).
    const QPointF left = t.map.map(pt.leftPupil), right = t.map.map(pt.rightPupil);
    const double apart = QLineF(left, right).length();
    if (f.eyesFound) {
        QVERIFY2(QLineF(f.leftEye, left).length() < apart / 5, qPrintable(QTest::currentDataTag()));
        QVERIFY(QLineF(f.rightEye, right).length() < apart / 5);
        QVERIFY(qAbs(f.tiltDegrees - eyeLineTilt(left, right)) < 5);
    }
    QVERIFY(f.crownY < qMin(left.y(), right.y()) && f.chinY > qMax(left.y(), right.y()));

    // The overlay placed on it: the true eye line in the template's eye band,
    // the face box inside the frame, the frame inside the photo.
    const TemplateZones zones = passZones();
    const QRectF start(0, 0, 350, 450);
    const QRectF r = placeOverlay(t.image.size(), start, zones, f);
    QVERIFY(r != start);
    QVERIFY(photo.contains(r));
    const double eyeLine = ((left.y() + right.y()) / 2 - r.top()) / r.height();
    QVERIFY2(eyeLine >= zones.eyeTop && eyeLine <= zones.eyeBottom,
             qPrintable(QString::number(eyeLine)));
    QVERIFY2(r.contains(f.face.intersected(photo)), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                                   .arg(r.x())
                                                                   .arg(r.y())
                                                                   .arg(r.width())
                                                                   .arg(r.height())));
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
    // And the overlay stays where it was.
    const QRectF start(40, 30, 350, 450);
    QCOMPARE(placeOverlay(image.size(), start, passZones(), f), start);
}

void TestFaceDetector::twoThreadsAtOnce()
{
    // The batch works on two photos at a time with one detector.
    const QImage portrait(QString::fromLatin1(kPortraits[0].path));
    if (portrait.isNull())
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    const QImage photos[2] = {portrait.convertToFormat(QImage::Format_RGB32),
                              apply(portrait, 0, 1.5, QRect()).image};
    const FaceFind alone[2] = {m_detector->find(photos[0]), m_detector->find(photos[1])};
    FaceFind together[2][4];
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
            QCOMPARE(f.leftEye, alone[i].leftEye);
        }
    }
}

void TestFaceDetector::missingOrBrokenCascades()
{
    QTemporaryDir dir;
    const FaceDetector missing(dir.filePath(QStringLiteral("nirgends")));
    QVERIFY(!missing.isReady());
    QVERIFY(missing.loadError().contains(QStringLiteral("Gesichtserkennung")));
    QVERIFY(!missing.find(landscape()).found);

    for (const char *name : {"haarcascade_frontalface_alt2.xml", "haarcascade_eye.xml"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\n<opencv_storage><cascade>kaputt");
    }
    const FaceDetector broken(dir.path());
    QVERIFY(!broken.isReady());
    QVERIFY(broken.loadError().contains(QDir::toNativeSeparators(dir.path())));
    QVERIFY(!broken.find(landscape()).found);
}

void TestFaceDetector::workingCopy_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<double>("scale");
    QTest::newRow("small stays") << QSize(640, 480) << QSize(640, 480) << 1.0;
    QTest::newRow("24 megapixels") << QSize(6000, 4000) << QSize(1200, 800) << 5.0;
    QTest::newRow("just above") << QSize(1001, 1000) << QSize(500, 500) << 2.0;
    QTest::newRow("thin") << QSize(20000, 60) << QSize(10000, 30) << 2.0;
}

void TestFaceDetector::workingCopy()
{
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    QFETCH(double, scale);
    // Left half black, right half white; one red pixel block at the top left.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = size.width() / 2; x < size.width(); ++x)
            line[x] = qRgb(255, 255, 255);
    }
    double got = 0;
    const QImage work = faceWorkingCopy(img, FaceDetector::kWorkPixels, &got);
    QCOMPARE(work.format(), QImage::Format_Grayscale8);
    QCOMPARE(work.size(), expected);
    QCOMPARE(got, scale);
    QCOMPARE(work.pixelColor(0, 0).red(), 0);
    QCOMPARE(work.pixelColor(work.width() - 1, work.height() - 1).red(), 255);
    // Red alone: Rec. 601 luma 77/256 of full.
    QImage red(size, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QCOMPARE(qGray(faceWorkingCopy(red, FaceDetector::kWorkPixels, nullptr).pixel(0, 0)), 76);
}

PORTRIKA_TEST_MAIN(TestFaceDetector)
#include "tst_facedetector.moc"
