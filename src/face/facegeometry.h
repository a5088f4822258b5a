#pragma once

#include <QList>
#include <QPointF>

// Measures on the 68 landmarks of the iBUG 300-W annotation that dlib's shape
// predictor gives. Indices, with "left" and "right" as seen in the picture:
//   0..16 jaw line (8 the tip of the chin), 17..21 left brow, 22..26 right
//   brow, 27..30 bridge of the nose down to its tip, 31..35 nostrils,
//   36..41 left eye, 42..47 right eye, 48..59 outer lips, 60..67 inner lips.
namespace FaceGeometry {

inline constexpr int kPoints = 68;
inline constexpr int kChin = 8;
inline constexpr int kNoseTip = 30;
inline constexpr int kLeftEye = 36;
inline constexpr int kRightEye = 42;

// True when points holds all 68.
[[nodiscard]] bool complete(const QList<QPointF> &points);

// The mean of an eye's six points.
[[nodiscard]] QPointF eyeCentre(const QList<QPointF> &points, int firstIndex);
// The lowest of the chin's points (7, 8, 9): the bottom of the chin.
[[nodiscard]] QPointF chinPoint(const QList<QPointF> &points);
// The highest point of the brows (y smallest).
[[nodiscard]] double browTop(const QList<QPointF> &points);

// Eye aspect ratio (Soukupová and Čech, "Real-Time Eye Blink Detection using
// Facial Landmarks", 2016): the eye's two heights over twice its width;
// about 0.25 to 0.35 for an open eye, under 0.2 for a closed one.
[[nodiscard]] double eyeAspect(const QList<QPointF> &points, int firstIndex);
// Mouth aspect ratio on the inner lips: their mean opening over the width
// between the corners; near 0 for a closed mouth.
[[nodiscard]] double mouthAspect(const QList<QPointF> &points);

// The head's turn in degrees from a generic 3D face fitted to 14 landmarks
// by scaled orthographic projection: roll (eye line, clockwise positive),
// yaw (positive: the face turns towards the picture's right) and pitch
// (positive: the chin lifts).
struct Pose
{
    double roll = 0;
    double yaw = 0;
    double pitch = 0;
};
[[nodiscard]] Pose pose(const QList<QPointF> &points);

// Whether the points look like a face: eyes apart and level with each other,
// brows above the eyes, the nose between eyes and mouth, the mouth above the
// chin, each within generous bounds of an upright face.
[[nodiscard]] bool plausible(const QList<QPointF> &points);

} // namespace FaceGeometry
