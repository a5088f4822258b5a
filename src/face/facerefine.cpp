#include "face/facerefine.h"

#include "face/facegeometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The chin's edge is looked for from 8 % of the eye-to-chin height above the
// landmarks' outline (their outline lies up to about 5 % low, in the shadow)
// to 4 % below it (an outline on the lit chin); a collar or a neckline
// further down stays out of reach.
constexpr double kChinAbove = 0.08;
constexpr double kChinBelow = 0.04;
// The columns: the middle half between landmarks 7 and 9, where the chin's
// underside is nearly level.
constexpr double kChinColumns = 0.5;
// The steps between rows are smoothed over 1.5 % of the eye-to-chin height
// either side (at least a pixel): wide enough to pass over the skin's
// texture, narrow enough to keep the edge where it is.
constexpr double kChinSpan = 0.015;
// A clear edge falls by at least 16 grey levels across that span: a cast
// shadow in ordinary light; skin's texture on the column mean stays below.
constexpr double kChinMinDrop = 16;

// An iris is about 12 mm across, an eye's opening from corner to corner about
// 30 mm: its radius a fifth of the corners' distance.
constexpr double kIrisRadius = 0.2;
// Its centre is looked for up to a quarter of the corners' distance above or
// below the six points' mean (behind glasses they slip by up to about a
// sixth) and at least an iris radius inside the corners.
constexpr double kIrisReach = 0.25;
// An iris: its disc at least 12 grey levels darker than the ring around it
// out to 1.8 radii (the white of the eye, the lids); else the mean stays.
constexpr double kIrisRing = 1.8;
constexpr double kIrisContrast = 12;
// Below 2 px of radius a disc is a handful of pixels: no better than the
// points.
constexpr double kMinIrisRadius = 2;

double greyAt(const QImage &grey, int x, int y)
{
    return grey.constScanLine(
        std::clamp(y, 0, grey.height() - 1))[std::clamp(x, 0, grey.width() - 1)];
}

// Linear between the rows at and below y (a pixel's centre at whole y).
double greyAt(const QImage &grey, int x, double y)
{
    const double f = std::floor(y);
    const double t = y - f;
    return (1 - t) * greyAt(grey, x, int(f)) + t * greyAt(grey, x, int(f) + 1);
}

// The vertex of the parabola through (-1, a), (0, b), (1, c), within half a
// step of 0.
double vertex(double a, double b, double c)
{
    const double d = a - 2 * b + c;
    if (d == 0)
        return 0;
    return std::clamp((a - c) / (2 * d), -0.5, 0.5);
}

// y of the polyline through the jaw's points 5 to 11 at x; NaN outside.
double jawAt(const QList<QPointF> &points, double x)
{
    for (int i = 5; i < 11; ++i) {
        const QPointF a = points.at(i), b = points.at(i + 1);
        if (a.x() == b.x())
            continue;
        if ((x - a.x()) * (x - b.x()) <= 0)
            return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

namespace FaceRefine {

double chinY(const QImage &grey, const QList<QPointF> &points)
{
    if (!FaceGeometry::complete(points))
        return 0;
    const double landmarkChin = FaceGeometry::chinPoint(points).y();
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return landmarkChin;
    const double eyeY = (FaceGeometry::eyeCentre(points, FaceGeometry::kLeftEye).y() +
                         FaceGeometry::eyeCentre(points, FaceGeometry::kRightEye).y()) /
                        2;
    const double below = landmarkChin - eyeY;
    if (below <= 1)
        return landmarkChin;
    const int above = int(std::ceil(kChinAbove * below));
    const int under = int(std::ceil(kChinBelow * below));
    const int span = std::max(1, int(std::lround(kChinSpan * below)));

    // The mean profile across the columns, each taken along the jaw's
    // outline (a tilted head's chin is not level): offset o from the
    // outline at index o + above + span.
    const double left = points.at(7).x(), right = points.at(9).x();
    const double middle = points.at(FaceGeometry::kChin).x();
    const double half = kChinColumns * (right - left) / 2;
    const int x0 = std::max(0, int(std::ceil(middle - half)));
    const int x1 = std::min(grey.width() - 1, int(std::floor(middle + half)));
    const int length = above + under + 2 * span + 1;
    std::vector<double> profile(size_t(length), 0);
    int columns = 0;
    for (int x = x0; x <= x1; ++x) {
        const double outline = jawAt(points, x);
        if (std::isnan(outline))
            continue;
        for (int i = 0; i < length; ++i)
            profile[size_t(i)] += greyAt(grey, x, outline + (i - above - span));
        ++columns;
    }
    if (columns == 0)
        return landmarkChin;
    for (double &p : profile)
        p /= columns;

    // The steepest fall from lighter above to darker below: the steps
    // between neighbouring rows (step o lies between offsets o and o + 1),
    // smoothed with a triangle over the span either side so that a sharp
    // edge peaks where it is.
    auto at = [&](int o) { return profile[size_t(o + above + span)]; };
    auto fall = [&](int o) {
        double sum = 0;
        for (int k = -span; k <= span; ++k)
            sum += (span + 1 - std::abs(k)) * (at(o + k + 1) - at(o + k));
        return sum;
    };
    int best = -above;
    for (int o = -above; o < under; ++o) {
        if (fall(o) < fall(best))
            best = o;
    }
    if (at(best - span) - at(best + 1 + span) < kChinMinDrop)
        return landmarkChin;
    double offset = best + 0.5;
    if (best > -above && best < under - 1)
        offset += vertex(fall(best - 1), fall(best), fall(best + 1));
    // The outline at the chin's lowest point moves by the same offset.
    return landmarkChin + offset;
}

QPointF eyeCentre(const QImage &grey, const QList<QPointF> &points, int firstIndex)
{
    const QPointF mean = FaceGeometry::eyeCentre(points, firstIndex);
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return mean;
    const QPointF inner = points.at(firstIndex), outer = points.at(firstIndex + 3);
    const double width = QLineF(inner, outer).length();
    const double radius = kIrisRadius * width;
    if (radius < kMinIrisRadius)
        return mean;
    // The eye's own frame: u along the corners, v across.
    const QPointF u = (outer - inner) / width;
    const QPointF v(-u.y(), u.x());
    auto along = [&](QPointF p) { return QPointF::dotProduct(p - mean, u); };
    const double aLo = std::min(along(inner), along(outer)) + radius;
    const double aHi = std::max(along(inner), along(outer)) - radius;
    const double reach = kIrisReach * width;
    if (aLo >= aHi)
        return mean;
    auto inside = [&](int x, int y) {
        const QPointF d = QPointF(x, y) - mean;
        const double a = QPointF::dotProduct(d, u), b = QPointF::dotProduct(d, v);
        return a >= aLo && a <= aHi && std::abs(b) <= reach && x >= 0 && y >= 0 &&
               x < grey.width() && y < grey.height();
    };

    // Candidates on the pixel grid of the searched box.
    const double extent = std::hypot(std::max(std::abs(aLo), std::abs(aHi)), reach);
    const int bx0 = int(std::floor(mean.x() - extent)), by0 = int(std::floor(mean.y() - extent));
    const int bw = int(std::ceil(2 * extent)) + 2, bh = bw;
    const int r = int(std::ceil(radius * kIrisRing));
    const double disc2 = radius * radius, ring2 = kIrisRing * kIrisRing * disc2;
    auto score = [&](int cx, int cy, double *ring) {
        double discSum = 0, ringSum = 0;
        int discN = 0, ringN = 0;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const double d2 = double(dx * dx + dy * dy);
                if (d2 > ring2)
                    continue;
                const double g = greyAt(grey, cx + dx, cy + dy);
                if (d2 <= disc2) {
                    discSum += g;
                    ++discN;
                } else {
                    ringSum += g;
                    ++ringN;
                }
            }
        }
        if (ring)
            *ring = ringN ? ringSum / ringN : 0;
        return discN ? discSum / discN : 255.0;
    };
    std::vector<double> scores(size_t(bw) * size_t(bh), std::numeric_limits<double>::max());
    auto scoreAt = [&](int x, int y) -> double & {
        return scores[size_t(y - by0) * size_t(bw) + size_t(x - bx0)];
    };
    int bestX = 0, bestY = 0;
    double best = std::numeric_limits<double>::max();
    for (int y = by0; y < by0 + bh; ++y) {
        for (int x = bx0; x < bx0 + bw; ++x) {
            if (!inside(x, y))
                continue;
            const double s = score(x, y, nullptr);
            scoreAt(x, y) = s;
            if (s < best) {
                best = s;
                bestX = x;
                bestY = y;
            }
        }
    }
    if (best == std::numeric_limits<double>::max())
        return mean;
    // At the box's edge the darkest spot lies outside the eye (a spectacle
    // frame, a brow, a shadow): no iris found.
    for (const auto &[dx, dy] :
         {std::pair(1, 0), std::pair(-1, 0), std::pair(0, 1), std::pair(0, -1)}) {
        if (!inside(bestX + dx, bestY + dy))
            return mean;
    }
    double ring = 0;
    score(bestX, bestY, &ring);
    if (ring - best < kIrisContrast)
        return mean;
    return QPointF(bestX + vertex(scoreAt(bestX - 1, bestY), best, scoreAt(bestX + 1, bestY)),
                   bestY + vertex(scoreAt(bestX, bestY - 1), best, scoreAt(bestX, bestY + 1)));
}

} // namespace FaceRefine
