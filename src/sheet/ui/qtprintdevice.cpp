#include "qtprintdevice.h"

#include "sheet/printlayout.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>

QtPrintDevice::QtPrintDevice(QWidget *parent)
    : m_parent(parent), m_printer(QPrinter::HighResolution)
{
}

PrinterSettings QtPrintDevice::currentSettings() const
{
    PrinterSettings s;
    s.printerName = m_printer.printerName();
    s.makeAndModel = QPrinterInfo(m_printer).makeAndModel();
    const QPageLayout layout = m_printer.pageLayout();
    s.pageSizeId = int(layout.pageSize().id());
    s.paperSizeMm = layout.pageSize().size(QPageSize::Millimeter);
    s.paperSource = int(m_printer.paperSource());
    s.orientation = int(layout.orientation());
    s.resolution = m_printer.resolution();
    s.colorMode = int(m_printer.colorMode());
    s.duplex = int(m_printer.duplex());
    s.copies = std::max(1, m_printer.copyCount());
    s.collate = m_printer.collateCopies();
    s.pageOrder = int(m_printer.pageOrder());
    s.marginsMm = layout.margins(QPageLayout::Millimeter);
    return s;
}

QStringList QtPrintDevice::installedPrinters() const
{
    return QPrinterInfo::availablePrinterNames();
}

bool QtPrintDevice::applySettings(const PrinterSettings &s, QString *why)
{
    if (!QPrinterInfo::printerInfo(s.printerName).isNull() ||
        m_printer.printerName() == s.printerName)
        m_printer.setPrinterName(s.printerName);
    if (m_printer.printerName() != s.printerName) {
        if (why)
            *why = QStringLiteral("Der Drucker \"%1\" kann nicht ausgewählt werden.")
                       .arg(s.printerName);
        return false;
    }
    const auto id = QPageSize::PageSizeId(s.pageSizeId);
    const QPageSize size =
        id == QPageSize::Custom ? QPageSize(s.paperSizeMm, QPageSize::Millimeter) : QPageSize(id);
    if (size.isValid())
        m_printer.setPageSize(size);
    m_printer.setPaperSource(QPrinter::PaperSource(s.paperSource));
    m_printer.setPageOrientation(QPageLayout::Orientation(s.orientation));
    if (s.resolution > 0)
        m_printer.setResolution(s.resolution);
    m_printer.setColorMode(QPrinter::ColorMode(s.colorMode));
    m_printer.setDuplex(QPrinter::DuplexMode(s.duplex));
    m_printer.setCopyCount(s.copies);
    m_printer.setCollateCopies(s.collate);
    m_printer.setPageOrder(QPrinter::PageOrder(s.pageOrder));
    m_printer.setPageMargins(s.marginsMm, QPageLayout::Millimeter);
    return true;
}

bool QtPrintDevice::setupDialog()
{
    QPrintDialog dialog(&m_printer, m_parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setWindowTitle(QStringLiteral("Drucker Einstellung"));
    return dialog.exec() == QDialog::Accepted;
}

void QtPrintDevice::drawImageAtTrueSize(QPainter &painter, QPrinter &printer, const QImage &image,
                                        int dpiX, int dpiY)
{
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect target = PrintLayout::imageRectInDots(image.size(), dpiX, dpiY, printable.size(),
                                                      printer.logicalDpiX(), printer.logicalDpiY());
    if (target.isEmpty())
        return;
    // Gamma 1, no smoothing across the stretch: the printer gets the pixels.
    painter.drawImage(target, image);
}

bool QtPrintDevice::printImage(const QImage &image, int dpiX, int dpiY, QString *why)
{
    m_printer.setFullPage(false);
    m_printer.setDocName(QStringLiteral("Portrika"));
    QPainter painter;
    if (!painter.begin(&m_printer)) {
        if (why)
            *why = QStringLiteral("Der Druckauftrag für \"%1\" konnte nicht gestartet werden.")
                       .arg(m_printer.printerName().isEmpty() ? m_printer.outputFileName()
                                                              : m_printer.printerName());
        return false;
    }
    drawImageAtTrueSize(painter, m_printer, image, dpiX, dpiY);
    if (!painter.end()) {
        if (why)
            *why = QStringLiteral("Der Druckauftrag konnte nicht abgeschlossen werden.");
        return false;
    }
    return true;
}
