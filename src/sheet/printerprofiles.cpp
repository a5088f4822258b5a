#include "printerprofiles.h"

#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "printersettings.h"
#include "tprintersetup.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kProfileKey = QStringLiteral("Profile");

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

void PrinterProfiles::GetPrinterProfileList(QStringList &List) const
{
    List = IniFile(indexPath()).sections();
}

QStringList PrinterProfiles::profileNames() const
{
    QStringList list;
    GetPrinterProfileList(list);
    return list;
}

bool PrinterProfiles::SavePrinterProfileToIni(const QString &Section, const QString &Value)
{
    IniFile ini(indexPath());
    return ini.writeString(Section, kProfileKey, Value);
}

bool PrinterProfiles::SavePrintProfile(const QString &Name)
{
    if (const QString problem = profileNameProblem(Name); !problem.isEmpty())
        throw PortrikaError(problem);
    const QString fileName = m_uniqueName(QStringLiteral("prnprofile"), m_saveDir);
    const QString path = profileFilePath(m_saveDir, fileName);
    if (path.isEmpty())
        throw PortrikaError(
            QStringLiteral("Im Datenordner \"%1\" kann keine Druckprofil-Datei angelegt werden.")
                .arg(m_saveDir));
    try {
        TPrinterSetup setup;
        setup.SaveToFile(path, m_device);
    } catch (...) {
        // An index entry for an empty file would only fail later, at print time.
        QFile::remove(path);
        throw;
    }
    if (!SavePrinterProfileToIni(Name, fileName)) {
        QFile::remove(path);
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" konnte nicht in \"%2\" "
                                           "eingetragen werden.")
                                .arg(Name, QFileInfo(indexPath()).fileName()));
    }
    return true;
}

bool PrinterProfiles::LoadPrintProfile(const QString &Name)
{
    const QString path =
        profileFilePath(m_saveDir, IniFile(indexPath()).readString(Name, kProfileKey));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true; // nothing to load: the current printer stays
    TPrinterSetup setup;
    setup.LoadFromFile(path, m_device);
    return true;
}

bool PrinterProfiles::DeletePrinterProfile(const QString &Section)
{
    IniFile ini(indexPath());
    const QString path = profileFilePath(m_saveDir, ini.readString(Section, kProfileKey));
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    if (ini.sectionExists(Section) && !ini.eraseSection(Section))
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" konnte nicht aus der "
                                           "Profilliste entfernt werden: %2")
                                .arg(Section, ini.errorString()));
    return true;
}

bool PrinterProfiles::PrintSheet(PrintChoice answer, const QString &profileName,
                                 const QImage &image, int dpiX, int dpiY)
{
    switch (answer) {
    case PrintChoice::WithProfile:
        LoadPrintProfile(profileName);
        break;
    case PrintChoice::WithoutProfile:
        if (!m_device.setupDialog())
            return false;
        break;
    case PrintChoice::Cancel:
        return false;
    }
    if (image.isNull())
        throw PortrikaError(QStringLiteral("Es ist kein Bild zum Drucken vorhanden."));
    QString why;
    if (!m_device.printImage(image, dpiX, dpiY, &why))
        throw PortrikaError(why);
    return true;
}
