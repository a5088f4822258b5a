#pragma once

#include "template/templatezones.h"

// The zones of the shipped adult 35 x 45 mm template: crown 3-5 mm, chin
// 36-40 mm, eyes 13.5-22.5 mm from the top, centre line at 17.5 of 35 mm.
inline TemplateZones adultZones()
{
    TemplateZones z;
    z.crownTop = 3 / 45.0;
    z.crownBottom = 5 / 45.0;
    z.chinTop = 36 / 45.0;
    z.chinBottom = 40 / 45.0;
    z.eyeTop = 13.5 / 45.0;
    z.eyeBottom = 22.5 / 45.0;
    z.centreX = 0.5;
    z.fromTemplate = true;
    return z;
}
