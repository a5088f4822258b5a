#include "face/compliance.h"

#include "face/boxreduce.h"
#include "face/facegeometry.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetimageops.h"
#include "template/templaterules.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Compliance {

namespace {

// --- Limits. Fractions are of the frame's height (or width for the centre).

// How far outside a band still only warns: just under 1 mm of a 45 mm
// photo, about what placing by hand and the detector's crown and chin
// estimates are off by; a larger miss is a real one.
constexpr double kNearBand = 0.022;

// Eye-line tilt in degrees: the German guidance wants a straight head; a
// tilt that the eye hardly sees (up to 2 degrees) passes, beyond 5 it is
// refused.
constexpr double kTiltWarn = 2;
constexpr double kTiltFail = 5;

// Offset of the face from the centre line, as a fraction of the frame's
// width: 3 % is about 1 mm of 35 mm (passes), 6 % about 2 mm (warns).
constexpr double kCentrePass = 0.03;
constexpr double kCentreWarn = 0.06;

// Mean brightness (the crop's measure: mean of the channel means, 0..255).
// Too bright is the crop's own warning limit (kBrightnessWarningLimit); too
// dark is ours: a frame whose mean lies under 90 is visibly underexposed
// (face in shadow), under 60 the face's features are lost.
constexpr int kDarkWarn = 90;
constexpr int kDarkFail = 60;

// The backdrop: it must be plain and light (neutral light grey is the
// ideal). Luma (0..255, ITU-R BT.601 weights) of the margin: 150 and more is
// a light backdrop, 110..150 a mid grey that copes badly with dark hair,
// under 110 dark.
constexpr int kBackdropLightPass = 150;
constexpr int kBackdropLightWarn = 110;
// Uniformity, two measures on the box-filtered copy:
// - spread: standard deviation of the margin's luma. Studio light falls off
//   towards the corners and leaves a soft gradient of some 10 levels; an
//   object, a shadow or a door frame in the backdrop spreads it far wider.
// - texture: mean absolute difference of neighbouring pixels. A plain wall
//   stays under 2 on the reduced copy (the sensor noise is averaged away);
//   patterns, wallpaper and stripes give many times that.
constexpr double kSpreadPass = 14;
constexpr double kSpreadWarn = 28;
constexpr double kTexturePass = 4;
constexpr double kTextureWarn = 8;
// The margin the backdrop is measured in: the band above the crown band
// (at least kTopBand of the height) and a strip of kSideStrip of the width at
// each side, from the top down to the lower edge of the eye band; without
// the face box widened by kFaceWiden of its width at each side (hair and
// ears) and reaching up to the crown.
constexpr double kTopBand = 0.04;
constexpr double kSideStrip = 0.12;
constexpr double kFaceWiden = 0.25;
// Fewer margin pixels than this tell nothing about the backdrop.
constexpr qint64 kMinMarginPixels = 64;

inline const quint32 *scanLine(const QImage &img, int y)
{
    return reinterpret_cast<const quint32 *>(img.constBits() + qsizetype(y) * img.bytesPerLine());
}

inline int luma(quint32 v)
{
    return int((77 * ((v >> 16) & 0xFF) + 150 * ((v >> 8) & 0xFF) + 29 * (v & 0xFF)) >> 8);
}

QString number(double v, int decimals)
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(v, 'f', decimals);
}

Verdict worse(Verdict a, Verdict b)
{
    auto rank = [](Verdict v) {
        switch (v) {
        case Verdict::Fail:
            return 3;
        case Verdict::Warn:
            return 2;
        case Verdict::Pass:
            return 1;
        case Verdict::Unknown:
            break;
        }
        return 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

// A measured fraction against a band [low, high]: inside passes, within
// kNearBand outside warns, beyond fails. Sign of the miss: -1 below, +1 above.
Verdict againstBand(double v, double low, double high, int *miss)
{
    *miss = v < low ? -1 : (v > high ? 1 : 0);
    const double off = v < low ? low - v : (v > high ? v - high : 0);
    if (off <= 0)
        return Verdict::Pass;
    return off <= kNearBand ? Verdict::Warn : Verdict::Fail;
}

// Lengths on paper when the frame's height is known, else in % of the frame.
struct Units
{
    double perFraction; // mm (or %) per fraction of the frame's height
    QString unit;
    int decimals;

    [[nodiscard]] double of(double fraction) const { return fraction * perFraction; }
    [[nodiscard]] QString text(double fraction) const
    {
        return number(of(fraction), decimals) + unit;
    }
    [[nodiscard]] QString range(double low, double high) const
    {
        return number(of(low), decimals) + QStringLiteral("–") + number(of(high), decimals) + unit;
    }
};

Check make(CheckKind kind, const QString &name)
{
    Check c;
    c.kind = kind;
    c.name = name;
    return c;
}

Check unknown(CheckKind kind, const QString &name, const QString &text)
{
    Check c = make(kind, name);
    c.valueText = QStringLiteral("–");
    c.text = text;
    return c;
}

QString noFaceText() { return QStringLiteral("kein Gesicht erkannt"); }

QString noZonesText() { return QStringLiteral("Kopfzonen der Schablone unlesbar"); }

Check headHeight(const Input &in, const Units &u)
{
    const QString name = QStringLiteral("Kopfhöhe");
    if (!in.face.found || in.face.chinY <= in.face.crownY)
        return unknown(CheckKind::HeadHeight, name, noFaceText());
    const double h = (in.face.chinY - in.face.crownY) / in.overlay.height();
    Check c = make(CheckKind::HeadHeight, name);
    c.value = u.of(h);
    c.valueText = u.text(h);
    double low = 0, high = 0;
    QString allowed;
    if (in.headMinTenths > 0 && in.headMaxTenths >= in.headMinTenths && in.frameHeightMm > 0) {
        // The office's published range on paper, as fractions of the frame.
        low = in.headMinTenths / 10.0 / in.frameHeightMm;
        high = in.headMaxTenths / 10.0 / in.frameHeightMm;
        allowed = QStringLiteral(" (Vorgabe %1)").arg(u.range(low, high));
    } else if (in.zones) {
        // The smallest head reaches from the crown band's lower edge to the
        // chin band's upper edge, the largest from edge to outer edge.
        const TemplateZones &z = *in.zones;
        low = z.chinTop - z.crownBottom;
        high = z.chinBottom - z.crownTop;
        allowed = QStringLiteral(" (%1)").arg(u.range(low, high));
    } else {
        c.value = 0;
        c.valueText = QStringLiteral("–");
        c.text = noZonesText();
        return c;
    }
    int miss = 0;
    c.verdict = againstBand(h, low, high, &miss);
    // The head grows in the frame when the frame shrinks around it.
    if (miss == 0)
        c.text = QStringLiteral("passt") + allowed;
    else if (miss < 0)
        c.text = (c.verdict == Verdict::Warn ? QStringLiteral("etwas zu klein")
                                             : QStringLiteral("zu klein")) +
                 allowed + QStringLiteral(" – Schablone kleiner ziehen");
    else
        c.text = (c.verdict == Verdict::Warn ? QStringLiteral("etwas zu groß")
                                             : QStringLiteral("zu groß")) +
                 allowed + QStringLiteral(" – Schablone größer ziehen");
    return c;
}

Check eyeLine(const Input &in, const Units &u)
{
    const QString name = QStringLiteral("Augenlinie");
    if (!in.face.found)
        return unknown(CheckKind::EyeLine, name, noFaceText());
    if (!in.face.eyesFound)
        return unknown(CheckKind::EyeLine, name, QStringLiteral("Augen nicht erkannt"));
    if (!in.zones)
        return unknown(CheckKind::EyeLine, name, noZonesText());
    const TemplateZones &z = *in.zones;
    const double eyeY = (in.face.leftEye.y() + in.face.rightEye.y()) / 2;
    const double e = (eyeY - in.overlay.top()) / in.overlay.height();
    Check c = make(CheckKind::EyeLine, name);
    int miss = 0;
    c.verdict = againstBand(e, z.eyeTop, z.eyeBottom, &miss);
    c.value = u.of(e);
    c.valueText = u.text(e);
    const QString allowed = QStringLiteral(" (%1 von oben)").arg(u.range(z.eyeTop, z.eyeBottom));
    if (miss == 0)
        c.text = QStringLiteral("im Augenbereich") + allowed;
    else
        c.text = (miss < 0 ? QStringLiteral("zu weit oben") : QStringLiteral("zu weit unten")) +
                 allowed +
                 (miss < 0 ? QStringLiteral(" – Schablone nach oben schieben")
                           : QStringLiteral(" – Schablone nach unten schieben"));
    return c;
}

Check tilt(const Input &in)
{
    const QString name = QStringLiteral("Neigung");
    if (!in.face.found)
        return unknown(CheckKind::Tilt, name, noFaceText());
    if (!in.face.eyesFound)
        return unknown(CheckKind::Tilt, name, QStringLiteral("Augen nicht erkannt"));
    // The landmarks' eye centres where they are known (six points an eye,
    // steadier than the detector's eye estimate).
    const double signedTilt = FaceGeometry::complete(in.face.landmarks)
                                  ? FaceGeometry::pose(in.face.landmarks).roll
                                  : in.face.tiltDegrees;
    const double t = std::abs(signedTilt);
    Check c = make(CheckKind::Tilt, name);
    c.value = t;
    c.valueText = number(t, 1) + QStringLiteral("°");
    if (t > kTiltFail) {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("zu stark geneigt (max. %1°) – Kopf gerade halten")
                     .arg(number(kTiltWarn, 0));
    } else if (t > kTiltWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("leicht geneigt (max. %1°) – Kopf gerade halten")
                     .arg(number(kTiltWarn, 0));
    } else {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("gerade");
    }
    return c;
}

Check centre(const Input &in, const Units &u)
{
    const QString name = QStringLiteral("Mittig");
    if (!in.face.found)
        return unknown(CheckKind::Centre, name, noFaceText());
    if (!in.zones)
        return unknown(CheckKind::Centre, name, noZonesText());
    // The eyes' middle is a steadier centre than the detector's box.
    const double x = in.face.eyesFound ? (in.face.leftEye.x() + in.face.rightEye.x()) / 2
                                       : in.face.face.center().x();
    const double off = (x - in.overlay.left()) / in.overlay.width() - in.zones->centreX;
    const double offAbs = std::abs(off);
    // Shown in the same unit as the heights: width fraction -> height fraction.
    const double asHeight = offAbs * in.overlay.width() / in.overlay.height();
    Check c = make(CheckKind::Centre, name);
    c.value = u.of(asHeight);
    c.valueText = u.text(asHeight);
    if (offAbs <= kCentrePass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("mittig");
        return c;
    }
    c.verdict = offAbs <= kCentreWarn ? Verdict::Warn : Verdict::Fail;
    // Face left of the centre line: the frame goes left with it.
    c.text = off < 0 ? QStringLiteral("zu weit links – Schablone nach links schieben")
                     : QStringLiteral("zu weit rechts – Schablone nach rechts schieben");
    return c;
}

// photoBrightness: the whole photo's (Input::photoBrightness), -1 unknown.
Check brightness(const QImage &frame, int photoBrightness)
{
    const QString name = QStringLiteral("Helligkeit");
    if (frame.isNull())
        return unknown(CheckKind::Brightness, name, QStringLiteral("Rahmen außerhalb des Bildes"));
    // The crop's own measure, so the panel and the crop's warning agree.
    const int b = SheetOps::GetAverageBrightness(frame);
    Check c = make(CheckKind::Brightness, name);
    c.value = b;
    c.valueText = photoBrightness < 0 ? QString::number(b)
                                      : QStringLiteral("%1 (Bild %2)").arg(b).arg(photoBrightness);
    if (b > kBrightnessWarningLimit) {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("zu hell (max. %1)").arg(kBrightnessWarningLimit);
    } else if (b < kDarkFail) {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("zu dunkel");
    } else if (b < kDarkWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("etwas dunkel");
    } else if (photoBrightness > kBrightnessWarningLimit) {
        // The frame is fine, but "Passbilder erstellen" judges the whole
        // photo (a wide light backdrop) and will warn: say so here too.
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("Rahmen in Ordnung; das ganze Bild ist zu hell (max. %1), "
                                "„Passbilder erstellen“ weist darauf hin")
                     .arg(kBrightnessWarningLimit);
    } else {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("in Ordnung");
    }
    return c;
}

struct MarginStats
{
    qint64 count = 0;
    double mean = 0;
    double spread = 0;                   // standard deviation of the luma
    double texture = 0;                  // mean absolute difference of neighbours
    double red = 0, green = 0, blue = 0; // mean colour
};

// The backdrop's statistics in the frame's margin (see kTopBand and the
// lines after it). frame: the frame's rectangle in pixels of the copy
// (may reach past the image); only pixels of the image count.
MarginStats marginStats(const Input &in, const QRectF &frame)
{
    // Without the template's zones: the fixed top band and the sides down
    // to the middle.
    const double topBand = in.zones ? std::max(in.zones->crownTop, kTopBand) : kTopBand;
    const double sideBottom = in.zones && in.zones->eyeBottom > 0 ? in.zones->eyeBottom : 0.5;
    // The face's exclusion, in pixels of the copy.
    bool exclude = in.face.found;
    QRectF faceZone;
    if (exclude) {
        const QRectF f = in.face.face;
        const double crown =
            in.face.crownY < in.face.chinY ? in.face.crownY : f.top() - f.height() / 2;
        const double chin = in.face.crownY < in.face.chinY ? in.face.chinY : f.bottom();
        faceZone = QRectF(QPointF(f.left() - kFaceWiden * f.width(), std::min(crown, f.top())),
                          QPointF(f.right() + kFaceWiden * f.width(), std::max(chin, f.bottom())));
        faceZone = QRectF(faceZone.topLeft() * in.scale, faceZone.bottomRight() * in.scale);
    }
    const QImage &img = in.scaled;
    const int x0 = std::max(0, int(std::floor(frame.left())));
    const int x1 = std::min(img.width(), int(std::ceil(frame.right())));
    const int y0 = std::max(0, int(std::floor(frame.top())));
    const int y1 = std::min(img.height(), int(std::ceil(frame.bottom())));
    MarginStats s;
    if (x0 >= x1 || y0 >= y1)
        return s;

    // The margin's pixels of one row as up to four [begin, end) spans.
    auto spans = [&](int y, int out[4][2]) {
        int n = 0;
        const double fy = (y + 0.5 - frame.top()) / frame.height();
        auto add = [&](double fromX, double toX) {
            int b = std::max(x0, int(std::ceil(fromX - 0.5)));
            int e = std::min(x1, int(std::ceil(toX - 0.5)));
            if (exclude && y + 0.5 >= faceZone.top() && y + 0.5 < faceZone.bottom()) {
                const int fb = int(std::ceil(faceZone.left() - 0.5));
                const int fe = int(std::ceil(faceZone.right() - 0.5));
                if (fb <= b && fe >= e)
                    return;
                if (fb > b && fe < e) { // the face splits the span
                    out[n][0] = b;
                    out[n][1] = fb;
                    ++n;
                    b = fe;
                } else if (fb <= b && fe > b) {
                    b = fe;
                } else if (fb < e && fe >= e) {
                    e = fb;
                }
            }
            if (b < e) {
                out[n][0] = b;
                out[n][1] = e;
                ++n;
            }
        };
        if (fy < topBand) {
            add(frame.left(), frame.right());
        } else if (fy < sideBottom) {
            add(frame.left(), frame.left() + kSideStrip * frame.width());
            add(frame.right() - kSideStrip * frame.width(), frame.right());
        }
        return n;
    };

    quint64 sum = 0, sumSq = 0, diffSum = 0, diffCount = 0, sumR = 0, sumG = 0, sumB = 0;
    std::vector<int> prevLuma(size_t(x1 - x0), -1), rowLuma(size_t(x1 - x0), -1);
    for (int y = y0; y < y1; ++y) {
        std::fill(rowLuma.begin(), rowLuma.end(), -1);
        int sp[4][2];
        const int n = spans(y, sp);
        const quint32 *line = scanLine(img, y);
        for (int i = 0; i < n; ++i) {
            int prev = -1;
            for (int x = sp[i][0]; x < sp[i][1]; ++x) {
                const int l = luma(line[x]);
                sumR += (line[x] >> 16) & 0xFF;
                sumG += (line[x] >> 8) & 0xFF;
                sumB += line[x] & 0xFF;
                rowLuma[size_t(x - x0)] = l;
                sum += quint64(l);
                sumSq += quint64(l) * quint64(l);
                ++s.count;
                if (prev >= 0) {
                    diffSum += quint64(std::abs(l - prev));
                    ++diffCount;
                }
                const int above = prevLuma[size_t(x - x0)];
                if (above >= 0) {
                    diffSum += quint64(std::abs(l - above));
                    ++diffCount;
                }
                prev = l;
            }
        }
        std::swap(prevLuma, rowLuma);
    }
    if (s.count == 0)
        return s;
    s.mean = double(sum) / double(s.count);
    s.spread = std::sqrt(std::max(0.0, double(sumSq) / double(s.count) - s.mean * s.mean));
    s.texture = diffCount ? double(diffSum) / double(diffCount) : 0;
    s.red = double(sumR) / double(s.count);
    s.green = double(sumG) / double(s.count);
    s.blue = double(sumB) / double(s.count);
    return s;
}

Check backgroundUniformity(const MarginStats &m)
{
    const QString name = QStringLiteral("Hintergrund einfarbig");
    if (m.count < kMinMarginPixels)
        return unknown(CheckKind::BackgroundUniformity, name,
                       QStringLiteral("zu wenig Hintergrund im Rahmen"));
    Check c = make(CheckKind::BackgroundUniformity, name);
    const Verdict spread = m.spread <= kSpreadPass   ? Verdict::Pass
                           : m.spread <= kSpreadWarn ? Verdict::Warn
                                                     : Verdict::Fail;
    const Verdict texture = m.texture <= kTexturePass   ? Verdict::Pass
                            : m.texture <= kTextureWarn ? Verdict::Warn
                                                        : Verdict::Fail;
    c.verdict = worse(spread, texture);
    c.value = m.spread;
    c.valueText = QStringLiteral("Streuung %1").arg(number(m.spread, 1));
    if (c.verdict == Verdict::Pass)
        c.text = QStringLiteral("ruhig");
    else if (texture == c.verdict)
        c.text = c.verdict == Verdict::Warn ? QStringLiteral("leicht gemustert")
                                            : QStringLiteral("gemustert oder unruhig");
    else
        c.text = c.verdict == Verdict::Warn ? QStringLiteral("etwas ungleichmäßig")
                                            : QStringLiteral("ungleichmäßig");
    return c;
}

// One accepted background colour: the least luma and how the mean colour
// may lean. Own numbers, read from the words' plain meaning: white is
// nearly neutral and near the top of the scale (a white wall photographed
// without clipping measures 225 and more), off-white and cream a little
// darker and warmer, light grey neutral and at least light (150, as for
// any light backdrop), light blue with blue clearly above red.
struct BackdropColour
{
    QString word;
    int minLuma;
    double maxChroma; // largest spread of the mean's R, G and B
    bool blueish;
    bool warm;
};

const BackdropColour *backdropColour(const QString &word)
{
    static const BackdropColour colours[] = {
        {QStringLiteral("white"), 225, 15, false, false},
        {QStringLiteral("offwhite"), 200, 20, false, false},
        {QStringLiteral("cream"), 200, 40, false, true},
        {QStringLiteral("lightgrey"), kBackdropLightPass, 15, false, false},
        {QStringLiteral("lightblue"), kBackdropLightPass, 255, true, false},
        {QStringLiteral("light"), kBackdropLightPass, 255, false, false},
    };
    for (const BackdropColour &c : colours) {
        if (c.word == word)
            return &c;
    }
    return nullptr;
}

// How far under its colour's least luma a backdrop still only warns: a
// white wall photographed a little dark measures 210 to 225; a grey of
// 200 is no white any more.
constexpr int kBackdropNear = 15;

Check backgroundLightness(const MarginStats &m, const QStringList &words)
{
    const QString name = QStringLiteral("Hintergrund hell");
    if (m.count < kMinMarginPixels)
        return unknown(CheckKind::BackgroundLightness, name,
                       QStringLiteral("zu wenig Hintergrund im Rahmen"));
    Check c = make(CheckKind::BackgroundLightness, name);
    c.value = std::round(m.mean);
    c.valueText = QString::number(int(c.value));
    QList<const BackdropColour *> rule;
    for (const QString &w : words) {
        if (const BackdropColour *colour = backdropColour(w))
            rule << colour;
    }
    if (rule.isEmpty()) {
        if (m.mean >= kBackdropLightPass) {
            c.verdict = Verdict::Pass;
            c.text = QStringLiteral("hell");
        } else if (m.mean >= kBackdropLightWarn) {
            c.verdict = Verdict::Warn;
            c.text = QStringLiteral("etwas dunkel – helleren Hintergrund wählen");
        } else {
            c.verdict = Verdict::Fail;
            c.text = QStringLiteral("zu dunkel – hellen, einfarbigen Hintergrund wählen");
        }
        return c;
    }
    const double chroma = std::max({m.red, m.green, m.blue}) - std::min({m.red, m.green, m.blue});
    const QString wanted = backgroundText(words);
    c.verdict = Verdict::Fail;
    for (const BackdropColour *colour : rule) {
        const bool tint = chroma <= colour->maxChroma &&
                          (!colour->blueish || m.blue > m.red + 10) &&
                          (!colour->warm || m.red >= m.blue);
        if (tint && m.mean >= colour->minLuma) {
            c.verdict = Verdict::Pass;
            break;
        }
        if (tint && m.mean >= colour->minLuma - kBackdropNear)
            c.verdict = Verdict::Warn;
    }
    if (c.verdict == Verdict::Pass)
        c.text = QStringLiteral("entspricht der Vorgabe (%1)").arg(wanted);
    else if (c.verdict == Verdict::Warn)
        c.text =
            QStringLiteral("etwas dunkel für die Vorgabe (%1) – Hintergrund heller ausleuchten")
                .arg(wanted);
    else
        c.text = QStringLiteral("entspricht nicht der Vorgabe (%1) – Hintergrund in dieser Farbe "
                                "wählen")
                     .arg(wanted);
    return c;
}

// --- Pose, eyes and mouth from the 68 landmarks.

// Yaw and pitch in degrees. ISO/IEC 19794-5 (full frontal image) asks for
// a pose within 5 degrees of frontal in yaw and pitch: that passes. The
// landmark fit of a generic face is itself off by a few degrees on real
// faces, so only beyond twice that is the photo refused.
constexpr double kPosePass = 5;
constexpr double kPoseFail = 10;
// Eye aspect ratio of the less open eye. Open eyes measure 0.25 to 0.35,
// closed ones under 0.15 (Soukupová and Čech 2016, who blink-detect at
// 0.2); narrow or smiling eyes go down to about 0.18, which still passes.
// ISO/IEC 19794-5 and the German sample board ask for both eyes open
// without a number.
constexpr double kEyesPass = 0.17;
constexpr double kEyesFail = 0.12;
// Mouth aspect ratio of the inner lips: closed lips measure under 0.05;
// lips just apart (teeth showing) up to about 0.15; an open mouth beyond.
// The standards ask for a closed mouth and a neutral expression, without a
// number.
constexpr double kMouthPass = 0.08;
constexpr double kMouthFail = 0.18;

QString noLandmarksText() { return QStringLiteral("Gesichtsmerkmale nicht erkannt"); }

Check poseCheck(const Input &in, CheckKind kind)
{
    const bool yaw = kind == CheckKind::Yaw;
    const QString name = yaw ? QStringLiteral("Kopfdrehung") : QStringLiteral("Kopfhaltung");
    if (!in.face.found)
        return unknown(kind, name, noFaceText());
    if (!FaceGeometry::complete(in.face.landmarks))
        return unknown(kind, name, noLandmarksText());
    const FaceGeometry::Pose p = FaceGeometry::pose(in.face.landmarks);
    const double v = yaw ? p.yaw : p.pitch;
    Check c = make(kind, name);
    c.value = v;
    c.valueText = number(v, 1) + QStringLiteral("°");
    const double a = std::abs(v);
    c.verdict = a <= kPosePass ? Verdict::Pass : a <= kPoseFail ? Verdict::Warn : Verdict::Fail;
    if (c.verdict == Verdict::Pass) {
        c.text = yaw ? QStringLiteral("frontal") : QStringLiteral("gerade");
        return c;
    }
    const QString limit = QStringLiteral(" (max. %1°)").arg(number(kPosePass, 0));
    if (yaw) {
        // Positive yaw: the face turns towards the picture's right, the
        // person's own left.
        c.text = (v > 0 ? QStringLiteral("Kopf zur Seite gedreht – Gesicht etwas nach links "
                                         "(im Bild) zur Kamera drehen")
                        : QStringLiteral("Kopf zur Seite gedreht – Gesicht etwas nach rechts "
                                         "(im Bild) zur Kamera drehen")) +
                 limit;
    } else {
        c.text = (v > 0 ? QStringLiteral("Kinn gehoben – Kinn etwas senken")
                        : QStringLiteral("Kinn gesenkt – Kinn etwas heben")) +
                 limit;
    }
    return c;
}

Check eyesOpen(const Input &in)
{
    const QString name = QStringLiteral("Augen offen");
    if (!in.face.found)
        return unknown(CheckKind::EyesOpen, name, noFaceText());
    if (!FaceGeometry::complete(in.face.landmarks))
        return unknown(CheckKind::EyesOpen, name, noLandmarksText());
    const double ear =
        std::min(FaceGeometry::eyeAspect(in.face.landmarks, FaceGeometry::kLeftEye),
                 FaceGeometry::eyeAspect(in.face.landmarks, FaceGeometry::kRightEye));
    Check c = make(CheckKind::EyesOpen, name);
    c.value = ear;
    c.valueText = number(ear, 2);
    if (ear >= kEyesPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("offen");
    } else if (ear >= kEyesFail) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("halb geschlossen – Augen weit öffnen");
    } else {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("geschlossen – Augen öffnen");
    }
    return c;
}

Check mouthClosed(const Input &in)
{
    const QString name = QStringLiteral("Mund geschlossen");
    if (!in.face.found)
        return unknown(CheckKind::MouthClosed, name, noFaceText());
    if (!FaceGeometry::complete(in.face.landmarks))
        return unknown(CheckKind::MouthClosed, name, noLandmarksText());
    const double mar = FaceGeometry::mouthAspect(in.face.landmarks);
    Check c = make(CheckKind::MouthClosed, name);
    c.value = mar;
    c.valueText = number(mar, 2);
    if (mar <= kMouthPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("geschlossen");
    } else if (mar <= kMouthFail) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("leicht geöffnet – Mund schließen, neutraler Ausdruck");
    } else {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("geöffnet – Mund schließen");
    }
    return c;
}

// --- The face's pixels.

// The inner face in pixels of the copy: between the jaw line's sides, from
// the brows to the chin, a tenth of its width off each side (hair and
// backdrop at the cheeks' edge); without landmarks the detector's box
// (brows to chin, cheek to cheek) shrunk alike. midX: the nose's line.
struct FaceArea
{
    QRect rect;
    double midX = 0;
};

FaceArea faceArea(const Input &in)
{
    FaceArea a;
    QRectF r;
    double mid = 0;
    if (FaceGeometry::complete(in.face.landmarks)) {
        const QList<QPointF> &p = in.face.landmarks;
        double left = p.at(0).x(), right = p.at(0).x();
        for (int i = 1; i <= 16; ++i) {
            left = std::min(left, p.at(i).x());
            right = std::max(right, p.at(i).x());
        }
        r = QRectF(QPointF(left, FaceGeometry::browTop(p)),
                   QPointF(right, FaceGeometry::chinPoint(p).y()));
        mid = (p.at(27).x() + p.at(30).x()) / 2;
    } else {
        r = in.face.face;
        mid = r.center().x();
    }
    r.adjust(r.width() / 10, 0, -r.width() / 10, 0);
    const QRectF scaled(r.topLeft() * in.scale, r.bottomRight() * in.scale);
    a.rect = scaled.toAlignedRect().intersected(in.scaled.rect());
    a.midX = mid * in.scale;
    return a;
}

// Fewer face pixels than this (a face of some 12 x 12 px) tell nothing.
constexpr int kMinFacePixels = 144;

// Sharpness: the face scaled to kSharpWidth px wide (a face on a printed
// passport photo is some 200 px wide at 300 dpi; at a fixed size the
// measure does not grow with the photo's resolution), the variance of its
// 4-neighbour Laplacian divided by the variance of its luma (so that
// contrast and exposure do not count). A sharp face keeps a good tenth of
// its variance in the finest detail (pores, lashes, hair); a face that is
// out of focus or shaken by a few pixels at this size keeps under a
// hundredth. Own limits, set between the two.
constexpr int kSharpWidth = 200;
constexpr double kSharpPass = 0.04;
constexpr double kSharpFail = 0.015;

Check sharpness(const Input &in, const FaceArea &area)
{
    const QString name = QStringLiteral("Schärfe");
    if (!in.face.found)
        return unknown(CheckKind::Sharpness, name, noFaceText());
    if (area.rect.width() * area.rect.height() < kMinFacePixels)
        return unknown(CheckKind::Sharpness, name, QStringLiteral("Gesicht zu klein"));
    const QImage grey =
        lumaOf(in.scaled.copy(area.rect)).scaledToWidth(kSharpWidth, Qt::SmoothTransformation);
    double sum = 0, sumSq = 0, lap = 0, lapSq = 0;
    qint64 n = 0, m = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            sum += row[x];
            sumSq += double(row[x]) * row[x];
            ++n;
            if (y == 0 || x == 0 || y == grey.height() - 1 || x == grey.width() - 1)
                continue;
            const double l = 4.0 * row[x] - row[x - 1] - row[x + 1] - grey.constScanLine(y - 1)[x] -
                             grey.constScanLine(y + 1)[x];
            lap += l;
            lapSq += l * l;
            ++m;
        }
    }
    const double var = n ? sumSq / double(n) - (sum / double(n)) * (sum / double(n)) : 0;
    const double lapVar = m ? lapSq / double(m) - (lap / double(m)) * (lap / double(m)) : 0;
    Check c = make(CheckKind::Sharpness, name);
    if (var < 1) {
        c.verdict = Verdict::Fail;
        c.valueText = QStringLiteral("0");
        c.text = QStringLiteral("keine Zeichnung im Gesicht – Belichtung und Schärfe prüfen");
        return c;
    }
    const double s = lapVar / var;
    c.value = s;
    c.valueText = number(s * 100, 1);
    if (s >= kSharpPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("scharf");
    } else if (s >= kSharpFail) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("etwas unscharf – auf die Augen scharf stellen");
    } else {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("unscharf – neu aufnehmen, scharf stellen und nicht verwackeln");
    }
    return c;
}

// Exposure of the face. Clipped: luma of 250 and more (highlights that
// lost their detail) or 5 and less (shadows that did). ICAO Doc 9303
// Part 3 wants no over- or underexposure and the face's detail kept; the
// numbers are ours: glasses and eyes leave a few clipped pixels on a
// well-exposed face (up to 2 % pass), a tenth of the face is lost detail
// a person sees at once. The face's mean luma: skin of any tone under
// proper light measures 90 to 210 (as the frame's brightness, 60 is the
// point where features are lost).
constexpr double kClipPass = 0.02;
constexpr double kClipFail = 0.08;
constexpr int kFaceDarkFail = 60;
constexpr int kFaceDarkWarn = 85;
constexpr int kFaceBrightWarn = 215;
constexpr int kFaceBrightFail = 235;

Check exposure(const Input &in, const FaceArea &area)
{
    const QString name = QStringLiteral("Belichtung");
    if (!in.face.found)
        return unknown(CheckKind::Exposure, name, noFaceText());
    if (area.rect.width() * area.rect.height() < kMinFacePixels)
        return unknown(CheckKind::Exposure, name, QStringLiteral("Gesicht zu klein"));
    qint64 n = 0, high = 0, low = 0, sum = 0;
    for (int y = area.rect.top(); y <= area.rect.bottom(); ++y) {
        const quint32 *line = scanLine(in.scaled, y);
        for (int x = area.rect.left(); x <= area.rect.right(); ++x) {
            const int l = luma(line[x]);
            high += l >= 250;
            low += l <= 5;
            sum += l;
            ++n;
        }
    }
    const double hi = double(high) / double(n), lo = double(low) / double(n);
    const double mean = double(sum) / double(n);
    Check c = make(CheckKind::Exposure, name);
    c.value = mean;
    c.valueText = QStringLiteral("%1 (%2 % hell, %3 % dunkel)")
                      .arg(qRound(mean))
                      .arg(number(hi * 100, 0), number(lo * 100, 0));
    const bool tooBright = hi > kClipFail || mean > kFaceBrightFail;
    const bool tooDark = lo > kClipFail || mean < kFaceDarkFail;
    if (tooBright || tooDark) {
        c.verdict = Verdict::Fail;
        c.text = tooBright ? QStringLiteral("überbelichtet, Lichter ausgefressen – Belichtung "
                                            "verringern oder Licht abschwächen")
                           : QStringLiteral("unterbelichtet – heller belichten oder mehr Licht "
                                            "auf das Gesicht");
    } else if (hi > kClipPass || mean > kFaceBrightWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("etwas hell – Belichtung etwas verringern");
    } else if (lo > kClipPass || mean < kFaceDarkWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("etwas dunkel – etwas heller belichten");
    } else {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("in Ordnung");
    }
    return c;
}

// Left against right half of the face: the difference of their mean luma
// over the brighter one's. ICAO Doc 9303 Part 3 asks for equally
// distributed light with no shadows on the face and gives no number; ours:
// a face whose halves differ by up to 15 % looks evenly lit (the nose's
// own shading takes some), beyond 30 % one side is visibly in shadow.
constexpr double kLightPass = 0.15;
constexpr double kLightFail = 0.30;

Check evenLighting(const Input &in, const FaceArea &area)
{
    const QString name = QStringLiteral("Ausleuchtung");
    if (!in.face.found)
        return unknown(CheckKind::EvenLighting, name, noFaceText());
    if (area.rect.width() * area.rect.height() < kMinFacePixels)
        return unknown(CheckKind::EvenLighting, name, QStringLiteral("Gesicht zu klein"));
    const int mid =
        std::clamp(int(std::lround(area.midX)), area.rect.left() + 1, area.rect.right());
    qint64 sums[2] = {0, 0}, counts[2] = {0, 0};
    for (int y = area.rect.top(); y <= area.rect.bottom(); ++y) {
        const quint32 *line = scanLine(in.scaled, y);
        for (int x = area.rect.left(); x <= area.rect.right(); ++x) {
            const int side = x < mid ? 0 : 1;
            sums[side] += luma(line[x]);
            ++counts[side];
        }
    }
    const double left = counts[0] ? double(sums[0]) / double(counts[0]) : 0;
    const double right = counts[1] ? double(sums[1]) / double(counts[1]) : 0;
    const double brighter = std::max(left, right);
    const double d = brighter > 0 ? std::abs(left - right) / brighter : 0;
    Check c = make(CheckKind::EvenLighting, name);
    c.value = d;
    c.valueText = QStringLiteral("%1 %").arg(number(d * 100, 0));
    if (d <= kLightPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("gleichmäßig");
        return c;
    }
    c.verdict = d <= kLightFail ? Verdict::Warn : Verdict::Fail;
    c.text = (left < right ? QStringLiteral("linke Gesichtshälfte (im Bild) dunkler")
                           : QStringLiteral("rechte Gesichtshälfte (im Bild) dunkler")) +
             QStringLiteral(" – von vorn oder von beiden Seiten beleuchten");
    return c;
}

// A shadow behind the head: the backdrop just beside the head (each side,
// from the eye line down to the chin, where a flash's shadow falls) and
// just above it, each region's mean luma against the brightest of them. A
// backdrop that is evenly lit differs by a few per cent; a shadow a person
// notices takes a tenth of the light away, a hard one a fifth and more.
// ICAO Doc 9303 Part 3 wants no shadows on the background and gives no
// number: these are ours.
constexpr double kShadowPass = 0.10;
constexpr double kShadowFail = 0.20;
// The regions, in widths of the detector's box: beside the head from
// kFaceWiden outside it on for kShadowReach.
constexpr double kShadowReach = 0.35;

Check backgroundShadow(const Input &in, const QRectF &frame)
{
    const QString name = QStringLiteral("Schatten");
    if (!in.face.found || in.face.chinY <= in.face.crownY)
        return unknown(CheckKind::BackgroundShadow, name, noFaceText());
    const QRectF f(in.face.face.topLeft() * in.scale, in.face.face.bottomRight() * in.scale);
    const double crown = in.face.crownY * in.scale, chin = in.face.chinY * in.scale;
    const double head = chin - crown;
    const double eyeY = in.face.eyesFound
                            ? (in.face.leftEye.y() + in.face.rightEye.y()) / 2 * in.scale
                            : crown + head * 0.45;
    const double inner = kFaceWiden * f.width(), reach = kShadowReach * f.width();
    const double top = std::max(frame.top(), crown - 0.3 * head);
    const QRectF regions[3] = {
        QRectF(QPointF(f.left() - inner - reach, eyeY), QPointF(f.left() - inner, chin)),
        QRectF(QPointF(f.right() + inner, eyeY), QPointF(f.right() + inner + reach, chin)),
        QRectF(QPointF(f.left() - inner, top), QPointF(f.right() + inner, crown - 0.03 * head)),
    };
    double means[3];
    int usable = 0;
    double brightest = 0, darkest = 256;
    for (int i = 0; i < 3; ++i) {
        // Rows inside the frame; columns inside the photo (the wall beside
        // the head shows the shadow even where the frame ends first).
        QRect r = regions[i].toAlignedRect().intersected(in.scaled.rect());
        r.setTop(std::max(r.top(), int(std::floor(frame.top()))));
        r.setBottom(std::min(r.bottom(), int(std::ceil(frame.bottom())) - 1));
        means[i] = -1;
        if (r.width() <= 0 || r.height() <= 0 || qint64(r.width()) * r.height() < kMinMarginPixels)
            continue;
        qint64 sum = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const quint32 *line = scanLine(in.scaled, y);
            for (int x = r.left(); x <= r.right(); ++x)
                sum += luma(line[x]);
        }
        means[i] = double(sum) / (double(r.width()) * r.height());
        brightest = std::max(brightest, means[i]);
        darkest = std::min(darkest, means[i]);
        ++usable;
    }
    if (usable < 2 || brightest <= 0)
        return unknown(CheckKind::BackgroundShadow, name,
                       QStringLiteral("zu wenig Hintergrund neben dem Kopf"));
    const double d = 1 - darkest / brightest;
    Check c = make(CheckKind::BackgroundShadow, name);
    c.value = d;
    c.valueText = QStringLiteral("%1 %").arg(number(d * 100, 0));
    if (d <= kShadowPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("kein Schatten");
        return c;
    }
    c.verdict = d <= kShadowFail ? Verdict::Warn : Verdict::Fail;
    c.text = QStringLiteral("Schatten neben oder über dem Kopf – weiter von der Wand abrücken oder "
                            "den Hintergrund eigens ausleuchten");
    return c;
}

} // namespace

ScaledPhoto makeScaledCopy(const QImage &photo, qint64 targetPixels)
{
    if (photo.isNull() || photo.width() <= 0 || photo.height() <= 0)
        return {};
    const qint64 w = photo.width();
    const qint64 h = photo.height();
    const qint64 target = std::max<qint64>(1, targetPixels);
    qint64 f = 1;
    while ((w / f) * (h / f) > target && w / (f + 1) >= 1 && h / (f + 1) >= 1)
        ++f;
    if (f == 1)
        return {photo.convertToFormat(QImage::Format_RGB32), 1};

    QImage out = boxReduce(photo, int(f));
    if (out.isNull())
        return {};
    return {out, 1.0 / double(f)};
}

QList<Check> evaluate(const Input &in)
{
    const bool usable =
        !in.scaled.isNull() && in.overlay.width() > 0 && in.overlay.height() > 0 && in.scale > 0;
    const Units u = in.frameHeightMm > 0 ? Units{in.frameHeightMm, QStringLiteral(" mm"), 1}
                                         : Units{100, QStringLiteral(" %"), 0};
    QList<Check> checks;
    if (!usable) {
        const QString why = QStringLiteral("kein Bild oder keine Schablone");
        checks << unknown(CheckKind::HeadHeight, QStringLiteral("Kopfhöhe"), why)
               << unknown(CheckKind::EyeLine, QStringLiteral("Augenlinie"), why)
               << unknown(CheckKind::Tilt, QStringLiteral("Neigung"), why)
               << unknown(CheckKind::Centre, QStringLiteral("Mittig"), why)
               << unknown(CheckKind::Brightness, QStringLiteral("Helligkeit"), why)
               << unknown(CheckKind::BackgroundUniformity, QStringLiteral("Hintergrund einfarbig"),
                          why)
               << unknown(CheckKind::BackgroundLightness, QStringLiteral("Hintergrund hell"), why)
               << unknown(CheckKind::Yaw, QStringLiteral("Kopfdrehung"), why)
               << unknown(CheckKind::Pitch, QStringLiteral("Kopfhaltung"), why)
               << unknown(CheckKind::EyesOpen, QStringLiteral("Augen offen"), why)
               << unknown(CheckKind::MouthClosed, QStringLiteral("Mund geschlossen"), why)
               << unknown(CheckKind::Sharpness, QStringLiteral("Schärfe"), why)
               << unknown(CheckKind::Exposure, QStringLiteral("Belichtung"), why)
               << unknown(CheckKind::EvenLighting, QStringLiteral("Ausleuchtung"), why)
               << unknown(CheckKind::BackgroundShadow, QStringLiteral("Schatten"), why);
        return checks;
    }
    const QRectF frame(in.overlay.topLeft() * in.scale, in.overlay.bottomRight() * in.scale);
    const QRect inImage = frame.toAlignedRect().intersected(in.scaled.rect());
    // A copy of the frame only (a few hundred kilobytes of the reduced photo).
    const QImage framePixels = inImage.isEmpty() ? QImage() : in.scaled.copy(inImage);
    const MarginStats margin = marginStats(in, frame);

    checks << headHeight(in, u) << eyeLine(in, u) << tilt(in) << centre(in, u)
           << brightness(framePixels, in.photoBrightness) << backgroundUniformity(margin)
           << backgroundLightness(margin, in.background);
    const FaceArea area = in.face.found ? faceArea(in) : FaceArea();
    checks << poseCheck(in, CheckKind::Yaw) << poseCheck(in, CheckKind::Pitch) << eyesOpen(in)
           << mouthClosed(in) << sharpness(in, area) << exposure(in, area) << evenLighting(in, area)
           << backgroundShadow(in, frame);
    return checks;
}

Input inputFor(const QImage &photo, const QRectF &overlay,
               const std::optional<TemplateZones> &zones, const FaceFind &face,
               double frameHeightMm)
{
    ScaledPhoto copy = makeScaledCopy(photo);
    Input in;
    in.scaled = std::move(copy.image);
    in.scale = copy.scale;
    in.overlay = overlay;
    in.zones = zones;
    in.face = face;
    in.frameHeightMm = frameHeightMm;
    in.photoBrightness = photo.isNull() ? -1 : SheetOps::GetAverageBrightness(photo);
    return in;
}

QString reportLine(const Check &check)
{
    return QStringLiteral("%1: %2 – %3, %4")
        .arg(check.name, verdictName(check.verdict), check.valueText, check.text);
}

QString verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return QStringLiteral("bestanden");
    case Verdict::Warn:
        return QStringLiteral("Warnung");
    case Verdict::Fail:
        return QStringLiteral("nicht bestanden");
    case Verdict::Unknown:
        break;
    }
    return QStringLiteral("unbekannt");
}

} // namespace Compliance
