#pragma once

#include <QDate>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

// How much a printer stretches or shrinks what it prints, measured on the
// calibration page: a 100 mm ruler across and one down. A factor is the
// printed length over the true one (98.6 mm printed for 100 mm: 0.986);
// prints through a calibrated profile are scaled by its inverse, so that
// they come out at their true size.
struct PrintCalibration
{
    double across = 1.0; // along the paper's short edge as the page is printed upright
    double down = 1.0;
    QDate date; // of the measurement; invalid when not calibrated

    static constexpr double kMinFactor = 0.9;
    static constexpr double kMaxFactor = 1.1;
    // The rulers on the calibration page, tenths of a millimetre.
    static constexpr int kRulerLength = 1000;

    [[nodiscard]] bool isCalibrated() const { return date.isValid(); }
    // True when prints need no scaling.
    [[nodiscard]] bool isIdentity() const { return across == 1.0 && down == 1.0; }

    // The calibration from the lengths the user read on the two rulers
    // (millimetres). nullopt with a German reason when a factor would lie
    // outside kMinFactor..kMaxFactor (or is no number).
    [[nodiscard]] static std::optional<PrintCalibration>
    fromMeasured(double acrossMm, double downMm, const QDate &date, QString *why);
    // German reason why factor cannot be a calibration factor; empty when it can.
    [[nodiscard]] static QString factorProblem(double factor);

    // The scaling that undoes the printer's, for a page of pageSize (any
    // unit) as it lies: about the page's centre by 1 / across and 1 / down.
    // A landscape page lies turned on the printer, so its axes swap.
    [[nodiscard]] QTransform compensation(QSizeF pageSize, bool landscape) const;

    friend bool operator==(const PrintCalibration &, const PrintCalibration &) = default;
};

// The calibration file of a printer profile: "prn1A.cal" beside "prn1A.tmp",
// a short text ([Kalibrierung] Quer, Hoch, Datum); the profile file itself
// stays as it is.
namespace CalibrationFile {

// The calibration file beside profileFile; empty when profileFile is empty.
[[nodiscard]] QString pathFor(const QString &profileFile);
// The stored calibration; an uncalibrated one when there is no file. nullopt
// with a German reason when the file is damaged or holds factors outside
// the allowed range.
[[nodiscard]] std::optional<PrintCalibration> read(const QString &path, QString *why);
// Writes through a temporary file; false with a German reason.
bool write(const QString &path, const PrintCalibration &calibration, QString *why);

} // namespace CalibrationFile

// The calibration page, portrait, in tenths of a millimetre on a page of
// pageSize (tenths): a 100 mm ruler across and one down with millimetre
// ticks (longer every 5 and 10 mm) and a 35 x 45 mm frame, all lines 0.2 mm
// wide. Centred on the page.
namespace CalibrationPage {

struct Drawing
{
    QList<QLineF> lines;                       // centre lines
    QRectF frame;                              // the 35 x 45 mm frame
    QList<std::pair<QPointF, QString>> labels; // text at the ruler's centimetres
    QPointF textAt;                            // where the instructions start
};

inline constexpr double kLineWidth = 2.0; // tenths

[[nodiscard]] Drawing drawing(QSizeF pageSize);

} // namespace CalibrationPage
