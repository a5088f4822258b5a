#include "face/placement.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// An interval of the frame's top edge t.
struct Span
{
    double lo, hi;
    [[nodiscard]] bool empty() const { return lo > hi; }
};

Span meet(Span a, Span b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// A point at y lands in [from, to] of a frame of height h for t in this span.
Span band(double y, double from, double to, double h) { return {y - to * h, y - from * h}; }

// The offset from the centre line that still counts as centred: 3 % of the
// frame's width, as the check panel's "Mittig" passes it.
constexpr double kCentred = 0.03;

} // namespace

Placement placeOnFace(QSize photoSize, const QRectF &current, const TemplateZones &zones,
                      const FaceFind &face)
{
    Placement out;
    out.rect = current;
    if (!face.found) {
        out.problem = QStringLiteral("Kein Gesicht gefunden – die Schablone bleibt, wo sie ist.");
        return out;
    }
    if (!face.problem.isEmpty()) {
        out.problem = face.problem;
        return out;
    }
    if (current.width() <= 0 || current.height() <= 0 || photoSize.isEmpty())
        return out;
    const double eyeY = (face.leftEye.y() + face.rightEye.y()) / 2;
    const double head = face.chinY - face.crownY;
    const double eyeMid = (zones.eyeTop + zones.eyeBottom) / 2;
    const double crownMid = (zones.crownTop + zones.crownBottom) / 2;
    const double chinMid = (zones.chinTop + zones.chinBottom) / 2;
    if (head <= 0 || eyeY <= face.crownY || eyeY >= face.chinY || chinMid <= crownMid)
        return out;

    const double aspect = current.width() / current.height();
    const double centreX =
        face.eyesFound ? (face.leftEye.x() + face.rightEye.x()) / 2 : face.face.center().x();
    // The eye line keeps a seventh of the band from either edge, so that an
    // eye found a few pixels off still lies in the band.
    const double inset = (zones.eyeBottom - zones.eyeTop) / 7;
    auto spans = [&](double h, double inset) {
        const Span eye = band(eyeY, zones.eyeTop + inset, zones.eyeBottom - inset, h);
        const Span crown = band(face.crownY, zones.crownTop, zones.crownBottom, h);
        const Span chin = band(face.chinY, zones.chinTop, zones.chinBottom, h);
        return std::make_pair(meet(meet(eye, crown), chin), meet(crown, chin));
    };

    // The head as tall as from band middle to band middle; where the eye
    // line cannot then lie in its band (eyes unusually high or low in the
    // head), other heights the bands allow are tried, nearest first.
    const double h0 = head / (chinMid - crownMid);
    double h = h0;
    Span all = spans(h, inset).first;
    if (all.empty())
        all = spans(h, 0).first; // the eye line nearer its band's edge
    if (all.empty()) {
        const double shortest = head / std::max(1e-6, zones.chinBottom - zones.crownTop);
        const double tallest = head / std::max(1e-6, zones.chinTop - zones.crownBottom);
        constexpr int kSteps = 40;
        for (int i = 1; i <= kSteps && all.empty(); ++i) {
            for (const double candidate :
                 {h0 + (tallest - h0) * i / kSteps, h0 - (h0 - shortest) * i / kSteps}) {
                const Span s = spans(candidate, 0).first;
                if (!s.empty()) {
                    h = candidate;
                    all = s;
                    break;
                }
            }
        }
    }
    // Crown and chin in the middles of their bands, as far as the eye line
    // allows: the margins to both band edges absorb a few pixels' error of
    // the measure.
    double top = face.crownY - crownMid * h;
    if (!all.empty()) {
        top = std::clamp(top, all.lo, all.hi);
    } else {
        // Eye band and head bands exclude each other: the head keeps its
        // bands and the eye line misses its band.
        h = h0;
        top = face.crownY - crownMid * h;
    }
    double w = h * aspect;
    double left = centreX - zones.centreX * w;

    // A frame larger than the photo shrinks (proportions kept) until it fits;
    // the head then comes out taller than the bands ask for.
    const double pw = photoSize.width(), ph = photoSize.height();
    const double shrink = std::min({1.0, pw / w, ph / h});
    if (shrink < 1) {
        w *= shrink;
        h *= shrink;
        left = centreX - zones.centreX * w;
        // As much of the head inside as the frame can hold: the crown below
        // the crown band's top margin first, then the chin inside.
        const double lo = face.chinY - h, hi = face.crownY - zones.crownTop * h;
        top = lo <= hi ? std::clamp(eyeY - eyeMid * h, lo, hi) : (lo + hi) / 2;
    }
    // Whole pixels, then inside the photo.
    w = std::max(1.0, std::round(w));
    h = std::max(1.0, std::round(h));
    w = std::min(w, pw);
    h = std::min(h, ph);
    left = std::clamp(std::round(left), 0.0, pw - w);
    top = std::clamp(std::round(top), 0.0, ph - h);
    out.rect = QRectF(left, top, w, h);
    out.placed = true;

    // Which rules the frame misses, half a pixel of rounding allowed.
    const double px = 0.5 / h;
    auto at = [&](double y) { return (y - top) / h; };
    QStringList missed;
    const double crownAt = at(face.crownY), chinAt = at(face.chinY), eyeAt = at(eyeY);
    if (crownAt < -px || chinAt > 1 + px)
        missed << QStringLiteral("der Kopf passt nicht ganz in den Rahmen");
    else if (crownAt < zones.crownTop - px)
        missed << QStringLiteral("über dem Scheitel ist zu wenig Platz (das Foto endet knapp "
                                 "über dem Kopf)");
    const double heightAt = chinAt - crownAt;
    if (heightAt > zones.chinBottom - zones.crownTop + px)
        missed << QStringLiteral("der Kopf ist zu groß für das Foto");
    else if (crownAt > zones.crownBottom + px || chinAt < zones.chinTop - px ||
             chinAt > zones.chinBottom + px)
        missed << QStringLiteral("Scheitel oder Kinn liegen außerhalb ihrer Bereiche");
    if (eyeAt < zones.eyeTop - px || eyeAt > zones.eyeBottom + px)
        missed << QStringLiteral("die Augenlinie liegt außerhalb ihres Bereichs");
    if (std::abs((centreX - left) / w - zones.centreX) > kCentred)
        missed << QStringLiteral("das Gesicht kann nicht mittig stehen (zu nah am Bildrand)");
    if (!missed.isEmpty())
        out.problem = QStringLiteral("Schablone auf das Gesicht gesetzt, aber %1.")
                          .arg(missed.join(QStringLiteral("; ")));
    return out;
}

QRectF placeOverlay(QSize photoSize, const QRectF &current, const TemplateZones &zones,
                    const FaceFind &face)
{
    return placeOnFace(photoSize, current, zones, face).rect;
}
