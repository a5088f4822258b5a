#pragma once

#include "face/facefind.h"
#include "template/templatezones.h"

#include <QRectF>
#include <QSize>

// Where the template's overlay goes for a found face: the overlay keeps its
// proportions and is scaled and moved so that the eye line lies in the middle
// of the template's eye band, crown and chin inside their bands where the
// head's proportions allow it, and the face on the centre line; then it is
// kept inside the photo. All rectangles in photo pixels, whole pixels.
// Without a face (face.found false) or without a usable overlay the current
// rectangle comes back unchanged.
[[nodiscard]] QRectF placeOverlay(QSize photoSize, const QRectF &current,
                                  const TemplateZones &zones, const FaceFind &face);
