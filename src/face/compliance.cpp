#include "face/compliance.h"

#include "face/boxreduce.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetimageops.h"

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
    if (!in.zones)
        return unknown(CheckKind::HeadHeight, name, noZonesText());
    const TemplateZones &z = *in.zones;
    const double h = (in.face.chinY - in.face.crownY) / in.overlay.height();
    // The smallest head reaches from the crown band's lower edge to the
    // chin band's upper edge, the largest from edge to outer edge.
    const double low = z.chinTop - z.crownBottom;
    const double high = z.chinBottom - z.crownTop;
    Check c = make(CheckKind::HeadHeight, name);
    int miss = 0;
    c.verdict = againstBand(h, low, high, &miss);
    c.value = u.of(h);
    c.valueText = u.text(h);
    const QString allowed = QStringLiteral(" (%1)").arg(u.range(low, high));
    if (miss == 0)
        c.text = QStringLiteral("passt") + allowed;
    else if (miss < 0)
        c.text = (c.verdict == Verdict::Warn ? QStringLiteral("etwas zu klein")
                                             : QStringLiteral("zu klein")) +
                 allowed;
    else
        c.text = (c.verdict == Verdict::Warn ? QStringLiteral("etwas zu groß")
                                             : QStringLiteral("zu groß")) +
                 allowed;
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
        c.text =
            (miss < 0 ? QStringLiteral("zu weit oben") : QStringLiteral("zu weit unten")) + allowed;
    return c;
}

Check tilt(const Input &in)
{
    const QString name = QStringLiteral("Neigung");
    if (!in.face.found)
        return unknown(CheckKind::Tilt, name, noFaceText());
    if (!in.face.eyesFound)
        return unknown(CheckKind::Tilt, name, QStringLiteral("Augen nicht erkannt"));
    const double t = std::abs(in.face.tiltDegrees);
    Check c = make(CheckKind::Tilt, name);
    c.value = t;
    c.valueText = number(t, 1) + QStringLiteral("°");
    if (t > kTiltFail) {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("zu stark geneigt (max. %1°)").arg(number(kTiltWarn, 0));
    } else if (t > kTiltWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("leicht geneigt (max. %1°)").arg(number(kTiltWarn, 0));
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
    c.text = off < 0 ? QStringLiteral("zu weit links") : QStringLiteral("zu weit rechts");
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
    double spread = 0;  // standard deviation of the luma
    double texture = 0; // mean absolute difference of neighbours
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

    quint64 sum = 0, sumSq = 0, diffSum = 0, diffCount = 0;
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

Check backgroundLightness(const MarginStats &m)
{
    const QString name = QStringLiteral("Hintergrund hell");
    if (m.count < kMinMarginPixels)
        return unknown(CheckKind::BackgroundLightness, name,
                       QStringLiteral("zu wenig Hintergrund im Rahmen"));
    Check c = make(CheckKind::BackgroundLightness, name);
    c.value = std::round(m.mean);
    c.valueText = QString::number(int(c.value));
    if (m.mean >= kBackdropLightPass) {
        c.verdict = Verdict::Pass;
        c.text = QStringLiteral("hell");
    } else if (m.mean >= kBackdropLightWarn) {
        c.verdict = Verdict::Warn;
        c.text = QStringLiteral("etwas dunkel");
    } else {
        c.verdict = Verdict::Fail;
        c.text = QStringLiteral("zu dunkel");
    }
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
               << unknown(CheckKind::BackgroundLightness, QStringLiteral("Hintergrund hell"), why);
        return checks;
    }
    const QRectF frame(in.overlay.topLeft() * in.scale, in.overlay.bottomRight() * in.scale);
    const QRect inImage = frame.toAlignedRect().intersected(in.scaled.rect());
    // A copy of the frame only (a few hundred kilobytes of the reduced photo).
    const QImage framePixels = inImage.isEmpty() ? QImage() : in.scaled.copy(inImage);
    const MarginStats margin = marginStats(in, frame);

    checks << headHeight(in, u) << eyeLine(in, u) << tilt(in) << centre(in, u)
           << brightness(framePixels, in.photoBrightness) << backgroundUniformity(margin)
           << backgroundLightness(margin);
    return checks;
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
