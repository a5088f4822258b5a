#pragma once

#include "sheet/printcalibration.h"

#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

struct PaperPage;

// The settings of one printer that a profile keeps: what the printer
// set-up dialog lets the user choose. Enumerations are stored as the
// numbers of Qt's print-support enums (QPrinter, QPageLayout, QPageSize),
// so this layer needs no widgets.
struct PrinterSettings
{
    QString printerName;
    QString makeAndModel; // driver description, informational
    int pageSizeId = 0;   // QPageSize::PageSizeId; Custom (30) uses paperSizeMm
    QSizeF paperSizeMm;   // paper size in millimetres, portrait
    int paperSource = 0;  // QPrinter::PaperSource
    int orientation = 0;  // QPageLayout::Orientation: 0 portrait, 1 landscape
    int resolution = 0;   // dpi, 0 = the printer's default
    int colorMode = 1;    // QPrinter::ColorMode: 0 grey scale, 1 colour
    int duplex = 0;       // QPrinter::DuplexMode
    int copies = 1;
    bool collate = true;
    int pageOrder = 0;   // QPrinter::PageOrder
    QMarginsF marginsMm; // page margins in millimetres

    friend bool operator==(const PrinterSettings &, const PrinterSettings &) = default;
};

// Our device settings block inside a printer profile file: a signature,
// a version and the fields above, little-endian. Readers refuse versions
// they do not know.
namespace DeviceBlock {

inline constexpr quint16 kVersion = 1;

[[nodiscard]] QByteArray serialize(const PrinterSettings &settings);
// nullopt when the block is damaged or of an unknown version; *why then
// holds the German reason.
[[nodiscard]] std::optional<PrinterSettings> parse(const QByteArray &block, QString *why);

} // namespace DeviceBlock

// The program's printer, as the printing code needs it. The program wraps
// its one QPrinter; tests use a PDF printer or a scripted one.
class PrintDevice
{
public:
    virtual ~PrintDevice() = default;

    [[nodiscard]] virtual PrinterSettings currentSettings() const = 0;
    [[nodiscard]] virtual QStringList installedPrinters() const = 0;
    // Makes the named printer current with these settings. False with a
    // German reason when that is not possible; the printer is then
    // unchanged.
    virtual bool applySettings(const PrinterSettings &settings, QString *why) = 0;
    // What the printer set-up dialog is shown for: choosing printer and paper
    // only ("Drucker Einstellung", "Neues Profil"), or right before a print
    // without a profile. Only the caption of its confirming button differs.
    enum class SetupPurpose { Settings, Print };
    // The printer set-up dialog; true when the user confirmed it (the
    // confirmed choice is then the current printer). A cancelled dialog
    // leaves the printer and its settings as they were.
    // A confirmed dialog chose a printer that no calibration speaks for.
    bool setupDialog() { return uncalibratedIf(runSetupDialog(SetupPurpose::Settings)); }
    bool printSetupDialog() { return uncalibratedIf(runSetupDialog(SetupPurpose::Print)); }
    virtual bool runSetupDialog(SetupPurpose purpose) = 0;
    // One job, one page: image at its true size (see PrintLayout). False with
    // a German reason when the job could not be started.
    // With a calibration, the image is scaled by its inverse (see
    // PrintLayout::calibratedImageRect).
    virtual bool printImage(const QImage &image, int dpiX, int dpiY, QString *why) = 0;
    // One job, one page that is the paper of page (its size and
    // orientation; the printer's own paper is put back afterwards): every
    // photo at its template's size, scaled by the calibration's inverse.
    // False with a German reason.
    virtual bool printPaper(const PaperPage &page, QString *why) = 0;
    // One job, one page on the current paper upright: the calibration page
    // (CalibrationPage), never scaled by a calibration. False with a German
    // reason.
    virtual bool printCalibrationPage(QString *why) = 0;

    // The calibration of the profile the current printer came from; every
    // print is scaled by its inverse. Set when a profile is loaded, cleared
    // by a confirmed set-up dialog.
    void setCalibration(const PrintCalibration &calibration) { m_calibration = calibration; }
    [[nodiscard]] const PrintCalibration &calibration() const { return m_calibration; }

private:
    bool uncalibratedIf(bool confirmed)
    {
        if (confirmed)
            m_calibration = PrintCalibration();
        return confirmed;
    }

    PrintCalibration m_calibration;
};
