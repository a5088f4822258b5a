#pragma once

// Where a template wants the head: the bands a shipped template draws
// (crown, chin, eye line) and its centre line, as fractions of the template's
// frame: 0 is the top (left) edge, 1 the bottom (right) edge. A template that
// names no zones gets the fallback zones for a 35 x 45 mm photo, scaled to its
// frame; `fromTemplate` tells which.
struct TemplateZones
{
    double crownTop = 0;
    double crownBottom = 0;
    double chinTop = 0;
    double chinBottom = 0;
    double eyeTop = 0;
    double eyeBottom = 0;
    double centreX = 0.5;
    bool fromTemplate = false;
};
