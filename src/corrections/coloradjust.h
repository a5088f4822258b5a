#pragma once

#include "corrections/colortools.h"

#include <QImage>

// The adjustments of the colour dialog. Every value is 0 when neutral; with
// all of them neutral the picture is left exactly as it was. The same
// function turns the dialog's preview and, on OK, the photo.
struct ColorAdjustParams
{
    int contrast = 0;   // -100..100; 100 would be a hard threshold and is capped at 99
    int brightness = 0; // -100..100, percent of the full range added to every channel
    int hue = 0;        // -180..180 degrees around the colour wheel
    int saturation = 0; // -100..100 percent; -100 is grey
    int luminosity = 0; // -100..100 percent of the way to black or to white
    int red = 0;        // -255..255 added to each channel
    int green = 0;
    int blue = 0;
    bool equalize = false; // spread the brightness histogram over the full range

    [[nodiscard]] bool isNeutral() const;
    [[nodiscard]] bool hslNeutral() const { return hue == 0 && saturation == 0 && luminosity == 0; }
    friend bool operator==(const ColorAdjustParams &, const ColorAdjustParams &) = default;
};

namespace ColorAdjust {

// The equalisation table of a picture: one table for all three channels
// from their joint histogram, so greys stay grey. Made once from the full
// photo and used for its preview as well, so both come out alike.
[[nodiscard]] ColorTools::ChannelTables equalizeTables(const QImage &image);

// The per-channel part (equalisation, contrast, brightness, RGB) as tables.
[[nodiscard]] ColorTools::ChannelTables channelTables(const ColorAdjustParams &params,
                                                      const ColorTools::ChannelTables &equalize);

// One 32-bit scanline through the tables and then the HSL shift.
void applyToLine(quint32 *line, int count, const ColorAdjustParams &params,
                 const ColorTools::ChannelTables &tables);

// The whole picture in place (converted to 32 bits first when needed).
void apply(QImage &image, const ColorAdjustParams &params,
           const ColorTools::ChannelTables &equalize);

} // namespace ColorAdjust
