#include "template/zonesfile.h"

#include "platform/readablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cmath>

namespace {

// The fallback for a 35 x 45 mm photo, in millimetres from the top edge of the
// 45 mm frame height:
// - Head height (crown to chin) 32 to 36 mm: Bundesdruckerei, Fotomustertafel
//   für Pass- und Ausweisfotos; ICAO Doc 9303 Part 3 gives the same as 70 to 80 %
//   of the photo's height (31.5 to 36 mm).
// - Crown band 3 to 5 mm below the top edge, chin band 36 to 40 mm: between the
//   bands' middles (4 mm and 38 mm) the head is 34 mm high, the middle of 32 to
//   36 mm; with the crown anywhere in its band a chin in its band keeps the head
//   within 31 to 37 mm (the German rule's 32 to 36 mm and 1 mm of tolerance).
// - Eye-line band 13.5 to 22.5 mm below the top edge: ISO/IEC 19794-5 puts the
//   eye line at 50 to 70 % of the height above the bottom edge
//   (45 * 0.3 = 13.5 mm and 45 * 0.5 = 22.5 mm from the top).
// - Centre line in the middle of the 35 mm width: ICAO Doc 9303 Part 3, face
//   centred in the photo.
constexpr double kFrameMm = 45.0;
constexpr double kCrownTopMm = 3.0, kCrownBottomMm = 5.0;
constexpr double kChinTopMm = 36.0, kChinBottomMm = 40.0;
constexpr double kEyeTopMm = 13.5, kEyeBottomMm = 22.5;

struct Band
{
    double from = 0, to = 0;
};

std::optional<Band> band(const QString &value, int count)
{
    const QList<QStringView> parts = QStringView(value).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != count)
        return std::nullopt;
    double v[2] = {};
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok); // always with '.' as the decimal point
        if (!ok || !std::isfinite(v[i]) || v[i] < 0 || v[i] > 1)
            return std::nullopt;
    }
    if (count == 1)
        v[1] = v[0];
    if (v[0] > v[1])
        return std::nullopt;
    return Band{v[0], v[1]};
}

// Where the fallback's eye band lies between the middles of its crown band
// (0) and chin band (1).
Band eyeBandInHead(const TemplateZones &z)
{
    const TemplateZones f = fallbackTemplateZones();
    const double c = (f.crownTop + f.crownBottom) / 2, k = (f.chinTop + f.chinBottom) / 2;
    const double from = (f.eyeTop - c) / (k - c), to = (f.eyeBottom - c) / (k - c);
    const double zc = (z.crownTop + z.crownBottom) / 2, zk = (z.chinTop + z.chinBottom) / 2;
    return Band{zc + from * (zk - zc), zc + to * (zk - zc)};
}

} // namespace

TemplateZones fallbackTemplateZones()
{
    TemplateZones z;
    z.crownTop = kCrownTopMm / kFrameMm;
    z.crownBottom = kCrownBottomMm / kFrameMm;
    z.chinTop = kChinTopMm / kFrameMm;
    z.chinBottom = kChinBottomMm / kFrameMm;
    z.eyeTop = kEyeTopMm / kFrameMm;
    z.eyeBottom = kEyeBottomMm / kFrameMm;
    z.centreX = 0.5;
    z.fromTemplate = false;
    return z;
}

QString zonesFileFor(const QString &templateFile)
{
    const QFileInfo info(templateFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".zones"));
}

std::optional<TemplateZones> parseTemplateZones(const QByteArray &text, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (text.size() > kZonesFileLimit)
        return refuse(QStringLiteral("Sie ist zu groß."));
    std::optional<Band> crown, chin, eyes, centre;
    bool inSection = false;
    bool sectionSeen = false;
    // A file saved by an editor that marks UTF-8 reads alike.
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    for (const QByteArray &raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            inSection = line.compare(QStringLiteral("[Zonen]"), Qt::CaseInsensitive) == 0;
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        auto take = [&](std::optional<Band> &slot, int count) -> std::optional<QString> {
            if (slot) // a key given twice: not a file this program wrote
                return QStringLiteral("Der Eintrag \"%1\" steht mehrmals darin.").arg(key);
            slot = band(value, count);
            if (!slot)
                return QStringLiteral("Der Eintrag \"%1=%2\" ist ungültig.").arg(key, value);
            return std::nullopt;
        };
        std::optional<QString> wrong;
        if (key.compare(QStringLiteral("Scheitel"), Qt::CaseInsensitive) == 0)
            wrong = take(crown, 2);
        else if (key.compare(QStringLiteral("Kinn"), Qt::CaseInsensitive) == 0)
            wrong = take(chin, 2);
        else if (key.compare(QStringLiteral("Augen"), Qt::CaseInsensitive) == 0)
            wrong = take(eyes, 2);
        else if (key.compare(QStringLiteral("Mitte"), Qt::CaseInsensitive) == 0)
            wrong = take(centre, 1);
        if (wrong)
            return refuse(*wrong);
    }
    if (!sectionSeen)
        return refuse(QStringLiteral("Der Abschnitt \"[Zonen]\" fehlt."));
    if (!crown)
        return refuse(QStringLiteral("Der Eintrag \"Scheitel\" fehlt."));
    if (!chin)
        return refuse(QStringLiteral("Der Eintrag \"Kinn\" fehlt."));
    if (crown->to > chin->from || chin->from - crown->to < 0.05)
        return refuse(QStringLiteral("Der Scheitelbereich liegt nicht deutlich über dem "
                                     "Kinnbereich."));
    TemplateZones z;
    z.crownTop = crown->from;
    z.crownBottom = crown->to;
    z.chinTop = chin->from;
    z.chinBottom = chin->to;
    if (!eyes)
        eyes = eyeBandInHead(z);
    if (eyes->from < crown->to || eyes->to > chin->from)
        return refuse(QStringLiteral("Der Augenbereich liegt nicht zwischen Scheitel und Kinn."));
    z.eyeTop = eyes->from;
    z.eyeBottom = eyes->to;
    z.centreX = centre ? centre->from : 0.5;
    z.fromTemplate = true;
    return z;
}

std::optional<QByteArray> readZonesFileText(const QString &templateFile, bool *missing,
                                            QString *problem)
{
    *missing = false;
    QFile file(zonesFileFor(templateFile));
    switch (ReadableFile::open(file)) {
    case ReadableFile::Status::Ok:
        return ReadableFile::readAtMost(file, kZonesFileLimit);
    case ReadableFile::Status::Missing:
        *missing = true;
        return QByteArray();
    case ReadableFile::Status::NotRegular:
        if (problem)
            *problem =
                damagedZonesFile(templateFile, QStringLiteral("Sie ist keine gewöhnliche Datei."));
        return std::nullopt;
    case ReadableFile::Status::Unreadable:
        break;
    }
    if (problem)
        *problem = damagedZonesFile(templateFile, QStringLiteral("Sie kann nicht gelesen werden."));
    return std::nullopt;
}

QString damagedZonesFile(const QString &templateFile, const QString &why)
{
    return QStringLiteral("Die Kopfzonen-Datei \"%1\" ist beschädigt: %2")
        .arg(QDir::toNativeSeparators(zonesFileFor(templateFile)), why);
}

std::optional<TemplateZones> readTemplateZones(const QString &templateFile, QString *problem)
{
    bool missing = false;
    const std::optional<QByteArray> text = readZonesFileText(templateFile, &missing, problem);
    if (!text)
        return std::nullopt;
    if (missing) // the template names no zones: those of a 35 x 45 mm photo, marked so
        return fallbackTemplateZones();
    QString why;
    const auto zones = parseTemplateZones(*text, &why);
    if (!zones && problem)
        *problem = damagedZonesFile(templateFile, why);
    return zones;
}
