#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <vector>

// What face finding needs of OpenCV's cascade detector. It lives in a module
// of its own ("portrika-face"), loaded on first use, so that a program that
// never looks for a face does not load OpenCV's libraries at start.
//
// An engine holds one set of cascades with their scratch state: one thread
// at a time. Pictures are Format_Grayscale8.
class FaceEngine
{
public:
    virtual ~FaceEngine() = default;

    struct Face
    {
        QRect box;
        int neighbours = 0; // how many neighbouring windows agreed
    };

    // The frontal faces of the picture, histogram-equalised first, with
    // sides of at least minSide px.
    virtual std::vector<Face> faces(const QImage &grey, int minSide) = 0;
    // The eyes in area of the picture (equalised on its own), in pixels of
    // area; glasses: the cascade trained on faces with glasses.
    virtual std::vector<QRect> eyes(const QImage &grey, const QRect &area, bool glasses,
                                    int minSide, int maxSide) = 0;
};

// The module's one exported function: an engine for the cascades' XML, or
// null when one of them cannot be read.
using CreateFaceEngine = FaceEngine *(*)(const QByteArray &face, const QByteArray &eye,
                                         const QByteArray &glasses);
inline constexpr char kCreateFaceEngineSymbol[] = "portrikaCreateFaceEngine";
