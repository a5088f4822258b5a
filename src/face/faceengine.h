#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

// What face finding needs of dlib: its HOG frontal-face detector and the
// 68-point shape predictor (the landmarks of brows, eyes, nose, mouth and jaw
// line in the order of the iBUG 300-W annotation). It lives in a module of
// its own ("portrika-face"), loaded on first use, so that a program that never
// looks for a face does not load dlib at start.
//
// The predictor's model (some 100 MB) is read once per process, on a thread
// of its own, from the moment the first engine for its file is made; every
// later engine shares it. An engine holds a detector with its scratch state:
// one thread at a time. Pictures are Format_Grayscale8.
class FaceEngine
{
public:
    virtual ~FaceEngine() = default;

    enum class ModelState { Ready, Missing, Damaged };

    struct Face
    {
        QRectF box;   // the detector's box, brows to chin, cheek to cheek
        double score; // how far above the detector's threshold
        int filter;   // which of the detector's five filters: 0 frontal,
                      // 1 and 2 turned left or right, 3 and 4 rolled
    };

    // Waits until the model is read; Ready, or why it cannot be used.
    virtual ModelState waitForModel() = 0;
    // The faces of the picture with sides of about 80 px and more.
    virtual std::vector<Face> faces(const QImage &grey) = 0;
    // The 68 landmarks of the face in box, in pixels of grey; empty when the
    // model is not ready.
    virtual std::vector<QPointF> landmarks(const QImage &grey, const QRectF &box) = 0;
};

// The module's one exported function: an engine whose model comes from
// modelFile. Returns at once; the model may still be loading.
using CreateFaceEngine = FaceEngine *(*)(const QString &modelFile);
inline constexpr char kCreateFaceEngineSymbol[] = "portrikaCreateFaceEngine";
