#pragma once

#include "template/templaterules.h"

#include <QByteArray>
#include <QSize>

#include <optional>

// The marks of a template that say where the head goes, in template units
// (tenths of a millimetre from the frame's top-left corner): the crown,
// chin and eye-line bands (top and bottom edge) and the centre line.
struct TemplateBand
{
    qint32 from = 0;
    qint32 to = 0;
};

struct TemplateMarks
{
    std::optional<TemplateBand> crown;
    std::optional<TemplateBand> chin;
    std::optional<TemplateBand> eyes;
    std::optional<qint32> centre;
};

// The text of the ".zones" file beside a template (the counterpart of
// zonesfile.h and templaterules.h): the bands as fractions of the frame
// (four decimals; a band the template has not is left out), then the
// digital form and the background when the office names them. frame is the
// frame's size in template units, both sides above 0.
[[nodiscard]] QByteArray formatZonesFile(QSize frame, const TemplateMarks &marks,
                                         const TemplateRules &rules);
