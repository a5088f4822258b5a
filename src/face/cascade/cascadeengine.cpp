// The "portrika-face" module: OpenCV's cascade detector behind FaceEngine.

#include "face/faceengine.h"

#include <QtGlobal>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <memory>
#include <string>

namespace {

bool readCascade(cv::CascadeClassifier &c, const QByteArray &xml)
{
    try {
        cv::FileStorage fs(std::string(xml.constData(), size_t(xml.size())),
                           cv::FileStorage::READ | cv::FileStorage::MEMORY);
        if (!fs.isOpened())
            return false;
        return c.read(fs.getFirstTopLevelNode()) && !c.empty();
    } catch (const cv::Exception &) {
        return false;
    }
}

// The picture's pixels, not copied.
cv::Mat matOf(const QImage &grey)
{
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar *>(grey.constBits()),
                   size_t(grey.bytesPerLine()));
}

class CascadeEngine final : public FaceEngine
{
public:
    bool read(const QByteArray &face, const QByteArray &eye, const QByteArray &glasses)
    {
        return readCascade(m_face, face) && readCascade(m_eye, eye) &&
               readCascade(m_glasses, glasses);
    }

    std::vector<Face> faces(const QImage &grey, int minSide) override
    {
        std::vector<Face> out;
        if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
            return out;
        try {
            cv::Mat eq;
            cv::equalizeHist(matOf(grey), eq);
            std::vector<cv::Rect> boxes;
            std::vector<int> neighbours;
            m_face.detectMultiScale(eq, boxes, neighbours, 1.1, 3, 0, cv::Size(minSide, minSide));
            for (size_t i = 0; i < boxes.size(); ++i) {
                const cv::Rect &b = boxes[i];
                out.push_back({QRect(b.x, b.y, b.width, b.height),
                               i < neighbours.size() ? neighbours[i] : 0});
            }
        } catch (const cv::Exception &) {
            out.clear();
        }
        return out;
    }

    std::vector<QRect> eyes(const QImage &grey, const QRect &area, bool glasses, int minSide,
                            int maxSide) override
    {
        std::vector<QRect> out;
        if (grey.isNull() || grey.format() != QImage::Format_Grayscale8 ||
            !grey.rect().contains(area) || area.isEmpty())
            return out;
        try {
            cv::Mat eq;
            cv::equalizeHist(matOf(grey)(cv::Rect(area.x(), area.y(), area.width(), area.height())),
                             eq);
            std::vector<cv::Rect> found;
            (glasses ? m_glasses : m_eye)
                .detectMultiScale(eq, found, 1.1, 2, 0, cv::Size(minSide, minSide),
                                  cv::Size(maxSide, maxSide));
            for (const cv::Rect &e : found)
                out.emplace_back(e.x, e.y, e.width, e.height);
        } catch (const cv::Exception &) {
            out.clear();
        }
        return out;
    }

private:
    cv::CascadeClassifier m_face;
    cv::CascadeClassifier m_eye;
    cv::CascadeClassifier m_glasses;
};

} // namespace

extern "C" Q_DECL_EXPORT FaceEngine *
portrikaCreateFaceEngine(const QByteArray &face, const QByteArray &eye, const QByteArray &glasses)
{
    try {
        auto engine = std::make_unique<CascadeEngine>();
        if (!engine->read(face, eye, glasses))
            return nullptr;
        return engine.release();
    } catch (...) {
        return nullptr; // nothing may leave the module
    }
}

static_assert(std::is_same_v<decltype(&portrikaCreateFaceEngine), CreateFaceEngine>);
