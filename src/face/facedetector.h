#pragma once

#include "face/facefind.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

// Finds the face on a portrait photo with dlib (in the module "portrika-face",
// see faceengine.h): the HOG frontal-face detector, the 68 landmarks of the
// shape predictor, and the top of the head told from the backdrop
// (crown.h). Works on a copy whose shorter side is kWorkSide to twice that;
// everything it reports is in pixels of the photo handed in.
//
// Making a detector starts reading the predictor's model in the background
// (once per process: every detector shares it) and returns at once; the
// first call that needs the model waits for it.
//
// find() is const and may run on several threads at once: every call borrows
// an engine of its own from a small pool (the detector keeps scratch state).
class FaceDetector
{
public:
    // modelDir: the folder of kModelFile.
    explicit FaceDetector(const QString &modelDir = defaultModelDir());
    ~FaceDetector();
    FaceDetector(const FaceDetector &) = delete;
    FaceDetector &operator=(const FaceDetector &) = delete;

    // The landmark model dlib's authors trained on the iBUG 300-W faces;
    // Debian ships it in libdlib-data.
    static constexpr char kModelFile[] = "shape_predictor_68_face_landmarks.dat";
    // "dlib" beside the program when there is one (a Windows build ships the
    // model there), else Debian's folder.
    [[nodiscard]] static QString defaultModelDir();
    // The old name of defaultModelDir, for callers that still use it.
    [[nodiscard]] static QString defaultCascadeDir() { return defaultModelDir(); }
    // The module that holds dlib, loaded by the first detector:
    // $PORTRIKA_FACE_MODULE, else "portrika-face" beside the program.
    [[nodiscard]] static QString modulePath();

    // False when the module or the model cannot be used; find() then finds
    // nothing. Waits for the model.
    [[nodiscard]] bool isReady() const;
    // Why it is not ready, in German for the user; empty when ready. Waits
    // for the model.
    [[nodiscard]] QString loadError() const;

    // The largest frontal face of the photo with plausible landmarks (a
    // detection far weaker than the clearest one is left out);
    // found == false when there is none (or the detector is not ready, or the
    // photo is empty). Two faces of comparable size, or a head cut by the
    // photo's edge, are found but carry a problem (see FaceFind).
    [[nodiscard]] FaceFind find(const QImage &photo) const;
    // The same for a JPEG file's bytes, decoded at a reduced size (reduceddecode.h),
    // so the photo never lies in memory whole. Pixels of the picture turned
    // upright by the EXIF orientation (1..8) given; 1: as stored. Not a
    // readable JPEG: found == false.
    [[nodiscard]] FaceFind findInJpeg(const QByteArray &jpeg, int orientation = 1) const;

    // The working copy's shorter side: kWorkSide to twice that. The HOG
    // detector sees faces of 80 px and more, so faces of at least a sixth of
    // the shorter side are found: any photo a passport photo can be cut
    // from (the head then fills three quarters of the frame's height).
    static constexpr int kWorkSide = 500;

private:
    FaceFind findOnWorkCopy(const QImage &rgb, double scale, QSize photoSize) const;

    struct Private;
    std::unique_ptr<Private> d;
};

// The whole factor by which a photo of this size is reduced for face finding:
// the shorter side comes out at kWorkSide to twice that (1 for smaller photos).
[[nodiscard]] int faceWorkFactor(QSize photoSize);
