#pragma once

#include "platform/programidentity.h"
#include "sheet/printersettings.h"

#include <QPrinter>

class QWidget;

// The program's printer: one QPrinter (Qt print support over CUPS) for the
// whole run, changed only by a loaded profile or a confirmed set-up dialog.
class QtPrintDevice : public PrintDevice
{
public:
    // parent: owner window of the set-up dialog (may be null).
    explicit QtPrintDevice(QWidget *parent = nullptr);

    [[nodiscard]] QPrinter &printer() { return m_printer; }

    [[nodiscard]] PrinterSettings currentSettings() const override;
    [[nodiscard]] QStringList installedPrinters() const override;
    bool applySettings(const PrinterSettings &settings, QString *why) override;
    bool runSetupDialog(SetupPurpose purpose) override;
    bool printImage(const QImage &image, int dpiX, int dpiY, QString *why) override;
    bool printPaper(const PaperPage &page, QString *why) override;
    bool printCalibrationPage(QString *why) override;

    // The title of the print jobs ("Portrika"); queues that write files
    // name them after it.
    void setJobTitle(const QString &title) { m_jobTitle = title; }

    // Draws image on printer's current page at its true size, centred on
    // the printable area (PrintLayout). The painter must be active on printer.
    // With a calibration that is not the identity, the printed size is
    // divided by its factors.
    static void drawImageAtTrueSize(QPainter &painter, QPrinter &printer, const QImage &image,
                                    int dpiX, int dpiY,
                                    const PrintCalibration &calibration = PrintCalibration());

private:
    // Starts the job on m_printer; false with the German reason.
    bool begin(QPainter &painter, QString *why);
    bool end(QPainter &painter, QString *why);

    QWidget *m_parent;
    mutable QPrinter m_printer;
    QString m_jobTitle = ProgramIdentity::name();
};
