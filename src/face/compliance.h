#pragma once

#include "face/facefind.h"
#include "template/templatezones.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// Whether a photo, cut to the overlay's frame, is likely to pass as a
// biometric passport photo: head size and position against the template's
// zones (or the head height it publishes), the head's pose from the
// landmarks, eyes and mouth, sharpness, exposure and lighting of the face,
// brightness and background. Pure functions on a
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
    BackgroundLightness,  // light backdrop in the frame's margin (or the template's rule)
    Yaw,                  // head turned sideways (landmarks)
    Pitch,                // chin lifted or lowered (landmarks)
    EyesOpen,             // eye aspect ratio of the less open eye
    MouthClosed,          // mouth aspect ratio of the inner lips
    Sharpness,            // high-frequency share of the face at a fixed size
    Exposure,             // clipped highlights and shadows, level of the face
    EvenLighting,         // left against right half of the face
    BackgroundShadow,     // backdrop beside the head against the rest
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
    // The head height (chin to crown) the template's office publishes, in
    // tenths of a millimetre on the printed photo (TemplateRules); 0: none,
    // the crown and chin bands judge it then.
    int headMinTenths = 0;
    int headMaxTenths = 0;
    // The backgrounds the office accepts (TemplateRules::background, the
    // words of kBackgroundWords); empty: any light plain backdrop.
    QStringList background;
};

// Every check, in the order of CheckKind. Without a face the face-based
// rows are Unknown, without the 68 landmarks those of pose, eyes and mouth;
// brightness and background are measured in any case (all Unknown when the
// frame does not meet the photo).
[[nodiscard]] QList<Check> evaluate(const Input &input);

// The input for a whole photo (the batch; the panel keeps its own copy).
[[nodiscard]] Input inputFor(const QImage &photo, const QRectF &overlay,
                             const std::optional<TemplateZones> &zones, const FaceFind &face,
                             double frameHeightMm);

// One line for a report, e.g. "Kopfhöhe: bestanden – 34,0 mm, passt (31,0–36,0 mm)".
[[nodiscard]] QString reportLine(const Check &check);

[[nodiscard]] QString
verdictName(Verdict v); // "bestanden", "Warnung", "nicht bestanden", "unbekannt"

} // namespace Compliance
