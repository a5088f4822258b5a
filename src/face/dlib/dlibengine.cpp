// The "portrika-face" module: dlib's HOG frontal-face detector and 68-point
// shape predictor behind FaceEngine.

#include "face/faceengine.h"

#include <QFile>
#include <QtGlobal>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The model Debian ships is 99.7 MB; a file ten times that is not one, and
// one under a megabyte cannot hold 68 points' regression trees.
constexpr qint64 kModelMin = 1LL << 20;
constexpr qint64 kModelMax = 1LL << 30;

struct Model
{
    FaceEngine::ModelState state = FaceEngine::ModelState::Missing;
    dlib::frontal_face_detector detector;
    dlib::shape_predictor predictor;
};

std::shared_ptr<const Model> read(const QString &file)
{
    auto m = std::make_shared<Model>();
    const qint64 size = QFile(file).size();
    if (!QFile::exists(file)) {
        m->state = FaceEngine::ModelState::Missing;
        return m;
    }
    m->state = FaceEngine::ModelState::Damaged;
    if (size < kModelMin || size > kModelMax)
        return m;
    try {
        std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
        if (!in)
            return m;
        dlib::deserialize(m->predictor, in);
        if (m->predictor.num_parts() != 68)
            return m;
        m->detector = dlib::get_frontal_face_detector();
        m->state = FaceEngine::ModelState::Ready;
    } catch (...) {
        // dlib::serialization_error, std::bad_alloc for absurd sizes in a
        // damaged file: the model is not usable either way.
        m->state = FaceEngine::ModelState::Damaged;
    }
    return m;
}

// The models of this process, each read once on a thread of its own. A
// program that ends while one is still being read waits for that read (the
// futures' destructors), so nothing runs on into the module's unloading.
std::shared_future<std::shared_ptr<const Model>> modelFor(const QString &file)
{
    static std::mutex lock;
    static std::map<QString, std::shared_future<std::shared_ptr<const Model>>> models;
    const std::lock_guard<std::mutex> guard(lock);
    auto it = models.find(file);
    if (it == models.end())
        it = models.emplace(file, std::async(std::launch::async, read, file).share()).first;
    return it->second;
}

dlib::array2d<unsigned char> toDlib(const QImage &grey)
{
    dlib::array2d<unsigned char> img(grey.height(), grey.width());
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(&img[y][0], grey.constScanLine(y), size_t(grey.width()));
    return img;
}

class DlibEngine final : public FaceEngine
{
public:
    explicit DlibEngine(const QString &file) : m_future(modelFor(file)) {}

    ModelState waitForModel() override
    {
        if (!m_model) {
            m_model = m_future.get();
            if (m_model->state == ModelState::Ready)
                m_detector = m_model->detector; // scratch state of its own
        }
        return m_model->state;
    }

    std::vector<Face> faces(const QImage &grey) override
    {
        std::vector<Face> out;
        if (waitForModel() != ModelState::Ready || grey.isNull() ||
            grey.format() != QImage::Format_Grayscale8)
            return out;
        try {
            const dlib::array2d<unsigned char> img = toDlib(grey);
            std::vector<dlib::rect_detection> found;
            m_detector(img, found, 0.0);
            for (const dlib::rect_detection &d : found) {
                const dlib::rectangle &r = d.rect;
                out.push_back({QRectF(r.left(), r.top(), r.width(), r.height()),
                               d.detection_confidence, int(d.weight_index)});
            }
        } catch (...) {
            out.clear();
        }
        return out;
    }

    std::vector<QPointF> landmarks(const QImage &grey, const QRectF &box) override
    {
        std::vector<QPointF> out;
        if (waitForModel() != ModelState::Ready || grey.isNull() ||
            grey.format() != QImage::Format_Grayscale8)
            return out;
        try {
            const dlib::array2d<unsigned char> img = toDlib(grey);
            const dlib::rectangle r(long(std::lround(box.left())), long(std::lround(box.top())),
                                    long(std::lround(box.right())) - 1,
                                    long(std::lround(box.bottom())) - 1);
            const dlib::full_object_detection shape = m_model->predictor(img, r);
            out.reserve(shape.num_parts());
            for (unsigned long i = 0; i < shape.num_parts(); ++i)
                out.emplace_back(double(shape.part(i).x()), double(shape.part(i).y()));
        } catch (...) {
            out.clear();
        }
        return out;
    }

private:
    std::shared_future<std::shared_ptr<const Model>> m_future;
    std::shared_ptr<const Model> m_model;
    dlib::frontal_face_detector m_detector;
};

} // namespace

extern "C" Q_DECL_EXPORT FaceEngine *portrikaCreateFaceEngine(const QString &modelFile)
{
    try {
        return new DlibEngine(modelFile);
    } catch (...) {
        return nullptr; // nothing may leave the module
    }
}

static_assert(std::is_same_v<decltype(&portrikaCreateFaceEngine), CreateFaceEngine>);
