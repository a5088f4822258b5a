#include "face/crown.h"

#include "face/facegeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Skull top and hair's top in eye-to-chin heights above the eye line.
constexpr double kSkullAbove = 0.85;
constexpr double kHairAbove = 1.8;
// Where the separation fails, a head with a little hair: 1.1.
constexpr double kTypicalAbove = 1.1;
// The backdrop samples: a band of kTopBand of the height along the top edge
// and strips of kSideStrip of the width at the sides, down to the eye line;
// the columns of the head (the jaw's span widened by kHeadWiden at each side)
// are left out of the band, where a tall head may reach into it.
constexpr double kTopBand = 0.04;
constexpr double kSideStrip = 0.06;
constexpr double kHeadWiden = 0.25;
// Colour clusters of the backdrop (a flag or a gradient needs a few).
constexpr int kClusters = 6;
// A pixel belongs to the backdrop within 2.5 of its cluster's root mean
// square spread, at least 20 and at most 60 RGB units (20 is the noise of a
// plain backdrop on a box-filtered copy; beyond 60 a dark-haired head against
// a dark backdrop would merge).
constexpr double kSpreadFactor = 2.5;
constexpr double kMinThreshold = 20;
constexpr double kMaxThreshold = 60;
// Down a column the backdrop goes on from the pixel above while neighbours
// differ by at most kStep RGB units and the colour stays kNearHead away from
// the head's colours: a gradient, not the step at the edge of a head. A
// column's top pixel counts as backdrop when kFarFromHead away from them.
constexpr double kStep = 6;
constexpr double kNearHead = 30;
constexpr double kFarFromHead = 60;
// A backdrop pixel lies at most this fraction of its distance to the head's
// nearest colour from the backdrop's nearest.
constexpr double kNearerBackdrop = 0.6;
// A column's head begins where a run of pixels unlike the backdrop of 3 % of
// the eye-to-chin height begins (at least 2 pixels): shorter runs are noise
// or a speck in the backdrop.
constexpr double kRunFraction = 0.03;
// The columns searched: the middle kColumns of the jaw's span, where the top
// of the head lies.
constexpr double kColumns = 0.2;
// Neighbouring columns' tops differ by at most 6 % of the eye-to-chin
// height along a head's outline.
constexpr double kJump = 0.06;
// A turn by any angle (or a canvas made larger) fills the corners it
// uncovers with one colour: pixels joined to a corner of the picture through
// that colour are taken to lie outside the photo. Within 1 unit per channel,
// the rounding of a JPEG's flat blocks. A backdrop as flat as that (clipped
// to white) is backdrop all the same; hair of exactly its colour would be
// lost as well by the colour separation below.
constexpr int kFillTolerance = 1;

using Rgb = std::array<double, 3>;

Rgb rgbOf(quint32 v)
{
    return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

double dist2(const Rgb &a, const Rgb &b)
{
    const double r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return r * r + g * g + bl * bl;
}

struct Palette
{
    std::vector<Rgb> centre;
    std::vector<double> limit2; // squared threshold per cluster

    // The squared distance to the nearest cluster that holds c (within its
    // threshold), or -1 when none does.
    [[nodiscard]] double nearest(const Rgb &c) const
    {
        double best = -1;
        for (size_t i = 0; i < centre.size(); ++i) {
            const double d = dist2(c, centre[i]);
            if (d <= limit2[i] && (best < 0 || d < best))
                best = d;
        }
        return best;
    }
    // The squared distance to the nearest cluster.
    [[nodiscard]] double distance2(const Rgb &c) const
    {
        double best = 1e12;
        for (const Rgb &m : centre)
            best = std::min(best, dist2(c, m));
        return best;
    }
};

// k-means with centres started on samples spread through the list.
Palette learn(const std::vector<Rgb> &samples)
{
    Palette p;
    if (samples.empty())
        return p;
    const size_t k = std::min<size_t>(kClusters, samples.size());
    for (size_t i = 0; i < k; ++i)
        p.centre.push_back(samples[i * samples.size() / k]);
    std::vector<size_t> owner(samples.size(), 0);
    for (int round = 0; round < 10; ++round) {
        for (size_t s = 0; s < samples.size(); ++s) {
            double best = dist2(samples[s], p.centre[0]);
            owner[s] = 0;
            for (size_t c = 1; c < k; ++c) {
                const double d = dist2(samples[s], p.centre[c]);
                if (d < best) {
                    best = d;
                    owner[s] = c;
                }
            }
        }
        std::vector<Rgb> sum(k, Rgb{0, 0, 0});
        std::vector<int> count(k, 0);
        for (size_t s = 0; s < samples.size(); ++s) {
            for (int ch = 0; ch < 3; ++ch)
                sum[owner[s]][size_t(ch)] += samples[s][size_t(ch)];
            ++count[owner[s]];
        }
        for (size_t c = 0; c < k; ++c) {
            if (count[c] > 0) {
                for (int ch = 0; ch < 3; ++ch)
                    p.centre[c][size_t(ch)] = sum[c][size_t(ch)] / count[c];
            }
        }
    }
    std::vector<double> spread(k, 0);
    std::vector<int> count(k, 0);
    for (size_t s = 0; s < samples.size(); ++s) {
        spread[owner[s]] += dist2(samples[s], p.centre[owner[s]]);
        ++count[owner[s]];
    }
    for (size_t c = 0; c < k; ++c) {
        const double rms = count[c] > 0 ? std::sqrt(spread[c] / count[c]) : 0;
        const double t = std::clamp(kSpreadFactor * rms, kMinThreshold, kMaxThreshold);
        p.limit2.push_back(t * t);
    }
    return p;
}

bool sameFill(quint32 a, quint32 b)
{
    for (const int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kFillTolerance)
            return false;
    }
    return true;
}

// The pixels outside the photo (see kFillTolerance): 1 where a flood from
// each corner of the picture through its colour reaches.
std::vector<uchar> outsideFill(const QImage &rgb)
{
    const int w = rgb.width(), h = rgb.height();
    std::vector<uchar> fill(size_t(w) * size_t(h), 0);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const quint32 *>(rgb.constScanLine(y))[x];
    };
    std::vector<QPoint> stack;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        if (fill[size_t(corner.y()) * size_t(w) + size_t(corner.x())])
            continue;
        const quint32 colour = at(corner.x(), corner.y());
        stack.push_back(corner);
        fill[size_t(corner.y()) * size_t(w) + size_t(corner.x())] = 1;
        while (!stack.empty()) {
            const QPoint p = stack.back();
            stack.pop_back();
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint q = p + d;
                if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h)
                    continue;
                uchar &f = fill[size_t(q.y()) * size_t(w) + size_t(q.x())];
                if (!f && sameFill(at(q.x(), q.y()), colour)) {
                    f = 1;
                    stack.push_back(q);
                }
            }
        }
    }
    return fill;
}

} // namespace

CrownFind findCrown(const QImage &rgb, const QList<QPointF> &points)
{
    CrownFind out;
    if (rgb.isNull() || !FaceGeometry::complete(points) ||
        (rgb.format() != QImage::Format_RGB32 && rgb.format() != QImage::Format_ARGB32))
        return out;
    const int w = rgb.width(), h = rgb.height();
    const QPointF le = FaceGeometry::eyeCentre(points, FaceGeometry::kLeftEye);
    const QPointF re = FaceGeometry::eyeCentre(points, FaceGeometry::kRightEye);
    const double eyeY = (le.y() + re.y()) / 2;
    const double below = FaceGeometry::chinPoint(points).y() - eyeY;
    const double skull = eyeY - kSkullAbove * below; // the lowest the crown can be
    const double hair = eyeY - kHairAbove * below;   // the highest
    out.y = eyeY - kTypicalAbove * below;
    out.cut = out.y < 0;
    if (below <= 1)
        return out;

    const double jawLeft = std::min(points.at(0).x(), points.at(1).x());
    const double jawRight = std::max(points.at(16).x(), points.at(15).x());
    const double span = jawRight - jawLeft;
    const double headLeft = jawLeft - kHeadWiden * span, headRight = jawRight + kHeadWiden * span;

    // Where the photo begins inside the picture: below and beside the fill
    // of a turn's uncovered corners (the picture's edges when there is none).
    const std::vector<uchar> fill = outsideFill(rgb);
    auto outside = [&](int x, int y) { return fill[size_t(y) * size_t(w) + size_t(x)] != 0; };
    const int sideBottom = std::clamp(int(std::lround(eyeY)), 0, h);
    std::vector<int> photoTop(size_t(w), h);
    for (int x = 0; x < w; ++x) {
        int y = 0;
        while (y < h && outside(x, y))
            ++y;
        photoTop[size_t(x)] = y;
    }
    std::vector<int> photoLeft(size_t(sideBottom), w), photoRight(size_t(sideBottom), 0);
    for (int y = 0; y < sideBottom; ++y) {
        int x = 0;
        while (x < w && outside(x, y))
            ++x;
        photoLeft[size_t(y)] = x;
        x = w;
        while (x > 0 && outside(x - 1, y))
            --x;
        photoRight[size_t(y)] = x;
    }

    // The backdrop's samples, every few pixels (a few thousand are plenty),
    // along the photo's top edge and sides; the fill's own where there are
    // none (a plain backdrop clipped to white all round the head).
    std::vector<Rgb> samples, fillSamples;
    const int band = std::max(1, int(std::lround(kTopBand * h)));
    const int strip = std::max(1, int(std::lround(kSideStrip * w)));
    const int step =
        std::max(1, int(std::sqrt(double(band * w + 2 * strip * sideBottom) / 4000.0)));
    for (int y = 0; y < sideBottom; y += step) {
        const auto *line = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
        for (int x = 0; x < w; x += step) {
            if (outside(x, y)) {
                fillSamples.push_back(rgbOf(line[x]));
                continue;
            }
            // Beside the head only: a fill that reaches the hair at the
            // sides puts the photo's side edge there.
            if (x >= headLeft && x <= headRight)
                continue;
            const bool side =
                x < photoLeft[size_t(y)] + strip || x >= photoRight[size_t(y)] - strip;
            const bool top = y < photoTop[size_t(x)] + band;
            if (side || top)
                samples.push_back(rgbOf(line[x]));
        }
    }
    const Palette backdrop = learn(samples.empty() ? fillSamples : samples);
    if (backdrop.centre.empty())
        return out;
    // The head's own colours, from the brows up to where the skull's top is at
    // the lowest (forehead, hair, a cap), over the middle of the face.
    const double middle = (jawLeft + jawRight) / 2;
    const int x0 = std::clamp(int(std::lround(middle - kColumns * span / 2)), 0, w - 1);
    const int x1 = std::clamp(int(std::lround(middle + kColumns * span / 2)), x0 + 1, w);
    const int startY = std::clamp(int(std::floor(FaceGeometry::browTop(points))), 0, h - 1);
    std::vector<Rgb> headSamples;
    const int headTop = std::clamp(int(std::ceil(skull)), 0, startY);
    const int headStep =
        std::max(1, int(std::sqrt(double(x1 - x0) * double(startY - headTop + 1) / 2000.0)));
    for (int y = headTop; y <= startY; y += headStep) {
        const auto *line = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
        for (int x = x0; x < x1; x += headStep)
            headSamples.push_back(rgbOf(line[x]));
    }
    const Palette head = learn(headSamples);
    // Backdrop: near one of its colours, and clearly nearer to it than to any
    // of the head's (a white cap band against white stars of a flag stays
    // head).
    auto isBackdrop = [&](quint32 v) {
        const Rgb c = rgbOf(v);
        const double b = backdrop.nearest(c);
        return b >= 0 && b <= kNearerBackdrop * kNearerBackdrop * head.distance2(c);
    };

    const int run = std::max(2, int(std::lround(kRunFraction * below)));
    std::vector<int> tops;
    tops.reserve(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // Down from the top edge: above a portrait's head there is only
        // backdrop, so the head's top is where the first run of pixels unlike
        // the backdrop begins (a light cap band or a lighter strand further
        // down cannot end the head early).
        // A backdrop that darkens or lightens slowly (light falling off, a
        // sky) goes on from the pixel above in small steps.
        // The top edge's pixel starts as backdrop also when it is far from
        // every colour of the head (a shade of the backdrop the samples
        // missed).
        // The fill outside the photo is backdrop, and where the photo begins
        // below it the column starts as at the top edge.
        int top = startY;
        int headRun = 0;
        bool above = true;
        bool edge = true;
        Rgb prev{0, 0, 0};
        for (int y = 0; y <= startY; ++y) {
            if (outside(x, y)) {
                headRun = 0;
                edge = true;
                continue;
            }
            const auto *line = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
            const Rgb c = rgbOf(line[x]);
            const bool backdropHere =
                isBackdrop(line[x]) || (edge ? head.distance2(c) > kFarFromHead * kFarFromHead
                                             : above && dist2(c, prev) <= kStep * kStep &&
                                                   head.distance2(c) > kNearHead * kNearHead);
            edge = false;
            prev = c;
            above = backdropHere;
            if (backdropHere) {
                headRun = 0;
            } else if (++headRun >= run) {
                top = y - run + 1;
                break;
            }
        }
        tops.push_back(top);
    }
    // The head's outline, followed outwards from the middle of the face as
    // long as it runs on without a jump: a column that runs up through a
    // part of the backdrop unlike the learnt one (a flag's field beside the
    // head) or a stray hair stands apart from its neighbours and is left out.
    const int n = int(tops.size());
    const int half = std::max(1, n / 20);
    const int mid = n / 2;
    std::vector<int> window(tops.begin() + std::max(0, mid - half),
                            tops.begin() + std::min(n, mid + half + 1));
    std::nth_element(window.begin(), window.begin() + long(window.size() / 2), window.end());
    const int median = window[window.size() / 2];
    int seed = mid;
    for (int i = std::max(0, mid - half); i < std::min(n, mid + half + 1); ++i) {
        if (std::abs(tops[size_t(i)] - median) < std::abs(tops[size_t(seed)] - median))
            seed = i;
    }
    const int jump = std::max(2, int(std::lround(kJump * below)));
    int crown = tops[size_t(seed)];
    for (const int dir : {-1, 1}) {
        int prev = tops[size_t(seed)];
        for (int i = seed + dir; i >= 0 && i < n; i += dir) {
            if (std::abs(tops[size_t(i)] - prev) > jump)
                break;
            prev = tops[size_t(i)];
            crown = std::min(crown, prev);
        }
    }
    // The separation stopped in the forehead or the hair, or went up to the
    // top edge where no head reaches (a busy backdrop not told from the head).
    // A head that meets the fill is not cut: a plain backdrop reaches the
    // hair all round.
    if (crown > skull || (crown <= 0 && hair > 0)) {
        out.y = eyeY - kTypicalAbove * below;
        out.cut = out.y < 0;
        return out;
    }
    out.y = std::max(double(crown), hair);
    out.measured = out.y == crown;
    out.cut = crown <= 0;
    return out;
}
