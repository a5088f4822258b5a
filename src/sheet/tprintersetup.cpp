#include "tprintersetup.h"

#include "platform/portrikaerror.h"
#include "platform/safesave.h"
#include "printersettings.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace {

constexpr int kNameBytes = TPrinterSetup::kNameUnits * 2;
constexpr int kLengthOffset = 200;

void putName(char *field, const QString &name)
{
    const QString cut = name.left(TPrinterSetup::kNameUnits - 1);
    for (qsizetype i = 0; i < cut.size(); ++i)
        qToLittleEndian<quint16>(cut.at(i).unicode(), field + 2 * i);
    // the rest of the field, terminator included, stays zero
}

QString getName(const char *field)
{
    QString name;
    for (int i = 0; i < TPrinterSetup::kNameUnits; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(field + 2 * i);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

[[noreturn]] void damaged(const QString &fileName, const QString &why)
{
    throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" ist beschädigt und wird nicht "
                                       "verwendet: %2")
                            .arg(QFileInfo(fileName).fileName(), why));
}

} // namespace

QByteArray TPrinterSetup::toBytes() const
{
    QByteArray bytes(kHeaderSize, '\0');
    putName(bytes.data(), Device);
    putName(bytes.data() + kNameBytes, Driver);
    putName(bytes.data() + 2 * kNameBytes, Port);
    qToLittleEndian<qint64>(DeviceMode.size(), bytes.data() + kLengthOffset);
    bytes.append(DeviceMode);
    return bytes;
}

void TPrinterSetup::SaveToFile(const QString &FileName, const PrintDevice &device,
                               const QString &profileName)
{
    const PrinterSettings settings = device.currentSettings();
    if (settings.printerName.isEmpty())
        throw PortrikaError(QStringLiteral("Es ist kein Drucker ausgewählt. Bitte richten Sie "
                                           "zuerst einen Drucker ein."));
    Device = settings.printerName;
    Driver = settings.makeAndModel;
    Port.clear(); // CUPS reaches its printers through the queue name alone
    DeviceMode = DeviceBlock::serialize(settings);
    QString why;
    if (!saveFileContents(FileName, toBytes(), &why))
        throw PortrikaError(
            QStringLiteral("Das Druckprofil \"%1\" konnte nicht gespeichert werden: %2")
                .arg(profileName.isEmpty() ? QFileInfo(FileName).fileName() : profileName, why));
}

bool TPrinterSetup::readFile(const QString &FileName)
{
    QFile file(FileName);
    if (!QFileInfo(FileName).isFile())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw PortrikaError(QStringLiteral("Das Druckprofil \"%1\" kann nicht gelesen werden: %2")
                                .arg(QFileInfo(FileName).fileName(), file.errorString()));
    const qint64 size = file.size();
    if (size < kHeaderSize)
        damaged(FileName, QStringLiteral("Die Datei ist kürzer als ihr Kopf."));
    char header[kHeaderSize];
    if (file.read(header, kHeaderSize) != kHeaderSize)
        damaged(FileName, QStringLiteral("Der Kopf der Datei ist nicht lesbar."));
    const qint64 n = qFromLittleEndian<qint64>(header + kLengthOffset);
    if (n < 0 || n > kMaxDeviceMode)
        damaged(FileName, QStringLiteral("Die angegebene Länge der Druckereinstellungen (%1 Byte) "
                                         "ist unmöglich.")
                              .arg(n));
    if (size < kHeaderSize + n)
        damaged(FileName, QStringLiteral("Die Datei ist kürzer als angegeben."));
    if (size > kHeaderSize + n)
        damaged(FileName, QStringLiteral("Hinter den Druckereinstellungen stehen weitere Daten."));
    QByteArray block = file.read(n);
    if (block.size() != n)
        damaged(FileName, QStringLiteral("Die Druckereinstellungen sind nicht lesbar."));
    Device = getName(header);
    Driver = getName(header + kNameBytes);
    Port = getName(header + 2 * kNameBytes);
    DeviceMode = std::move(block);
    return true;
}

bool TPrinterSetup::LoadFromFile(const QString &FileName, PrintDevice &device)
{
    TPrinterSetup read;
    if (!read.readFile(FileName))
        return false;
    QString why;
    const std::optional<PrinterSettings> settings = DeviceBlock::parse(read.DeviceMode, &why);
    if (!settings)
        damaged(FileName, why);
    // The header's device name is cut to 32 units; the block keeps it whole.
    if (!settings->printerName.startsWith(read.Device))
        damaged(FileName, QStringLiteral("Kopf und Druckereinstellungen nennen verschiedene "
                                         "Drucker."));
    if (!device.installedPrinters().contains(settings->printerName))
        throw PortrikaError(QStringLiteral("Der Drucker \"%1\" aus dem Druckprofil ist auf diesem "
                                           "Rechner nicht eingerichtet. Es wird nicht gedruckt.")
                                .arg(settings->printerName));
    if (!device.applySettings(*settings, &why))
        throw PortrikaError(why);
    *this = std::move(read);
    return true;
}
