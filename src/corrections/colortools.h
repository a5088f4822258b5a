#pragma once

#include <QImage>
#include <QtGlobal>

#include <array>

// White balance, white point and grey conversion of the photo. Every
// operation works on 8-bit-per-channel RGB scanlines of a 32-bit image
// (Format_RGB32 or Format_ARGB32; the alpha byte is left alone) and changes
// pixels only through per-channel lookup tables or a fixed integer formula,
// so a preview and the full-size result come out of the same code.
namespace ColorTools {

// One output value per input value and channel.
struct ChannelTables
{
    std::array<quint8, 256> red{};
    std::array<quint8, 256> green{};
    std::array<quint8, 256> blue{};

    [[nodiscard]] bool isIdentity() const;
    [[nodiscard]] static ChannelTables identity();
};

// Hue, saturation and lightness, each in [0, 1] (hue as a fraction of a turn).
struct Hsl
{
    double h = 0;
    double s = 0;
    double l = 0;
};

// The standard RGB-to-HSL conversion of 8-bit values (divided by 255).
[[nodiscard]] Hsl rgbToHsl(int r, int g, int b);

// Whether a pixel counts as white for the automatic balance: hue outside the
// closed ranges [0.01, 0.04], [0.35, 0.50] and [0.57, 0.59], saturation
// below 0.3 and lightness above 0.7. Decided in exact integer arithmetic, so
// values exactly on a bound (S = 0.3, L = 0.7, H = 0.35) are judged as
// written, not by the rounding of a floating-point division.
[[nodiscard]] bool isWhiteCandidate(int r, int g, int b);

// What the automatic balance averages: the channel sums and the number of
// the white candidates.
struct WhiteSums
{
    quint64 red = 0;
    quint64 green = 0;
    quint64 blue = 0;
    quint64 count = 0;
};

// out[i] = 1 when pixel i of the 32-bit scanline is a white candidate,
// else 0: the decision the balance's scan makes, eight pixels at a time.
void markWhiteCandidates(const quint32 *line, int count, quint8 *out);
// Adds the candidates of one 32-bit scanline to `sums`.
void addWhiteCandidates(const quint32 *line, int count, WhiteSums &sums);
// The candidates of a whole 32-bit image.
[[nodiscard]] WhiteSums whiteCandidateSums(const QImage &image);

// For every value v: trunc(v * factor) limited to 0..255, per channel.
[[nodiscard]] ChannelTables tablesFromFactors(double red, double green, double blue);

// Tables of the automatic white balance: the factor of each channel is
// 255 / (mean of that channel over all white candidates); with no candidate
// the tables are the identity.
[[nodiscard]] ChannelTables autoWhiteTables(const QImage &image);

// Tables of the white point at a pixel: the factor of each channel is the
// channel's largest value in the image divided by the pixel's value (at
// least 1). The pixel must lie inside the image.
[[nodiscard]] ChannelTables whiteAtTables(const QImage &image, int x, int y);

// Replaces R, G and B of `count` pixels of one 32-bit scanline through the tables.
void applyTablesToLine(quint32 *line, int count, const ChannelTables &tables);
// The same on every scanline of a 32-bit image, in place. Tables of the
// form min(255, trunc(v * factor)), which the white balance and the white
// point build, are computed per pixel instead of looked up, with the same
// result.
void applyTables(QImage &image, const ChannelTables &tables);
// Whether every table is min(255, (v * scale) >> 16) for a 16.16 fixed-point
// scale: such tables applyTables computes (where SSE2 is available).
[[nodiscard]] bool hasScaleForm(const ChannelTables &tables);

// grey = (21 * R + 71 * G + 8 * B) div 100, written to all three channels.
[[nodiscard]] inline int grayValue(int r, int g, int b) { return (21 * r + 71 * g + 8 * b) / 100; }
void grayLine(quint32 *line, int count);

// Converts an image of another format to the 32-bit format the operations
// need (Format_RGB32, or Format_ARGB32 when it has alpha); no copy when it
// already is one.
void ensureRgb32(QImage &image);

// The three operations on a whole image, in place. The image stays an RGB
// picture of the same size.
void WhiteBalance_AutoWhite(QImage &image);
// False (image untouched) when (x, y) lies outside the image.
bool WhiteBalance_WhiteAt(QImage &image, int x, int y);
void ConvertToGray(QImage &image);

} // namespace ColorTools
