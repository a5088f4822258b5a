// The passport-photo checks on a real portrait: the portrait as it is, and
// made to fail each check by an image operation (blur, gain, a gradient, a
// shadow painted behind the head) or by moving its landmarks (closed eyes,
// open mouth, a turned or tilted head). Every expected verdict follows from
// the construction.
#include "adultzones.h"
#include "face/compliance.h"
#include "face/facedetector.h"
#include "face/facegeometry.h"
#include "testenv.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

using Compliance::Verdict;

namespace {

const QString kGrace =
    QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");

// Grace Hopper's portrait (512 x 600) with kPad rows of backdrop above it:
// marked by hand (see tst_facedetector), the crown at row 24 and the chin
// at row 327 of the original, the eyes at about row 189 between x 223 and
// 306. Her head lies within x 150..372 above the shoulders (row 335), her
// cap's top within an ellipse around (265, 80) reaching up to row 24.
constexpr int kPad = 60;
const QRect kHead(140, kPad + 80, 250, 255);
const QRectF kCap(170, kPad + 24, 190, 112);

// A 35 x 45 mm frame with the crown 3.6 mm below its top and the chin at
// 37.6 mm (303 px of head in 401 px: 34.0 mm), the eyes' middle on its
// centre line.
const QRectF kFrame(108, 52, 312, 401);
constexpr double kFrameMm = 45;

enum class Op { None, Blur, Bright, Dark, SideLit, Shadow };
enum class Edit { None, CloseEyes, OpenMouth, TurnHead, LiftChin, Roll };

// The portrait on a plain backdrop: her head and body pasted onto it, the
// flag and sky beside her head gone. Shadow darkens the backdrop right of
// her head (in the picture) to 60 %, from her brows to below her chin.
QImage portrait(const QImage &grace, QColor backdrop, Op op)
{
    QImage out(grace.width(), grace.height() + kPad, QImage::Format_RGB32);
    out.fill(backdrop);
    QPainter p(&out);
    if (op == Op::Shadow)
        p.fillRect(QRect(395, kPad + 150, 117, 250), backdrop.darker(167));
    QPainterPath keep;
    keep.addRect(kHead);
    keep.addEllipse(kCap);
    keep.addRect(QRect(0, kHead.bottom() + 1, out.width(), out.height()));
    p.setClipPath(keep);
    p.drawImage(0, kPad, grace);
    p.end();

    auto gain = [&out](auto factorAt) {
        for (int y = 0; y < out.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const double f = factorAt(x);
                line[x] = qRgb(qBound(0, int(qRed(line[x]) * f), 255),
                               qBound(0, int(qGreen(line[x]) * f), 255),
                               qBound(0, int(qBlue(line[x]) * f), 255));
            }
        }
    };
    switch (op) {
    case Op::None:
    case Op::Shadow:
        break;
    case Op::Blur: // to a sixth and back: the face some 30 px wide, then enlarged
        out = out.scaled(out.size() / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB32);
        break;
    case Op::Bright: // skin of luma 115 and more clips
        gain([](int) { return 2.2; });
        break;
    case Op::Dark: // skin of 165 to some 50
        gain([](int) { return 0.3; });
        break;
    case Op::SideLit: // full light at x 170, falling to 30 % at x 360 (the face's width)
        gain([](int x) { return 1.0 - 0.7 * std::clamp((x - 170) / 190.0, 0.0, 1.0); });
        break;
    }
    return out;
}

// The landmarks moved; the eye centres follow.
FaceFind edited(FaceFind f, Edit edit)
{
    QList<QPointF> &p = f.landmarks;
    const double eyes = QLineF(FaceGeometry::eyeCentre(p, FaceGeometry::kLeftEye),
                               FaceGeometry::eyeCentre(p, FaceGeometry::kRightEye))
                            .length();
    switch (edit) {
    case Edit::None:
        break;
    case Edit::CloseEyes: // upper lids onto the lower ones: both eyes' heights 0
        for (const int first : {36, 42}) {
            p[first + 1] = p[first + 5];
            p[first + 2] = p[first + 4];
        }
        break;
    case Edit::OpenMouth: // the lower lip down by 40 % of the eye distance
        for (int i : {55, 56, 57, 58, 59, 65, 66, 67})
            p[i] += QPointF(0, 0.4 * eyes);
        break;
    case Edit::TurnHead: // the nose, standing out of the face, a third of the eye distance right
        for (int i = 27; i <= 35; ++i)
            p[i] += QPointF(eyes / 3, 0);
        break;
    case Edit::LiftChin: // the nose's tip and base a quarter of the eye distance up
        for (int i = 30; i <= 35; ++i)
            p[i] -= QPointF(0, eyes / 4);
        break;
    case Edit::Roll: { // the whole face turned by 10 degrees about its nose
        QTransform t;
        t.translate(p.at(30).x(), p.at(30).y());
        t.rotate(10);
        t.translate(-p.at(30).x(), -p.at(30).y());
        for (QPointF &q : p)
            q = t.map(q);
        break;
    }
    }
    f.leftEye = FaceGeometry::eyeCentre(p, FaceGeometry::kLeftEye);
    f.rightEye = FaceGeometry::eyeCentre(p, FaceGeometry::kRightEye);
    f.tiltDegrees = eyeLineTilt(f.leftEye, f.rightEye);
    return f;
}

} // namespace

class TestFaceChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void checks_data();
    void checks();

private:
    QImage m_grace;
    FaceFind m_face; // found once on the portrait on a grey backdrop
};

void TestFaceChecks::initTestCase()
{
    m_grace = QImage(kGrace).convertToFormat(QImage::Format_RGB32);
    if (m_grace.isNull())
        QSKIP("grace_hopper.jpg is not installed (package python3-matplotlib-data)");
    // The model (100 MB) is read once for the whole program.
    const FaceDetector detector;
    if (!detector.isReady())
        QSKIP(qPrintable(detector.loadError() +
                         QStringLiteral(" (package libdlib-data not installed?)")));
    m_face = detector.find(portrait(m_grace, QColor(200, 200, 200), Op::None));
    QVERIFY(m_face.found);
    QCOMPARE(m_face.landmarks.size(), FaceGeometry::kPoints);
    // The hand-marked eyes, as a guard that the constructions below move
    // the right points.
    QVERIFY(QLineF(m_face.leftEye, QPointF(223, 190 + kPad)).length() < 8);
    QVERIFY(QLineF(m_face.rightEye, QPointF(306, 187 + kPad)).length() < 8);
}

void TestFaceChecks::checks_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QColor>("backdrop");
    QTest::addColumn<QString>("rule"); // the template's background words
    QTest::addColumn<int>("headMin");  // the template's head height, 1/10 mm
    QTest::addColumn<int>("headMax");
    QTest::addColumn<QString>("expect"); // "Check=P|W|F; ..." by the rows' names

    const QColor grey(200, 200, 200), white(248, 248, 248), blue(150, 190, 235);
    auto row = [](const char *name, Op op, Edit edit, QColor backdrop, const QString &rule,
                  int headMin, int headMax, const QString &expect) {
        QTest::newRow(name) << int(op) << int(edit) << backdrop << rule << headMin << headMax
                            << expect;
    };
    // As photographed: frontal, eyes open, mouth closed, sharp, well and
    // evenly lit; 34 mm of head in the office's 32 to 36 mm.
    row("real portrait", Op::None, Edit::None, grey, QString(), 320, 360,
        QStringLiteral("Kopfhöhe=P; Mittig=P; Kopfdrehung=P; Kopfhaltung=P; Augen offen=P; "
                       "Mund geschlossen=P; Schärfe=P; Belichtung=P; "
                       "Ausleuchtung=P; Hintergrund einfarbig=P; "
                       "Hintergrund hell=P; Schatten=P"));
    row("head smaller than the office's range", Op::None, Edit::None, grey, QString(), 360, 380,
        QStringLiteral("Kopfhöhe=F"));
    row("closed eyes", Op::None, Edit::CloseEyes, grey, QString(), 0, 0,
        QStringLiteral("Augen offen=F; Mund geschlossen=P"));
    row("open mouth", Op::None, Edit::OpenMouth, grey, QString(), 0, 0,
        QStringLiteral("Mund geschlossen=F; Augen offen=P"));
    row("head turned", Op::None, Edit::TurnHead, grey, QString(), 0, 0,
        QStringLiteral("Kopfdrehung=F"));
    row("chin lifted", Op::None, Edit::LiftChin, grey, QString(), 0, 0,
        QStringLiteral("Kopfhaltung=F"));
    row("head tilted", Op::None, Edit::Roll, grey, QString(), 0, 0,
        QStringLiteral("Neigung=F; Augen offen=P; Mund geschlossen=P"));
    row("blurred", Op::Blur, Edit::None, grey, QString(), 0, 0, QStringLiteral("Schärfe=F"));
    row("overexposed", Op::Bright, Edit::None, grey, QString(), 0, 0,
        QStringLiteral("Belichtung=F; Schärfe=P"));
    row("underexposed", Op::Dark, Edit::None, grey, QString(), 0, 0,
        QStringLiteral("Belichtung=F; Schärfe=P"));
    row("side-lit", Op::SideLit, Edit::None, grey, QString(), 0, 0,
        QStringLiteral("Ausleuchtung=F"));
    row("shadow behind the head", Op::Shadow, Edit::None, grey, QString(), 0, 0,
        QStringLiteral("Schatten=F; Ausleuchtung=P"));
    row("grey backdrop where white is asked", Op::None, Edit::None, grey, QStringLiteral("white"),
        0, 0, QStringLiteral("Hintergrund hell=F"));
    row("grey backdrop where light grey is asked", Op::None, Edit::None, grey,
        QStringLiteral("white lightgrey"), 0, 0, QStringLiteral("Hintergrund hell=P"));
    row("white backdrop where white is asked", Op::None, Edit::None, white, QStringLiteral("white"),
        0, 0, QStringLiteral("Hintergrund hell=P; Schatten=P"));
    row("light blue backdrop where white is asked", Op::None, Edit::None, blue,
        QStringLiteral("white offwhite"), 0, 0, QStringLiteral("Hintergrund hell=F"));
    row("light blue backdrop where light blue is asked", Op::None, Edit::None, blue,
        QStringLiteral("lightblue"), 0, 0, QStringLiteral("Hintergrund hell=P"));
}

void TestFaceChecks::checks()
{
    QFETCH(int, op);
    QFETCH(int, edit);
    QFETCH(QColor, backdrop);
    QFETCH(QString, rule);
    QFETCH(int, headMin);
    QFETCH(int, headMax);
    QFETCH(QString, expect);

    const QImage photo = portrait(m_grace, backdrop, Op(op));
    Compliance::Input in =
        Compliance::inputFor(photo, kFrame, adultZones(), edited(m_face, Edit(edit)), kFrameMm);
    in.background = rule.split(u' ', Qt::SkipEmptyParts);
    in.headMinTenths = headMin;
    in.headMaxTenths = headMax;
    const QList<Compliance::Check> checks = Compliance::evaluate(in);

    QString all;
    for (const Compliance::Check &c : checks)
        all += Compliance::reportLine(c) + u'\n';
    for (const QString &item : expect.split(QStringLiteral("; "))) {
        const QString name = item.section(u'=', 0, 0);
        const QChar letter = item.section(u'=', 1).at(0);
        const Verdict wanted = letter == u'P'   ? Verdict::Pass
                               : letter == u'W' ? Verdict::Warn
                                                : Verdict::Fail;
        const auto it = std::find_if(checks.begin(), checks.end(),
                                     [&](const Compliance::Check &c) { return c.name == name; });
        QVERIFY2(it != checks.end(), qPrintable(name));
        QVERIFY2(it->verdict == wanted, qPrintable(name + QStringLiteral(" wanted ") + letter +
                                                   QStringLiteral("\n") + all));
        // Whatever fails tells the user what to change.
        if (wanted == Verdict::Fail)
            QVERIFY2(it->text.contains(u'–'), qPrintable(it->text));
    }
}

PORTRIKA_TEST_MAIN(TestFaceChecks)
#include "tst_facechecks.moc"
