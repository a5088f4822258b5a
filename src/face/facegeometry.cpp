#include "face/facegeometry.h"

#include <QLineF>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

namespace FaceGeometry {

namespace {

double dist(QPointF a, QPointF b) { return QLineF(a, b).length(); }

// A generic adult face in millimetres, x to the picture's right, y up, z
// towards the camera, the tip of the nose at the origin: the generic head
// commonly used for pose from six landmarks (nose, chin, outer eye and mouth
// corners), scaled to millimetres, with the inner eye corners and the nose's
// bridge and base added from average proportions.
struct ModelPoint
{
    int index;
    double x, y, z;
};
constexpr ModelPoint kModel[] = {
    {30, 0.0, 0.0, 0.0},       // nose tip
    {8, 0.0, -63.6, -12.5},    // chin
    {36, -43.3, 32.7, -26.0},  // outer corner of the left eye
    {45, 43.3, 32.7, -26.0},   // outer corner of the right eye
    {48, -28.9, -28.9, -24.1}, // left corner of the mouth
    {54, 28.9, -28.9, -24.1},  // right corner of the mouth
    {39, -13.0, 31.0, -22.0},  // inner corner of the left eye
    {42, 13.0, 31.0, -22.0},   // inner corner of the right eye
    {27, 0.0, 33.0, -14.0},    // bridge of the nose between the eyes
    {33, 0.0, -10.0, -8.0},    // under the nose
};

using Vec3 = std::array<double, 3>;

double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Solves the symmetric 3 x 3 system a x = b (Cramer's rule); false when singular.
bool solve3(const double a[3][3], const Vec3 &b, Vec3 &x)
{
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    if (std::abs(d) < 1e-12)
        return false;
    for (int c = 0; c < 3; ++c) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = k == c ? b[size_t(r)] : a[r][k];
        x[size_t(c)] = det(m) / d;
    }
    return true;
}

} // namespace

bool complete(const QList<QPointF> &points) { return points.size() == kPoints; }

QPointF eyeCentre(const QList<QPointF> &points, int firstIndex)
{
    QPointF sum;
    for (int i = 0; i < 6; ++i)
        sum += points.at(firstIndex + i);
    return sum / 6.0;
}

QPointF chinPoint(const QList<QPointF> &points)
{
    QPointF best = points.at(kChin);
    for (const int i : {7, 9}) {
        if (points.at(i).y() > best.y())
            best = points.at(i);
    }
    return best;
}

double browTop(const QList<QPointF> &points)
{
    double top = points.at(17).y();
    for (int i = 18; i <= 26; ++i)
        top = std::min(top, points.at(i).y());
    return top;
}

double eyeAspect(const QList<QPointF> &points, int firstIndex)
{
    const auto p = [&](int k) { return points.at(firstIndex + k); };
    const double width = dist(p(0), p(3));
    if (width <= 0)
        return 0;
    return (dist(p(1), p(5)) + dist(p(2), p(4))) / (2 * width);
}

double mouthAspect(const QList<QPointF> &points)
{
    const double width = dist(points.at(60), points.at(64));
    if (width <= 0)
        return 0;
    return (dist(points.at(61), points.at(67)) + dist(points.at(62), points.at(66)) +
            dist(points.at(63), points.at(65))) /
           (3 * width);
}

Pose pose(const QList<QPointF> &points)
{
    Pose p;
    p.roll = qRadiansToDegrees(
        std::atan2(eyeCentre(points, kRightEye).y() - eyeCentre(points, kLeftEye).y(),
                   eyeCentre(points, kRightEye).x() - eyeCentre(points, kLeftEye).x()));
    // Scaled orthographic projection: picture = M * model + t. The least
    // squares M from centred points; its rows, made orthonormal, are the
    // camera's x and y axes in the model, their cross product its z axis.
    constexpr int n = int(std::size(kModel));
    Vec3 mc{0, 0, 0};
    QPointF ic;
    for (const ModelPoint &m : kModel) {
        mc[0] += m.x / n;
        mc[1] += m.y / n;
        mc[2] += m.z / n;
        ic += points.at(m.index) / n;
    }
    double xx[3][3] = {};
    Vec3 bx{0, 0, 0}, by{0, 0, 0};
    for (const ModelPoint &m : kModel) {
        const Vec3 v{m.x - mc[0], m.y - mc[1], m.z - mc[2]};
        const QPointF q = points.at(m.index) - ic;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                xx[r][c] += v[size_t(r)] * v[size_t(c)];
            bx[size_t(r)] += v[size_t(r)] * q.x();
            by[size_t(r)] += v[size_t(r)] * -q.y(); // the model's y points up
        }
    }
    Vec3 r1, r2;
    if (!solve3(xx, bx, r1) || !solve3(xx, by, r2))
        return p;
    const double n1 = std::sqrt(dot(r1, r1));
    if (n1 <= 0)
        return p;
    for (double &v : r1)
        v /= n1;
    const double along = dot(r1, r2);
    for (size_t i = 0; i < 3; ++i)
        r2[i] -= along * r1[i];
    const double n2 = std::sqrt(dot(r2, r2));
    if (n2 <= 0)
        return p;
    for (double &v : r2)
        v /= n2;
    const Vec3 r3{r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                  r1[0] * r2[1] - r1[1] * r2[0]};
    // The face looks along the model's +z: in the camera's frame that is
    // (r1.z, r2.z, r3.z).
    p.yaw = qRadiansToDegrees(std::atan2(r1[2], r3[2]));
    p.pitch = qRadiansToDegrees(std::atan2(r2[2], r3[2]));
    return p;
}

bool plausible(const QList<QPointF> &points)
{
    if (!complete(points))
        return false;
    const QPointF le = eyeCentre(points, kLeftEye), re = eyeCentre(points, kRightEye);
    const double d = dist(le, re);
    if (d <= 1 || re.x() <= le.x())
        return false;
    // Into the face's own frame: eye line horizontal, eye distance 1.
    const QPointF mid = (le + re) / 2;
    const double angle = std::atan2(re.y() - le.y(), re.x() - le.x());
    if (std::abs(qRadiansToDegrees(angle)) > 45)
        return false;
    const double c = std::cos(-angle), s = std::sin(-angle);
    auto local = [&](QPointF q) {
        const QPointF v = q - mid;
        return QPointF((v.x() * c - v.y() * s) / d, (v.x() * s + v.y() * c) / d);
    };
    const QPointF nose = local(points.at(kNoseTip));
    const QPointF mouth = local((points.at(48) + points.at(54)) / 2);
    const QPointF chin = local(points.at(kChin));
    double brow = 0;
    for (int i = 17; i <= 26; ++i)
        brow += local(points.at(i)).y() / 10;
    // Adult faces: nose tip some 0.6 to 0.8 eye distances below the eye
    // line, mouth 1.0 to 1.3, chin 1.6 to 2.0; a face turned or tilted up or
    // down shifts these, so the bounds are about twice as wide.
    return brow < -0.05 && nose.y() > 0.25 && nose.y() < 1.4 && std::abs(nose.x()) < 0.6 &&
           mouth.y() > nose.y() && mouth.y() < 2.2 && chin.y() > mouth.y() && chin.y() < 3.2;
}

} // namespace FaceGeometry
