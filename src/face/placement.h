#pragma once

#include "face/facefind.h"
#include "template/templatezones.h"

#include <QRectF>
#include <QSize>
#include <QString>

// Where the template's overlay goes for a found face. The overlay keeps its
// proportions; its height makes the measured head (crown to chin, see
// FaceFind) as tall as from the middle of the template's crown band to the
// middle of its chin band, its top puts the eye line in the middle of the
// eye band as far as crown and chin stay inside their bands, and the face's
// middle (between the eyes) lies on the template's centre line. Then it is
// kept inside the photo. All rectangles in photo pixels, whole pixels.
//
// The template's crown band is read as the top of the head with hair (the
// German rules measure chin to the top of the head), which is what
// FaceFind::crownY measures.
//
// Where not every rule can hold, the head stays whole (crown and chin
// inside the frame, the crown at least the crown band's top margin below the
// top edge) before the eye line, the centre and the head's height; problem
// then names the rules that fail.
struct Placement
{
    QRectF rect;         // the overlay's rectangle (the current one when not placed)
    bool placed = false; // moved onto the face
    // German: why the overlay stays (no face, two faces, a head cut by the
    // edge), or which of the template's rules the placed frame misses; empty
    // when all hold.
    QString problem;
};

[[nodiscard]] Placement placeOnFace(QSize photoSize, const QRectF &current,
                                    const TemplateZones &zones, const FaceFind &face);

// placeOnFace's rectangle. Without a face (face.found false), with a face
// that has a problem, or without a usable overlay the current rectangle comes
// back unchanged.
[[nodiscard]] QRectF placeOverlay(QSize photoSize, const QRectF &current,
                                  const TemplateZones &zones, const FaceFind &face);
