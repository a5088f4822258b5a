#pragma once

#include "face/facefind.h"
#include "template/templatezones.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// Whether a photo, cut to the overlay's frame, is likely to pass as a
// biometric passport photo: head size and position against the template's
// zones, eye-line tilt, brightness and background. Pure functions on a
// scaled copy of the photo (about one megapixel), so one evaluation after a
// drag costs a few milliseconds even for a 24-megapixel photo.
namespace Compliance {

// A copy of the photo reduced by a whole factor, every pixel the mean of a
// factor x factor block (a box filter: sensor noise averages out, so the
// background measures see the backdrop, not the noise). Format_RGB32.
struct ScaledPhoto
{
    QImage image;
    double scale = 1; // pixels of the copy per photo pixel (1 / factor)
};

// Reduces the photo to at most about targetPixels (at least 1 x 1 per
// block); a photo already that small is copied as it is (scale 1). A null
// photo gives a null copy.
[[nodiscard]] ScaledPhoto makeScaledCopy(const QImage &photo, qint64 targetPixels = 1'000'000);

enum class Verdict { Pass, Warn, Fail, Unknown };

enum class CheckKind {
    HeadHeight,           // crown to chin against the crown and chin bands
    EyeLine,              // height of the eye line against the eye band
    Tilt,                 // eye line against the horizontal
    Centre,               // face against the centre line
    Brightness,           // mean brightness inside the frame
    BackgroundUniformity, // calm backdrop in the frame's margin
    BackgroundLightness,  // light backdrop in the frame's margin
};

struct Check
{
    CheckKind kind = CheckKind::HeadHeight;
    Verdict verdict = Verdict::Unknown;
    double value = 0;  // the measured value in the unit of valueText; 0 when unknown
    QString name;      // the row's caption, e.g. "Kopfhöhe"
    QString valueText; // the value for the user, e.g. "32,4 mm"
    QString text;      // a short German hint
};

struct Input
{
    QImage scaled;    // the scaled copy (makeScaledCopy)
    double scale = 1; // its pixels per photo pixel
    QRectF overlay;   // the template's frame in photo pixels
    // Nothing when the template's zones are not known (its ".zones" file is
    // damaged): the rows measured against them are Unknown then.
    std::optional<TemplateZones> zones;
    FaceFind face;            // photo pixels; found == false when no face is known
    double frameHeightMm = 0; // the frame's height on paper; 0 shows values in % of it
    // The whole photo's mean brightness as "Passbilder erstellen" measures
    // it (SheetOps::GetAverageBrightness of the full photo, not the copy);
    // -1 when not known. Its warning judges this value, so the panel shows it
    // beside the frame's.
    int photoBrightness = -1;
};

// Every check, in the order of CheckKind. Without a face the face-based
// rows are Unknown; brightness and background are measured in any case
// (all Unknown when the frame does not meet the photo).
[[nodiscard]] QList<Check> evaluate(const Input &input);

[[nodiscard]] QString
verdictName(Verdict v); // "bestanden", "Warnung", "nicht bestanden", "unbekannt"

} // namespace Compliance
