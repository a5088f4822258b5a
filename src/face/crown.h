#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

// The top of the head (hair, or a head covering, included) on a colour
// photo, found by telling head from backdrop above the brows: the backdrop's
// colours are learnt from a band along the photo's top edge and strips at
// its sides (away from the head), then every column over the middle of the
// face is followed down from the top until a run of pixels unlike the
// backdrop begins. The one-coloured fill that a turn leaves in the
// picture's corners counts as backdrop, and the photo's edges are taken
// where the fill ends. The crown is the highest of these column tops (a
// tenth of the columns may reach higher: a stray hair or a lighter patch of
// backdrop beside the head).
//
// The anatomy bounds the result: the skull's top lies at least 0.85 eye-to-
// chin heights above the eye line (adult heads, vertex to eye about as far
// as eye to chin), hair at most 1.8. Outside those bounds the separation
// failed (hair in the colours of the backdrop, a busy backdrop) and the
// nearer bound is taken as an estimate.
struct CrownFind
{
    double y = 0;          // pixels of the image handed in, top edge of the head's top row
    bool measured = false; // false: the anatomical estimate
    bool cut = false;      // the head reaches the image's top edge
};

// rgb: Format_RGB32; points: the 68 landmarks in its pixels.
[[nodiscard]] CrownFind findCrown(const QImage &rgb, const QList<QPointF> &points);
