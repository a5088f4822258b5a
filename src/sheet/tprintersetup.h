#pragma once

#include <QByteArray>
#include <QString>

class PrintDevice;

// One printer profile file, little-endian, no signature:
//   0   66  device name, 33 UTF-16LE code units, zero-terminated
//   66  66  driver name, likewise
//   132 66  port name, likewise
//   198 2   zero
//   200 8   N, signed 64-bit length of the device settings block
//   208 N   the device settings block (DeviceBlock)
// The file holds exactly 208 + N bytes. Names longer than 32 code units are
// cut to 32.
class TPrinterSetup
{
public:
    static constexpr int kHeaderSize = 208;
    static constexpr int kNameUnits = 33; // including the terminator
    // Our blocks are a few hundred bytes; anything beyond this is refused
    // before memory is set aside for it.
    static constexpr qint64 kMaxDeviceMode = 16 * 1024 * 1024;

    QString Device;
    QString Driver;
    QString Port;
    QByteArray DeviceMode; // the device settings block

    // Captures the device's current printer and writes the profile file
    // (through a temporary file). Throws PortrikaError with a German text
    // naming profileName, or the file when no name is given.
    void SaveToFile(const QString &FileName, const PrintDevice &device,
                    const QString &profileName = QString());
    // Reads the profile file and makes its printer and settings current.
    // False when the file does not exist (nothing happens). Throws
    // PortrikaError with a German text when the file is damaged or names a
    // printer that is not installed; the device is then unchanged.
    bool LoadFromFile(const QString &FileName, PrintDevice &device);

    // The file's bytes for the fields as they are.
    [[nodiscard]] QByteArray toBytes() const;
    // Reads a profile file into the fields without touching any printer.
    // False when it does not exist; throws PortrikaError when it is damaged.
    bool readFile(const QString &FileName);
};
