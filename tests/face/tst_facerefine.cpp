// The chin and the eye centres taken from the picture rather than from the
// landmarks alone, on drawn faces whose edges and irises lie where the
// drawing put them: found where they are, and the landmarks kept where the
// picture shows nothing clear or only something that is no chin or iris.
#include "face/facegeometry.h"
#include "face/facerefine.h"
#include "testenv.h"

#include <QApplication>
#include <QPainter>

namespace {

// A face's landmarks as far as the refinement reads them: the eyes' six
// points each (corners 40 px apart, means at (100, 100) and (200, 100)) and
// the jaw from point 5 to 11 with the chin's lowest point at (150, 295).
QList<QPointF> landmarks()
{
    QList<QPointF> p(FaceGeometry::kPoints, QPointF(150, 200));
    const QPointF jaw[] = {{90, 250},  {110, 275}, {130, 290}, {150, 295},
                           {170, 290}, {190, 275}, {210, 250}};
    for (int i = 0; i < 7; ++i)
        p[5 + i] = jaw[i];
    for (const auto &[first, cx] :
         {std::pair(FaceGeometry::kLeftEye, 100.0), std::pair(FaceGeometry::kRightEye, 200.0)}) {
        const QPointF eye[] = {{cx - 20, 100}, {cx - 10, 94},  {cx + 10, 94},
                               {cx + 20, 100}, {cx + 10, 106}, {cx - 10, 106}};
        for (int i = 0; i < 6; ++i)
            p[first + i] = eye[i];
    }
    return p;
}

// Skin of luma 180; pixel (x, y) covers [x - 0.5, x + 0.5) around its centre.
QImage skin()
{
    QImage img(300, 400, QImage::Format_Grayscale8);
    img.fill(180);
    return img;
}

// The jaw's outline of landmarks() at x (linear between its points).
double jaw(double x)
{
    const QList<QPointF> p = landmarks();
    for (int i = 5; i < 11; ++i) {
        if (x >= p[i].x() && x <= p[i + 1].x())
            return p[i].y() +
                   (p[i + 1].y() - p[i].y()) * (x - p[i].x()) / (p[i + 1].x() - p[i].x());
    }
    return 0;
}

// Rows from `from` to `to` below the jaw's outline (pixel centres) in luma.
void paintUnderJaw(QImage &img, double from, double to, int luma)
{
    for (int x = 0; x < img.width(); ++x) {
        const double outline = jaw(x);
        if (outline == 0)
            continue;
        for (int y = 0; y < img.height(); ++y) {
            if (y >= outline + from && y < outline + to)
                img.scanLine(y)[x] = uchar(luma);
        }
    }
}

} // namespace

class TestFaceRefine : public QObject
{
    Q_OBJECT
private slots:
    void chin_data();
    void chin();
    void eyes_data();
    void eyes();
};

void TestFaceRefine::chin_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<double>("expected"); // pixel centres, as the landmarks

    // The lit chin ends 8 px above the landmarks' outline (4 % of the 195 px
    // from eyes to chin), the shadow below it reaches 15 px down the neck.
    QImage shadow = skin();
    paintUnderJaw(shadow, -8, 7, 60);
    QTest::newRow("shadow under the chin") << shadow << 295.0 - 8.5;
    // The outline drawn 4 px too high on the lit chin.
    QImage low = skin();
    paintUnderJaw(low, 4, 20, 60);
    QTest::newRow("shadow below the outline") << low << 295.0 + 3.5;
    // Neck as light as the chin: nothing to go by.
    QTest::newRow("no shadow") << skin() << 295.0;
    // A dark collar 20 px (10 %) below the chin is no chin.
    QImage collar = skin();
    paintUnderJaw(collar, 20, 60, 20);
    QTest::newRow("collar further down") << collar << 295.0;
    // Darker above, lighter below (a beard over a lit neck): no shadow edge.
    QImage beard = skin();
    paintUnderJaw(beard, -30, -3, 70);
    QTest::newRow("beard above the outline") << beard << 295.0;
}

void TestFaceRefine::chin()
{
    QFETCH(QImage, picture);
    QFETCH(double, expected);
    QVERIFY2(std::abs(FaceRefine::chinY(picture, landmarks()) - expected) <= 0.75,
             qPrintable(QString::number(FaceRefine::chinY(picture, landmarks()))));
}

void TestFaceRefine::eyes_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QPointF>("left");
    QTest::addColumn<QPointF>("right");

    // Irises of radius 8 (a fifth of the corners' 40 px), 5 px above the
    // points' means, and 3 px beside them.
    auto irises = [](const QImage &base, int luma) {
        QImage img = base;
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(luma, luma, luma));
        // QPainter's pixel centres lie at half coordinates.
        p.drawEllipse(QPointF(103.5, 95.5), 8, 8);
        p.drawEllipse(QPointF(197.5, 95.5), 8, 8);
        return img;
    };
    const QPointF leftIris(103, 95), rightIris(197, 95);
    QTest::newRow("dark irises") << irises(skin(), 40) << leftIris << rightIris;
    QTest::newRow("light irises") << irises(skin(), 130) << leftIris << rightIris;
    // A spectacle frame above the eyes, darker than the irises.
    QImage glasses = irises(skin(), 60);
    {
        QPainter p(&glasses);
        p.fillRect(QRectF(60, 78, 180, 5), QColor(15, 15, 15));
    }
    QTest::newRow("under a spectacle frame") << glasses << leftIris << rightIris;
    // No iris to see (closed lids): the means stay.
    QTest::newRow("nothing dark") << skin() << QPointF(100, 100) << QPointF(200, 100);
    // Only the brows, ending 12 px above the means: the darkest disc lies at
    // the searched stretch's edge, the means stay.
    QImage brows = skin();
    {
        QPainter p(&brows);
        p.fillRect(QRectF(75, 80, 150, 8), QColor(40, 40, 40));
    }
    QTest::newRow("only brows") << brows << QPointF(100, 100) << QPointF(200, 100);
}

void TestFaceRefine::eyes()
{
    QFETCH(QImage, picture);
    QFETCH(QPointF, left);
    QFETCH(QPointF, right);
    const QPointF l = FaceRefine::eyeCentre(picture, landmarks(), FaceGeometry::kLeftEye);
    const QPointF r = FaceRefine::eyeCentre(picture, landmarks(), FaceGeometry::kRightEye);
    QVERIFY2(QLineF(l, left).length() <= 0.5,
             qPrintable(QStringLiteral("%1, %2").arg(l.x()).arg(l.y())));
    QVERIFY2(QLineF(r, right).length() <= 0.5,
             qPrintable(QStringLiteral("%1, %2").arg(r.x()).arg(r.y())));
}

PORTRIKA_TEST_MAIN(TestFaceRefine)
#include "tst_facerefine.moc"
