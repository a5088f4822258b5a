#pragma once

#include "sheet/printcalibration.h"

#include <QImage>
#include <QMargins>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct PaperPage;

class PrintDevice;

// The answer of the print-time chooser.
enum class PrintChoice { Cancel, WithProfile, WithoutProfile };

// The printer profiles of the data folder and the print command.
//
// The index "Printerprofiles42.ini" holds one section per profile (the name
// as typed, in the order of every profile list) with the key "Profile" =
// the bare name of the profile file in the same folder ("prn….tmp", see
// TPrinterSetup for its layout).
class PrinterProfiles
{
public:
    // Creates an empty new file "<first three letters of prefix><hex>.tmp"
    // in folder and returns its bare name; empty on failure.
    using UniqueNameFn = std::function<QString(const QString &prefix, const QString &folder)>;

    PrinterProfiles(QString saveDir, PrintDevice &device, UniqueNameFn uniqueName);

    [[nodiscard]] QString indexPath() const;
    [[nodiscard]] PrintDevice &device() const { return m_device; }

    // The profile names in file order.
    [[nodiscard]] QStringList profileNames() const;
    // Writes "Profile" = Value in section Section; false when the index could
    // not be written, *why then holds the German reason.
    bool setIndexEntry(const QString &Section, const QString &Value, QString *why = nullptr);
    // Stores the current printer as the new profile Name; a profile of that
    // name is replaced, its old file removed. Throws PortrikaError (German,
    // naming the profile and the reason) when Name cannot be a section name
    // or nothing could be stored; no index entry then points to a missing or
    // empty file, and a profile of that name stays as it was.
    bool save(const QString &Name);
    // Makes profile Name the current printer. A profile without entry or
    // whose file is missing changes nothing (true). Throws PortrikaError when
    // the file is damaged or its printer is not installed.
    bool load(const QString &Name);
    // Deletes the profile's file and its section. Throws PortrikaError when
    // the index could not be written.
    bool remove(const QString &Section);

    // The print command once the chooser has answered (with profile
    // profileName; without a profile: the set-up dialog first; or not at
    // all): prints image, which is dpiX x dpiY, on one page of one job. False when
    // nothing was printed because the user cancelled. Throws PortrikaError
    // (German) when a profile or the job fails; nothing is printed then.
    bool print(PrintChoice answer, const QString &profileName, const QImage &image, int dpiX,
               int dpiY);

    // A paper page, made once the printer is chosen: printerMargins are the
    // margins of the printer's paper (portrait, tenths of a millimetre,
    // rounded up) when printing through a profile, nothing otherwise.
    using PaperFor = std::function<PaperPage(const std::optional<QMargins> &printerMargins)>;
    // The print command for photo paper: as print, the page being the
    // paper. False when the user cancelled. Throws PortrikaError (German).
    bool printPaper(PrintChoice answer, const QString &profileName, const PaperFor &paperFor);

    // The calibration stored with profile Name; an uncalibrated one when it
    // has none. Throws PortrikaError when its file is damaged.
    [[nodiscard]] PrintCalibration calibration(const QString &Name) const;
    // Whether profile Name has a usable calibration (never throws).
    [[nodiscard]] bool isCalibrated(const QString &Name) const;
    // Stores calibration with profile Name, in a file beside the profile
    // file. Throws PortrikaError (German) when the profile has no file, a
    // factor lies outside 0.9 to 1.1 or the file cannot be written.
    void setCalibration(const QString &Name, const PrintCalibration &calibration);
    // Prints the calibration page through profile Name, unscaled. Throws
    // PortrikaError (German) when the profile or the job fails.
    void PrintCalibrationPage(const QString &Name);

    // Removes profile files ("prn<hex>.tmp") in the data folder that no
    // index entry names and that are older than minimumAgeSeconds: left by a
    // run killed while saving a profile. Younger files may belong to a save
    // of a second running copy; nothing is removed while the index cannot
    // be read. Returns how many were removed.
    int removeStaleProfileFiles(qint64 minimumAgeSeconds = 600) const;

    // German reason why name cannot be a profile name; empty when it can.
    [[nodiscard]] static QString profileNameProblem(const QString &name);
    // saveDir/fileName for a bare "….tmp" name; empty for anything that
    // would point elsewhere, so a hostile index cannot delete other files.
    [[nodiscard]] static QString profileFilePath(const QString &saveDir, const QString &fileName);

private:
    // Loads the profile or lets the user set the printer up; false when the
    // print is not to happen.
    bool preparePrinter(PrintChoice answer, const QString &profileName);
    // The profile's file; empty when it has no entry.
    [[nodiscard]] QString profileFile(const QString &Name) const;

    QString m_saveDir;
    PrintDevice &m_device;
    UniqueNameFn m_uniqueName;
};
