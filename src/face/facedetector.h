#pragma once

#include "face/facefind.h"

#include <QImage>
#include <QString>

#include <memory>

// Finds the face and both eyes on a portrait photo with OpenCV's cascade
// detector (in the module "portrika-face", see faceengine.h) and the
// frontal-face and eye cascades of the system's OpenCV data.
// Works on a grey copy of about one megapixel; everything it reports is in
// pixels of the photo handed in.
//
// find() is const and may run on several threads at once: every call borrows
// a pair of cascades of its own from a small pool (a cascade keeps scratch
// state while it detects and must not be shared by two threads).
class FaceDetector
{
public:
    explicit FaceDetector(const QString &cascadeDir = defaultCascadeDir());
    ~FaceDetector();
    FaceDetector(const FaceDetector &) = delete;
    FaceDetector &operator=(const FaceDetector &) = delete;

    // "haarcascades" beside the program when there is one (a Windows build
    // ships them there), else the folder of Debian's opencv-data.
    [[nodiscard]] static QString defaultCascadeDir();
    // The module that holds OpenCV's detector, loaded by the first detector:
    // $PORTRIKA_FACE_MODULE, else "portrika-face" beside the program.
    [[nodiscard]] static QString modulePath();

    // False when a cascade could not be loaded; find() then finds nothing.
    [[nodiscard]] bool isReady() const;
    // Why it is not ready, in German for the user; empty when ready.
    [[nodiscard]] QString loadError() const;

    // The largest frontal face of the photo and its eyes; found == false when
    // there is none (or the detector is not ready, or the photo is empty).
    [[nodiscard]] FaceFind find(const QImage &photo) const;

    // The side of the working copy: photos are reduced so that they hold
    // about this many pixels.
    static constexpr double kWorkPixels = 1.0e6;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The grey working copy: `photo` reduced by a whole factor with box averaging
// (one pass over the scanlines) so that it holds at most about `targetPixels`
// pixels; `scale` receives photo pixels per working pixel. Grey is the
// Rec. 601 luma. Format_Grayscale8.
[[nodiscard]] QImage faceWorkingCopy(const QImage &photo, double targetPixels, double *scale);
