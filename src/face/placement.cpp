#include "face/placement.h"

#include <algorithm>
#include <cmath>

QRectF placeOverlay(QSize photoSize, const QRectF &current, const TemplateZones &zones,
                    const FaceFind &face)
{
    if (!face.found || current.width() <= 0 || current.height() <= 0 || photoSize.isEmpty())
        return current;
    const double eyeY = (face.leftEye.y() + face.rightEye.y()) / 2;
    const double above = eyeY - face.crownY; // photo pixels, eye line to crown
    const double below = face.chinY - eyeY;  // eye line to chin
    const double eyeMid = (zones.eyeTop + zones.eyeBottom) / 2;
    const double crownMid = (zones.crownTop + zones.crownBottom) / 2;
    const double chinMid = (zones.chinTop + zones.chinBottom) / 2;
    if (above <= 0 || below <= 0 || chinMid <= crownMid)
        return current;

    // The frame height h (photo pixels) gives the head the height the
    // template asks for: from the middle of the crown band to the middle of
    // the chin band.
    const double h0 = (above + below) / (chinMid - crownMid);
    double h = h0;
    const double aspect = current.width() / current.height();
    double w = h * aspect;

    const double centreX =
        face.eyesFound ? (face.leftEye.x() + face.rightEye.x()) / 2 : face.face.center().x();
    double left = centreX - zones.centreX * w;
    // The top edge t: the eye line in the middle of its band is preferred. Real
    // heads (with hair) often have their eyes nearer the middle of the head
    // than the bands assume, so t moves away from there only as far as crown
    // and chin need to stay in their bands; if eye band, crown band and chin
    // band cannot all hold, the eye and chin bands do (the crown is the less
    // certain estimate: hair and hats move it).
    // Each band gives an interval of t: a point at y lands in [from, to] of
    // the frame for t in [y - to * h, y - from * h].
    struct Span
    {
        double lo, hi;
    };
    auto span = [h](double y, double from, double to) { return Span{y - to * h, y - from * h}; };
    auto meet = [](Span a, Span b) { return Span{std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; };
    // The eye line keeps a seventh of the band from either edge, so that an
    // eye found a few pixels off still lies in the band.
    const double inset = (zones.eyeBottom - zones.eyeTop) / 7;
    const Span eye = span(eyeY, zones.eyeTop + inset, zones.eyeBottom - inset);
    const Span crown = span(face.crownY, zones.crownTop, zones.crownBottom);
    const Span chin = span(face.chinY, zones.chinTop, zones.chinBottom);
    double top = eyeY - eyeMid * h;
    const Span all = meet(meet(eye, crown), chin);
    const Span eyeChin = meet(eye, chin);
    if (all.lo <= all.hi)
        top = std::clamp(top, all.lo, all.hi);
    else if (eyeChin.lo <= eyeChin.hi)
        top = std::clamp(top, eyeChin.lo, eyeChin.hi);

    // A frame larger than the photo cannot hold the head as asked: it shrinks
    // (proportions kept) about the eye point until it fits, so the eye line
    // keeps its place in the frame, and is then moved inside the photo. The
    // head comes out smaller than the bands ask and may leave them; the user
    // sees it on the overlay and can take a wider shot.
    const double pw = photoSize.width(), ph = photoSize.height();
    const double shrink = std::min({1.0, pw / w, ph / h});
    if (shrink < 1) {
        left = centreX - (centreX - left) * shrink;
        top = eyeY - (eyeY - top) * shrink;
        w *= shrink;
        h *= shrink;
    }
    // Whole pixels, then inside the photo.
    w = std::max(1.0, std::round(w));
    h = std::max(1.0, std::round(h));
    w = std::min(w, pw);
    h = std::min(h, ph);
    left = std::clamp(std::round(left), 0.0, pw - w);
    top = std::clamp(std::round(top), 0.0, ph - h);
    return QRectF(left, top, w, h);
}
