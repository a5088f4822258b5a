#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// Gradation curves: four tone curves (composite, red, green, blue), their
// lookup tables, the curve file format and the editing rules of the curve
// control. Everything here is pure; the live preview and the confirmed
// result both come out of applyCurves, so they cannot differ.
namespace Curves {

// Channel indexes of a curve set, in the order of the channel selector.
enum Channel { Composite = 0, Red = 1, Green = 2, Blue = 3 };
inline constexpr int kChannelCount = 4;
inline constexpr int kMinPoints = 2;
inline constexpr int kMaxPoints = 32;
// A press within this distance (in curve units, on both axes) hits a point.
inline constexpr int kHitDistance = 5;

// One point of a curve; both values 0..255.
struct CurvePoint
{
    int input = 0;
    int output = 0;
    friend bool operator==(const CurvePoint &, const CurvePoint &) = default;
};

// 2 to 32 points with strictly increasing inputs.
using Curve = std::vector<CurvePoint>;

struct CurveSet
{
    std::array<Curve, kChannelCount> channels;

    [[nodiscard]] static CurveSet neutral();
    [[nodiscard]] bool isNeutral() const;
    friend bool operator==(const CurveSet &, const CurveSet &) = default;
};

// (0, 0) and (255, 255).
[[nodiscard]] Curve neutralCurve();
// 2 to 32 points, values 0..255, inputs strictly increasing.
[[nodiscard]] bool isValidCurve(const Curve &curve);

using LookupTable = std::array<quint8, 256>;

// The table of one curve: a natural cubic spline through the points,
// evaluated in single precision, every value cut toward zero and limited to
// 0..255; below the first input the first output, above the last input the
// last output. The curve must be valid.
[[nodiscard]] LookupTable lookupTable(const Curve &curve);

// What every pixel goes through: the channel curve first, then the
// composite curve, as one table per channel. The 32-bit tables hold the
// result already at its place in a pixel (red << 16, green << 8, blue); the
// byte tables hold the same values for the vector path.
struct PixelTables
{
    std::array<quint32, 256> red{};
    std::array<quint32, 256> green{};
    std::array<quint32, 256> blue{};
    alignas(64) std::array<quint8, 256> red8{};
    alignas(64) std::array<quint8, 256> green8{};
    alignas(64) std::array<quint8, 256> blue8{};
};
[[nodiscard]] PixelTables pixelTables(const CurveSet &set);
// The same from the four tables (composite, red, green, blue).
[[nodiscard]] PixelTables pixelTables(const std::array<LookupTable, kChannelCount> &tables);

// `count` pixels of a 32-bit scanline (Format_RGB32 or Format_ARGB32) from
// `source` to `target` through the tables; the alpha byte is kept. Source
// and target may be the same line. Plain C++, one pixel at a time.
void applyToLine(const quint32 *source, quint32 *target, int count, const PixelTables &tables);
// The same, 16 pixels at a time with byte permutes where the processor has
// them (x86-64 with AVX-512 VBMI), else applyToLine. The result is the same.
void applyToLineFast(const quint32 *source, quint32 *target, int count, const PixelTables &tables);

// The whole picture: `target` receives `source` through the tables. The
// source must be a 32-bit image; a target of another size or format (or an
// empty one) is made anew, otherwise its pixels are overwritten in place, so
// a preview refreshed many times allocates once. Runs on all cores, through
// applyToLineFast.
void applyCurves(const QImage &source, QImage &target, const PixelTables &tables);

// Histograms of a 32-bit picture: per channel (index Red, Green, Blue) the
// number of pixels of each value; index Composite counts all three channels.
using Histogram = std::array<qint64, 256>;
[[nodiscard]] std::array<Histogram, kChannelCount> histograms(const QImage &image);

// --- the curve file (".acv"): unsigned 16-bit big-endian words; version 4,
// the number of curves 5, then the four curves in channel order, each as a
// count followed by the points as output word and input word, then a fifth,
// neutral curve.

[[nodiscard]] QByteArray toAcv(const CurveSet &set);
// The curve set of a file's bytes, or nothing when the file is no version-4
// curve file or breaks the rules of a curve (counts 2..32, inputs strictly
// increasing, values 0..255, no words missing). The number of curves and
// everything after the fourth curve is not read.
[[nodiscard]] std::optional<CurveSet> fromAcv(const QByteArray &bytes);
// The longest file fromAcv reads any part of.
inline constexpr int kAcvMaxUsefulBytes = 2 + 2 + kChannelCount * (2 + 4 * kMaxPoints);

// --- editing rules of the curve control, in curve units

// Index of the first point within kHitDistance of (input, output) on both
// axes, -1 when none.
[[nodiscard]] int pointAt(const Curve &curve, int input, int output);

// A left press: selects the point hit, or sets the output of the point at
// exactly that input, or adds a point there. Returns the selected point's
// index, -1 when refused (a 33rd point).
int pressAt(Curve &curve, int input, int output);

// Moves point `index` while dragging: the output follows (limited to
// 0..255); the input only while it stays strictly between the neighbours'
// inputs (and within 0..255), else the old input stays.
void dragPoint(Curve &curve, int index, int input, int output);

// A right press: removes the point hit, except the first and the last.
enum class RemoveResult { Removed, Refused, NoPoint };
RemoveResult removeAt(Curve &curve, int input, int output);

} // namespace Curves
