#include "printcalibration.h"

#include "platform/inifile.h"
#include "platform/safesave.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Kalibrierung");
const QString kAcross = QStringLiteral("Quer");
const QString kDown = QStringLiteral("Hoch");
const QString kDate = QStringLiteral("Datum");

QString germanNumber(double v) { return QLocale(QLocale::German).toString(v, 'f', 3); }

} // namespace

QString PrintCalibration::factorProblem(double factor)
{
    if (!std::isfinite(factor) || factor < kMinFactor || factor > kMaxFactor)
        return QStringLiteral("Der Faktor %1 liegt außerhalb des erlaubten Bereichs von 0,9 bis "
                              "1,1. Bitte messen Sie die Lineale der Kalibrierseite erneut in "
                              "Millimetern (für 100 mm zwischen 90 und 110).")
            .arg(std::isfinite(factor) ? germanNumber(factor) : QStringLiteral("?"));
    return QString();
}

std::optional<PrintCalibration> PrintCalibration::fromMeasured(double acrossMm, double downMm,
                                                               const QDate &date, QString *why)
{
    const double rulerMm = kRulerLength / 10.0;
    PrintCalibration c;
    c.across = acrossMm / rulerMm;
    c.down = downMm / rulerMm;
    c.date = date;
    for (const double f : {c.across, c.down}) {
        if (const QString problem = factorProblem(f); !problem.isEmpty()) {
            if (why)
                *why = problem;
            return std::nullopt;
        }
    }
    return c;
}

QTransform PrintCalibration::compensation(QSizeF pageSize, bool landscape) const
{
    const double sx = 1.0 / (landscape ? down : across);
    const double sy = 1.0 / (landscape ? across : down);
    const QPointF c(pageSize.width() / 2, pageSize.height() / 2);
    // Device point = centre + (point - centre) * s.
    return QTransform(sx, 0, 0, sy, c.x() * (1 - sx), c.y() * (1 - sy));
}

namespace CalibrationFile {

QString pathFor(const QString &profileFile)
{
    if (profileFile.isEmpty())
        return QString();
    const QFileInfo info(profileFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".cal"));
}

std::optional<PrintCalibration> read(const QString &path, QString *why)
{
    PrintCalibration c;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return c;
    const auto damaged = [&](const QString &reason) -> std::optional<PrintCalibration> {
        if (why)
            *why = QStringLiteral("Die Kalibrierung \"%1\" ist beschädigt und wird nicht "
                                  "verwendet: %2")
                       .arg(QFileInfo(path).fileName(), reason);
        return std::nullopt;
    };
    const IniFile ini(path);
    if (!ini.readError().isEmpty())
        return damaged(ini.readError());
    bool okA = false, okD = false;
    c.across = ini.readString(kSection, kAcross).toDouble(&okA);
    c.down = ini.readString(kSection, kDown).toDouble(&okD);
    c.date = QDate::fromString(ini.readString(kSection, kDate), Qt::ISODate);
    if (!okA || !okD || !c.date.isValid())
        return damaged(QStringLiteral("Faktoren oder Datum fehlen."));
    for (const double f : {c.across, c.down})
        if (const QString problem = PrintCalibration::factorProblem(f); !problem.isEmpty())
            return damaged(problem);
    return c;
}

bool write(const QString &path, const PrintCalibration &c, QString *why)
{
    for (const double f : {c.across, c.down}) {
        if (const QString problem = PrintCalibration::factorProblem(f); !problem.isEmpty()) {
            if (why)
                *why = problem;
            return false;
        }
    }
    const QByteArray text = "[" + kSection.toLatin1() + "]\r\n" + kAcross.toLatin1() + '=' +
                            QByteArray::number(c.across, 'g', 10) + "\r\n" + kDown.toLatin1() +
                            '=' + QByteArray::number(c.down, 'g', 10) + "\r\n" + kDate.toLatin1() +
                            '=' + c.date.toString(Qt::ISODate).toLatin1() + "\r\n";
    return saveFileContents(path, text, why);
}

} // namespace CalibrationFile

namespace CalibrationPage {

Drawing drawing(QSizeF page)
{
    Drawing d;
    constexpr double ruler = PrintCalibration::kRulerLength;
    constexpr double contentHeight = 1500; // text, across ruler, down ruler
    const double x0 = std::max(0.0, (page.width() - ruler) / 2);
    const double top = std::max(0.0, (page.height() - contentHeight) / 2);
    d.textAt = QPointF(x0, top + 60);
    // Across: the line at yA, ticks downward.
    const double yA = top + 300;
    d.lines << QLineF(x0, yA, x0 + ruler, yA);
    // Down: the line at x0, ticks to the right, from yD.
    const double yD = top + 480;
    d.lines << QLineF(x0, yD, x0, yD + ruler);
    for (int mm = 0; mm <= 100; ++mm) {
        const double tick = mm % 10 == 0 ? 50 : (mm % 5 == 0 ? 35 : 20);
        const double at = mm * 10.0;
        d.lines << QLineF(x0 + at, yA, x0 + at, yA + tick);
        d.lines << QLineF(x0, yD + at, x0 + tick, yD + at);
        if (mm % 10 == 0) {
            d.labels.append({QPointF(x0 + at, yA + 90), QString::number(mm / 10)});
            d.labels.append({QPointF(x0 + 90, yD + at), QString::number(mm / 10)});
        }
    }
    d.frame = QRectF(x0 + 350, yD + 150, 350, 450);
    return d;
}

} // namespace CalibrationPage
