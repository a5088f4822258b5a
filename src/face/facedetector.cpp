#include "face/facedetector.h"

#include "face/boxreduce.h"
#include "face/crown.h"
#include "face/faceengine.h"
#include "face/facegeometry.h"
#include "face/facerefine.h"
#include "face/reduceddecode.h"
#include "platform/clientroutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A second face counts as a person of its own from 70 % of the width of the
// largest (a child held up beside a parent's face); smaller ones are faces on
// a poster or a picture behind the person.
constexpr double kComparableFace = 0.7;
// A detection scoring under a quarter of the clearest one's score barely
// passed the detector's threshold (dlib's scores: about 0 at the threshold,
// 1 to 3 for a clear face): a round badge on a jacket, a face on a poster.
// Beside a clear face it is neither the face nor a second person.
constexpr double kWeakFace = 0.25;

// The module with dlib, loaded once on first use and kept until the end.
struct FaceModule
{
    CreateFaceEngine create = nullptr;
    QString error; // German, when it cannot be loaded
};

const FaceModule &faceModule()
{
    static const FaceModule module = [] {
        FaceModule m;
        const QString path = FaceDetector::modulePath();
        QLibrary library(path);
        m.create = reinterpret_cast<CreateFaceEngine>(library.resolve(kCreateFaceEngineSymbol));
        if (!m.create)
            m.error = QStringLiteral("Das Modul \"%1\" fehlt oder passt nicht zu diesem Programm.")
                          .arg(QDir::toNativeSeparators(path));
        return m;
    }();
    return module;
}

// The landmarks as the mean of the predictor's answers for the box and for
// the box moved and scaled by kJitter of its size: the predictor's answer
// hops by a pixel or two with the box, the mean much less.
constexpr double kJitter = 0.03;

QList<QPointF> steadyLandmarks(FaceEngine &engine, const QImage &grey, const QRectF &box)
{
    const double j = kJitter * box.width();
    const QRectF boxes[] = {box,
                            box.translated(j, 0),
                            box.translated(-j, 0),
                            box.translated(0, j),
                            box.translated(0, -j),
                            box.adjusted(-j, -j, j, j),
                            box.adjusted(j, j, -j, -j)};
    QList<QPointF> sum;
    int n = 0;
    for (const QRectF &b : boxes) {
        const std::vector<QPointF> pts = engine.landmarks(grey, b);
        if (pts.size() != size_t(FaceGeometry::kPoints))
            continue;
        if (sum.isEmpty())
            sum.resize(FaceGeometry::kPoints);
        for (int i = 0; i < FaceGeometry::kPoints; ++i)
            sum[i] += pts[size_t(i)];
        ++n;
    }
    for (QPointF &p : sum)
        p /= n;
    return sum;
}

QString unavailable(const QString &why)
{
    return QStringLiteral("Die Gesichtserkennung ist nicht verfügbar: %1 Die Schablone wird "
                          "weiter von Hand ausgerichtet.")
        .arg(why);
}

} // namespace

int faceWorkFactor(QSize photoSize)
{
    const int shorter = std::min(photoSize.width(), photoSize.height());
    return std::max(1, shorter / FaceDetector::kWorkSide);
}

struct FaceDetector::Private
{
    QString modelFile;
    CreateFaceEngine create = nullptr;
    QString moduleError;
    QMutex mutex;
    std::vector<std::unique_ptr<FaceEngine>> idle; // guarded by mutex
    // The model's state, known once the first engine has waited for it.
    bool stateKnown = false; // guarded by mutex
    QString error;           // guarded by mutex

    std::unique_ptr<FaceEngine> make() const
    {
        return std::unique_ptr<FaceEngine>(create ? create(modelFile) : nullptr);
    }

    std::unique_ptr<FaceEngine> borrow()
    {
        {
            QMutexLocker lock(&mutex);
            if (!idle.empty()) {
                auto c = std::move(idle.back());
                idle.pop_back();
                return c;
            }
        }
        return make(); // a second thread gets an engine of its own
    }

    void giveBack(std::unique_ptr<FaceEngine> c)
    {
        if (!c)
            return;
        QMutexLocker lock(&mutex);
        idle.push_back(std::move(c));
    }

    // Empty when the model is ready, else why not (German). Waits for it.
    QString waitForModel()
    {
        {
            QMutexLocker lock(&mutex);
            if (stateKnown)
                return error;
        }
        if (!create)
            return moduleError;
        std::unique_ptr<FaceEngine> engine = borrow();
        QString why;
        if (!engine) {
            why = unavailable(QStringLiteral("Das Modul kann nicht arbeiten."));
        } else {
            switch (engine->waitForModel()) {
            case FaceEngine::ModelState::Ready:
                break;
            case FaceEngine::ModelState::Missing:
                why = unavailable(QStringLiteral("Die Datei \"%1\" fehlt.")
                                      .arg(QDir::toNativeSeparators(modelFile)));
                break;
            case FaceEngine::ModelState::Damaged:
                why = unavailable(QStringLiteral("Die Datei \"%1\" ist beschädigt.")
                                      .arg(QDir::toNativeSeparators(modelFile)));
                break;
            }
        }
        giveBack(std::move(engine));
        QMutexLocker lock(&mutex);
        stateKnown = true;
        error = why;
        return why;
    }
};

FaceDetector::FaceDetector(const QString &modelDir) : d(std::make_unique<Private>())
{
    d->modelFile = QDir(modelDir).filePath(QString::fromLatin1(kModelFile));
    const FaceModule &module = faceModule();
    if (!module.create) {
        d->moduleError = unavailable(module.error);
        return;
    }
    d->create = module.create;
    // The first engine starts reading the model on a thread of its own.
    d->giveBack(d->make());
}

FaceDetector::~FaceDetector() = default;

QString FaceDetector::defaultModelDir()
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + "/dlib";
        if (QFileInfo::exists(beside + QLatin1Char('/') + QString::fromLatin1(kModelFile)))
            return beside;
    }
    return QStringLiteral("/usr/share/dlib");
}

QString FaceDetector::modulePath()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("portrika-face.dll");
#else
    const QString name = QStringLiteral("portrika-face.so");
#endif
    return ClientRoutines::ShippedFile("PORTRIKA_FACE_MODULE", name);
}

bool FaceDetector::isReady() const { return d->waitForModel().isEmpty(); }

QString FaceDetector::loadError() const { return d->waitForModel(); }

FaceFind FaceDetector::find(const QImage &photo) const
{
    if (photo.isNull() || !isReady())
        return {};
    const int factor = faceWorkFactor(photo.size());
    return findOnWorkCopy(boxReduce(photo, factor), factor, photo.size());
}

namespace {

// The picture as stored turned upright by its EXIF orientation, as the
// photo reader turns it (imagereader.cpp).
QImage upright(const QImage &stored, int orientation)
{
    const QTransform clockwise = QTransform().rotate(90);
    const QTransform anticlockwise = QTransform().rotate(-90);
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.transformed(clockwise).mirrored(true, false);
    case 6:
        return stored.transformed(clockwise);
    case 7:
        return stored.transformed(clockwise).mirrored(false, true);
    case 8:
        return stored.transformed(anticlockwise);
    default:
        return stored;
    }
}

} // namespace

FaceFind FaceDetector::findInJpeg(const QByteArray &jpeg, int orientation) const
{
    if (!isReady())
        return {};
    const ReducedJpeg r = decodeReducedJpeg(jpeg, kWorkSide);
    if (r.image.isNull())
        return {};
    const QImage turned = upright(r.image, orientation);
    const QSize photoSize = orientation >= 5 ? r.fullSize.transposed() : r.fullSize;
    const int factor = faceWorkFactor(turned.size());
    return findOnWorkCopy(boxReduce(turned, factor), double(factor) * r.denominator, photoSize);
}

FaceFind FaceDetector::findOnWorkCopy(const QImage &rgb, double scale, QSize photoSize) const
{
    FaceFind result;
    const QImage grey = lumaOf(rgb);
    if (grey.isNull())
        return result;
    std::unique_ptr<FaceEngine> engine = d->borrow();
    if (!engine)
        return result;
    std::vector<FaceEngine::Face> faces = engine->faces(grey);
    // Largest first; each with its landmarks, the implausible ones dropped
    // (a pattern in the backdrop that the detector took for a face).
    std::sort(faces.begin(), faces.end(), [](const auto &a, const auto &b) {
        return a.box.width() * a.box.height() > b.box.width() * b.box.height();
    });
    double clearest = 0;
    for (const FaceEngine::Face &f : faces)
        clearest = std::max(clearest, f.score);
    QList<QPointF> best;
    FaceEngine::Face bestFace{};
    int comparable = 0;
    for (const FaceEngine::Face &f : faces) {
        if (!best.isEmpty() && f.box.width() < kComparableFace * bestFace.box.width())
            break;
        if (f.score < kWeakFace * clearest)
            continue;
        const QList<QPointF> points = steadyLandmarks(*engine, grey, f.box);
        if (!FaceGeometry::plausible(points))
            continue;
        ++comparable;
        if (best.isEmpty()) {
            best = points;
            bestFace = f;
        }
    }
    d->giveBack(std::move(engine));
    if (best.isEmpty())
        return result;

    const CrownFind crown = findCrown(rgb, best);
    // Working copy to photo pixels: landmark i (a pixel's centre) covers
    // photo pixels [i * scale, (i + 1) * scale).
    auto toPhoto = [scale](QPointF p) { return (p + QPointF(0.5, 0.5)) * scale; };
    result.found = true;
    result.face = QRectF(bestFace.box.x() * scale, bestFace.box.y() * scale,
                         (bestFace.box.width() + 1) * scale, (bestFace.box.height() + 1) * scale);
    for (const QPointF &p : best)
        result.landmarks.append(toPhoto(p));
    result.eyesFound = true;
    // Eyes and chin as the picture shows them (facerefine.h).
    result.leftEye = toPhoto(FaceRefine::eyeCentre(grey, best, FaceGeometry::kLeftEye));
    result.rightEye = toPhoto(FaceRefine::eyeCentre(grey, best, FaceGeometry::kRightEye));
    result.tiltDegrees = eyeLineTilt(result.leftEye, result.rightEye);
    result.chinY = toPhoto(QPointF(0, FaceRefine::chinY(grey, best))).y();
    result.crownY = crown.y * scale;
    result.crownMeasured = crown.measured;
    result.faceCount = comparable;
    // dlib's scores: about 0 at its threshold, 1 to 3 for a clear face.
    result.confidence = std::clamp(0.5 + bestFace.score / 4, 0.05, 1.0);

    // A jaw line past the side or bottom edge, or a head up to the top edge.
    const QRectF photo(QPointF(0, 0), QSizeF(photoSize));
    bool outside = crown.cut || result.chinY > photo.bottom();
    for (int i = 0; i <= 16; ++i)
        outside = outside || !photo.contains(result.landmarks.at(i));
    result.cutByEdge = outside;
    if (comparable > 1)
        result.problem =
            QStringLiteral("Auf dem Foto sind %1 Gesichter zu sehen – die Schablone "
                           "bleibt, wo sie ist.")
                .arg(comparable == 2 ? QStringLiteral("zwei") : QString::number(comparable));
    else if (result.cutByEdge)
        result.problem = QStringLiteral("Der Kopf reicht über den Bildrand hinaus – die "
                                        "Schablone bleibt, wo sie ist.");
    return result;
}
