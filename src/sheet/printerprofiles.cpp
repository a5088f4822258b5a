#include "printerprofiles.h"

#include "paperpage.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "printersettings.h"
#include "tprintersetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

const QString kProfileKey = QStringLiteral("Profile");

// Every profile file the index names, as paths in saveDir.
QSet<QString> namedProfileFiles(const IniFile &index, const QString &saveDir)
{
    QSet<QString> named;
    for (const QString &section : index.sections()) {
        const QString path =
            PrinterProfiles::profileFilePath(saveDir, index.readString(section, kProfileKey));
        if (!path.isEmpty())
            named.insert(QFileInfo(path).absoluteFilePath());
    }
    return named;
}

} // namespace

PrinterProfiles::PrinterProfiles(QString saveDir, PrintDevice &device, UniqueNameFn uniqueName)
    : m_saveDir(std::move(saveDir)), m_device(device), m_uniqueName(std::move(uniqueName))
{
}

QString PrinterProfiles::indexPath() const
{
    return m_saveDir + QStringLiteral("/Printerprofiles42.ini");
}

QString PrinterProfiles::profileNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie einen Namen für das Druckprofil ein.");
    if (name.contains(u']') || name.contains(u'\n') || name.contains(u'\r') ||
        name.startsWith(u'[') || name.startsWith(u';'))
        return QStringLiteral("Der Name eines Druckprofils darf keine eckige Klammer am Ende, "
                              "kein Semikolon am Anfang und keinen Zeilenumbruch enthalten.");
    return QString();
}

QString PrinterProfiles::profileFilePath(const QString &saveDir, const QString &fileName)
{
    return ClientRoutines::IndexedDataFile(saveDir, fileName);
}

QStringList PrinterProfiles::profileNames() const { return IniFile(indexPath()).sections(); }

bool PrinterProfiles::setIndexEntry(const QString &Section, const QString &Value, QString *why)
{
    IniFile ini(indexPath());
    if (ini.writeString(Section, kProfileKey, Value))
        return true;
    if (why)
        *why = ini.errorString();
    return false;
}

int PrinterProfiles::removeStaleProfileFiles(qint64 minimumAgeSeconds) const
{
    const IniFile index(indexPath());
    // Without the index every file would look forgotten.
    if (!index.readError().isEmpty())
        return 0;
    const QSet<QString> named = namedProfileFiles(index, m_saveDir);
    static const QRegularExpression profileFile(QStringLiteral("^prn[0-9a-f]{1,4}\\.tmp$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    int removed = 0;
    const QFileInfoList files =
        QDir(m_saveDir).entryInfoList({QStringLiteral("prn*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (!profileFile.match(file.fileName()).hasMatch() ||
            named.contains(file.absoluteFilePath()) || file.lastModified().toUTC() > oldest)
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
        QFile::remove(CalibrationFile::pathFor(file.absoluteFilePath()));
    }
    return removed;
}

bool PrinterProfiles::save(const QString &Name)
{
    if (const QString problem = profileNameProblem(Name); !problem.isEmpty())
        throw PortrikaError(problem);
    removeStaleProfileFiles();
    const QString previous = IniFile(indexPath()).readString(Name, kProfileKey);
    const QString fileName = m_uniqueName(QStringLiteral("prnprofile"), m_saveDir);
    const QString path = profileFilePath(m_saveDir, fileName);
    if (path.isEmpty())
        throw PortrikaError(
            QStringLiteral("Im Datenordner \"%1\" kann keine Druckprofil-Datei angelegt werden.")
                .arg(m_saveDir));
    try {
        TPrinterSetup setup;
        setup.SaveToFile(path, m_device, Name);
    } catch (...) {
        // An index entry for an empty file would only fail later, at print time.
        QFile::remove(path);
        throw;
    }
    if (QString why; !setIndexEntry(Name, fileName, &why)) {
        QFile::remove(path);
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" konnte nicht in die "
                                           "Profilliste \"%2\" eingetragen werden: %3")
                                .arg(Name, QFileInfo(indexPath()).fileName(),
                                     why.isEmpty() ? QStringLiteral("Unbekannter Fehler.") : why));
    }
    // The profile had a file before: nothing names it any more, unless a
    // second entry shares it.
    const QString previousPath = profileFilePath(m_saveDir, previous);
    if (!previousPath.isEmpty() && previous.trimmed() != fileName &&
        !namedProfileFiles(IniFile(indexPath()), m_saveDir)
             .contains(QFileInfo(previousPath).absoluteFilePath())) {
        // The printer was set up anew: the old measurement speaks for the
        // old settings only.
        QFile::remove(previousPath);
        QFile::remove(CalibrationFile::pathFor(previousPath));
    }
    return true;
}

bool PrinterProfiles::load(const QString &Name)
{
    const QString path =
        profileFilePath(m_saveDir, IniFile(indexPath()).readString(Name, kProfileKey));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true; // nothing to load: the current printer stays
    // The calibration first: a damaged one stops before the printer changes.
    const PrintCalibration calibrated = calibration(Name);
    TPrinterSetup setup;
    setup.LoadFromFile(path, m_device);
    m_device.setCalibration(calibrated);
    return true;
}

QString PrinterProfiles::profileFile(const QString &Name) const
{
    return profileFilePath(m_saveDir, IniFile(indexPath()).readString(Name, kProfileKey));
}

PrintCalibration PrinterProfiles::calibration(const QString &Name) const
{
    QString why;
    const std::optional<PrintCalibration> c =
        CalibrationFile::read(CalibrationFile::pathFor(profileFile(Name)), &why);
    if (!c)
        throw PortrikaError(why);
    return *c;
}

bool PrinterProfiles::isCalibrated(const QString &Name) const
{
    const std::optional<PrintCalibration> c =
        CalibrationFile::read(CalibrationFile::pathFor(profileFile(Name)), nullptr);
    return c && c->isCalibrated();
}

void PrinterProfiles::setCalibration(const QString &Name, const PrintCalibration &calibration)
{
    const QString path = profileFile(Name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" hat keine Profildatei; "
                                           "bitte legen Sie es neu an.")
                                .arg(Name));
    if (QString why; !CalibrationFile::write(CalibrationFile::pathFor(path), calibration, &why))
        throw PortrikaError(QStringLiteral("Die Kalibrierung des Druckprofils \"%1\" konnte "
                                           "nicht gespeichert werden: %2")
                                .arg(Name, why));
}

void PrinterProfiles::PrintCalibrationPage(const QString &Name)
{
    const QString path = profileFile(Name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" hat keine Profildatei; "
                                           "bitte legen Sie es neu an.")
                                .arg(Name));
    load(Name);
    if (QString why; !m_device.printCalibrationPage(&why))
        throw PortrikaError(why);
}

bool PrinterProfiles::remove(const QString &Section)
{
    IniFile ini(indexPath());
    const QString path = profileFilePath(m_saveDir, ini.readString(Section, kProfileKey));
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    if (!path.isEmpty())
        QFile::remove(CalibrationFile::pathFor(path));
    if (ini.sectionExists(Section) && !ini.eraseSection(Section))
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" konnte nicht aus der "
                                           "Profilliste entfernt werden: %2")
                                .arg(Section, ini.errorString()));
    return true;
}

bool PrinterProfiles::preparePrinter(PrintChoice answer, const QString &profileName)
{
    switch (answer) {
    case PrintChoice::WithProfile:
        load(profileName);
        return true;
    case PrintChoice::WithoutProfile:
        return m_device.printSetupDialog();
    case PrintChoice::Cancel:
        break;
    }
    return false;
}

bool PrinterProfiles::print(PrintChoice answer, const QString &profileName, const QImage &image,
                            int dpiX, int dpiY)
{
    if (!preparePrinter(answer, profileName))
        return false;
    if (image.isNull())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Drucken vorhanden."));
    QString why;
    if (!m_device.printImage(image, dpiX, dpiY, &why))
        throw PortrikaError(why);
    return true;
}

bool PrinterProfiles::printPaper(PrintChoice answer, const QString &profileName,
                                 const PaperFor &paperFor)
{
    if (!preparePrinter(answer, profileName))
        return false;
    std::optional<QMargins> printerMargins;
    if (answer == PrintChoice::WithProfile) {
        const PrinterSettings s = m_device.currentSettings();
        // In tenths, rounded up so that nothing lands where the printer
        // cannot print; the page as it lies, turned back to portrait.
        const auto tenths = [](double mm) { return int(std::ceil(mm * 10 - 1e-9)); };
        const QMargins asLying(tenths(s.marginsMm.left()), tenths(s.marginsMm.top()),
                               tenths(s.marginsMm.right()), tenths(s.marginsMm.bottom()));
        printerMargins = s.orientation == 1 ? QMargins(asLying.bottom(), asLying.left(),
                                                       asLying.top(), asLying.right())
                                            : asLying;
    }
    const PaperPage page = paperFor(printerMargins);
    if (!page.isValid())
        throw PortrikaError(QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein "
                                           "Passbild."));
    QString why;
    if (!m_device.printPaper(page, &why))
        throw PortrikaError(why);
    return true;
}
