#include "face/facedetector.h"

#include "platform/readablefile.h"

#include "face/faceengine.h"
#include "platform/clientroutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The cascades: Lienhart's frontal face (the "alt2" variant finds fewer faces
// in hair and clothes than the default one) and Castrillón's eye cascade,
// both from OpenCV's data.
const QString kFaceCascade = QStringLiteral("haarcascade_frontalface_alt2.xml");
const QString kEyeCascade = QStringLiteral("haarcascade_eye.xml");
// Tried when that finds no pair: the eye cascade trained on faces with glasses.
const QString kGlassesCascade = QStringLiteral("haarcascade_eye_tree_eyeglasses.xml");
// The shipped cascades are 0.3 to 0.9 MB; anything far larger is not one.
constexpr qint64 kCascadeLimit = 16 * 1024 * 1024;

// Where the eyes and the head's ends lie relative to the frontal-face box,
// in box heights. The box of this cascade reaches from the forehead to about
// the chin. Measured on the portraits of our face tests (Grace Hopper from
// matplotlib's sample data, scikit-image's astronaut):
//   eye line       0.38 below the box top (used only when the eye cascade
//                  finds no pair; both portraits: 0.36 to 0.38)
//   chin           0.57 below the eye line (measured 0.55 to 0.58)
//   crown (hair)   0.80 above the eye line (0.91 with the astronaut's full
//                  hair; a flat hair line sits lower)
// A check against anthropometry: the pupils lie about half way between crown
// and chin (Farkas, Anthropometry of the Head and Face, 1994: vertex to pupil
// and pupil to chin both about 11 to 12 cm in adults), hair adds on top.
constexpr double kEyeLineInBox = 0.38;
constexpr double kChinBelowEyes = 0.57;
constexpr double kCrownAboveEyes = 0.80;
// Estimated eye centres across the box when the eye cascade finds none.
constexpr double kLeftEyeInBox = 0.30;
constexpr double kRightEyeInBox = 0.70;

// Only faces of a usable size for a passport photo: at least an eighth of the
// working copy's shorter side (in a portrait the face box takes a fifth to a
// half); smaller windows would cost most of the time.
constexpr int kMinFaceDivisor = 8;

// The module with OpenCV, loaded once on first use and kept until the end.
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

// Rec. 601 luma in 8-bit fixed point: 77 + 150 + 29 = 256.
inline uint32_t luma(QRgb p)
{
    return (77u * uint32_t(qRed(p)) + 150u * uint32_t(qGreen(p)) + 29u * uint32_t(qBlue(p))) >> 8;
}

} // namespace

QImage faceWorkingCopy(const QImage &photo, double targetPixels, double *scale)
{
    if (scale)
        *scale = 1;
    if (photo.isNull() || targetPixels < 1)
        return {};
    const QImage *src = &photo;
    QImage converted;
    const QImage::Format f = photo.format();
    const bool grey = f == QImage::Format_Grayscale8;
    if (!grey && f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
        f != QImage::Format_ARGB32_Premultiplied) {
        converted = photo.convertToFormat(QImage::Format_RGB32);
        src = &converted;
    }
    const double pixels = double(photo.width()) * double(photo.height());
    const int factor = std::max(1, int(std::ceil(std::sqrt(pixels / targetPixels))));
    const int w = std::max(1, src->width() / factor);
    const int h = std::max(1, src->height() / factor);
    const int fw = std::min(factor, src->width());
    const int fh = std::min(factor, src->height());
    QImage out(w, h, QImage::Format_Grayscale8);
    std::vector<uint32_t> sums(size_t(w), 0);
    const uint32_t area = uint32_t(fw) * uint32_t(fh);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < fh; ++r) {
            const uchar *line = src->constScanLine(y * fh + r);
            if (grey) {
                for (int x = 0; x < w; ++x) {
                    const uchar *p = line + size_t(x) * size_t(fw);
                    uint32_t s = 0;
                    for (int k = 0; k < fw; ++k)
                        s += p[k];
                    sums[size_t(x)] += s;
                }
            } else {
                const auto *px = reinterpret_cast<const QRgb *>(line);
                for (int x = 0; x < w; ++x) {
                    const QRgb *p = px + size_t(x) * size_t(fw);
                    uint32_t s = 0;
                    for (int k = 0; k < fw; ++k)
                        s += luma(p[k]);
                    sums[size_t(x)] += s;
                }
            }
        }
        uchar *o = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            o[x] = uchar((sums[size_t(x)] + area / 2) / area);
    }
    if (scale)
        *scale = factor;
    return out;
}

struct FaceDetector::Private
{
    QByteArray faceXml, eyeXml, glassesXml;
    CreateFaceEngine create = nullptr;
    QString error;
    QMutex mutex;
    std::vector<std::unique_ptr<FaceEngine>> idle; // guarded by mutex

    std::unique_ptr<FaceEngine> make() const
    {
        return std::unique_ptr<FaceEngine>(create ? create(faceXml, eyeXml, glassesXml) : nullptr);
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
        return make(); // a second thread gets cascades of its own
    }

    void giveBack(std::unique_ptr<FaceEngine> c)
    {
        if (!c)
            return;
        QMutexLocker lock(&mutex);
        idle.push_back(std::move(c));
    }
};

FaceDetector::FaceDetector(const QString &cascadeDir) : d(std::make_unique<Private>())
{
    auto load = [&](const QString &name, QByteArray &bytes) {
        const QString path = QDir(cascadeDir).filePath(name);
        QFile file(path);
        const ReadableFile::Status st = ReadableFile::open(file);
        if (st != ReadableFile::Status::Ok) {
            d->error = ReadableFile::message(st, path);
            return false;
        }
        bytes = ReadableFile::readAtMost(file, kCascadeLimit);
        if (bytes.size() > kCascadeLimit || bytes.isEmpty()) {
            d->error = QStringLiteral("Die Gesichtserkennung kann die Datei \"%1\" nicht lesen.")
                           .arg(QDir::toNativeSeparators(path));
            return false;
        }
        return true;
    };
    if (!load(kFaceCascade, d->faceXml) || !load(kEyeCascade, d->eyeXml) ||
        !load(kGlassesCascade, d->glassesXml)) {
        d->error = QStringLiteral("Die Gesichtserkennung ist nicht verfügbar: %1 Die Schablone "
                                  "wird weiter von Hand ausgerichtet.")
                       .arg(d->error);
        return;
    }
    const FaceModule &module = faceModule();
    if (!module.create) {
        d->error = QStringLiteral("Die Gesichtserkennung ist nicht verfügbar: %1 Die Schablone "
                                  "wird weiter von Hand ausgerichtet.")
                       .arg(module.error);
        return;
    }
    d->create = module.create;
    auto first = d->make();
    if (!first) {
        d->error = QStringLiteral("Die Gesichtserkennung ist nicht verfügbar: Die Daten in "
                                  "\"%1\" sind beschädigt. Die Schablone wird weiter von Hand "
                                  "ausgerichtet.")
                       .arg(QDir::toNativeSeparators(cascadeDir));
        d->faceXml.clear();
        d->eyeXml.clear();
        d->glassesXml.clear();
        return;
    }
    d->giveBack(std::move(first));
}

FaceDetector::~FaceDetector() = default;

QString FaceDetector::defaultCascadeDir()
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + "/haarcascades";
        if (QFileInfo(beside).isDir())
            return beside;
    }
    return QStringLiteral("/usr/share/opencv4/haarcascades");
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

bool FaceDetector::isReady() const { return d->error.isEmpty(); }

QString FaceDetector::loadError() const { return d->error; }

FaceFind FaceDetector::find(const QImage &photo) const
{
    FaceFind result;
    if (!isReady() || photo.isNull())
        return result;
    double scale = 1;
    const QImage work = faceWorkingCopy(photo, kWorkPixels, &scale);
    if (work.isNull())
        return result;

    std::unique_ptr<FaceEngine> c = d->borrow();
    if (!c)
        return result;
    const int minSide = std::max(20, std::min(work.width(), work.height()) / kMinFaceDivisor);
    const std::vector<FaceEngine::Face> faces = c->faces(work, minSide);
    if (faces.empty()) {
        d->giveBack(std::move(c));
        return result;
    }
    // A passport photo shows one person: the largest face is theirs.
    size_t best = 0;
    auto area = [](const QRect &r) { return qint64(r.width()) * r.height(); };
    for (size_t i = 1; i < faces.size(); ++i) {
        if (area(faces[i].box) > area(faces[best].box))
            best = i;
    }
    const QRect f = faces[best].box;
    const int n = faces[best].neighbours;

    // Eyes in the upper half of the face, one in each half of the box.
    const QRect band =
        QRect(f.x(), f.y() + f.height() / 5, f.width(), f.height() * 7 / 20) & work.rect();
    const int minEye = std::max(6, f.width() / 10);
    const int maxEye = std::max(minEye + 1, f.width() * 2 / 5);
    // Per half of the face the candidate nearest to where an eye is expected.
    const double expectY = f.y() + f.height() * kEyeLineInBox - band.y();
    std::vector<QRect> eyes;
    auto pick = [&](double expectX, bool leftHalf) -> std::optional<QPointF> {
        std::optional<QPointF> got;
        double bestDist = 0;
        for (const QRect &e : eyes) {
            const double cx = band.x() + e.x() + e.width() / 2.0;
            const double cy = e.y() + e.height() / 2.0;
            if ((cx < f.x() + f.width() / 2.0) != leftHalf)
                continue;
            const double dist = std::hypot(cx - expectX, cy - expectY);
            if (!got || dist < bestDist) {
                got = QPointF(cx, band.y() + cy);
                bestDist = dist;
            }
        }
        return got;
    };
    // Contrast spread over the face alone (the engine equalises the band on
    // its own): glasses and shadows around the eyes keep their detail.
    std::optional<QPointF> le, re;
    for (const bool glasses : {false, true}) {
        eyes = c->eyes(work, band, glasses, minEye, maxEye);
        le = pick(f.x() + f.width() * kLeftEyeInBox, true);
        re = pick(f.x() + f.width() * kRightEyeInBox, false);
        if (le && re)
            break;
    }
    d->giveBack(std::move(c));

    QPointF leftEye(f.x() + f.width() * kLeftEyeInBox, f.y() + f.height() * kEyeLineInBox);
    QPointF rightEye(f.x() + f.width() * kRightEyeInBox, f.y() + f.height() * kEyeLineInBox);
    result.eyesFound = le && re;
    if (result.eyesFound) {
        leftEye = *le;
        rightEye = *re;
    }
    // Working copy to photo pixels: pixel centres map onto block centres.
    auto toPhoto = [scale](QPointF p) { return p * scale; };
    result.found = true;
    result.face = QRectF(f.x() * scale, f.y() * scale, f.width() * scale, f.height() * scale);
    result.leftEye = toPhoto(leftEye);
    result.rightEye = toPhoto(rightEye);
    result.tiltDegrees = result.eyesFound ? eyeLineTilt(result.leftEye, result.rightEye) : 0;
    const double eyeY = (result.leftEye.y() + result.rightEye.y()) / 2;
    const double boxH = result.face.height();
    result.chinY = eyeY + kChinBelowEyes * boxH;
    result.crownY = eyeY - kCrownAboveEyes * boxH;
    // Confidence: half from how many neighbouring windows agreed (a dozen
    // or more is a clear face for this cascade), half from both eyes.
    result.confidence = 0.5 * std::min(1.0, n / 12.0) + (result.eyesFound ? 0.5 : 0.0);
    return result;
}
