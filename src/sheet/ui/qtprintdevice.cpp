#include "qtprintdevice.h"

#include "sheet/paperpage.h"
#include "sheet/printlayout.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr char kPaperShown[] = "portrikaPaperShown";
constexpr char kPaperConfirmed[] = "portrikaPaperConfirmed";

// Qt's set-up dialog under CUPS builds its paper page (a dialog of its own,
// made when the user opens it or when the set-up is confirmed) on the
// printer's default paper instead of the paper the printer object holds,
// and applies that page on confirmation even when it was never opened: the
// paper of the last profile or set-up would quietly become the default one
// (A4), while the orientation carried over. While the set-up dialog runs,
// this watcher puts the printer's paper on that page whenever a new one
// opens, and marks pages the user confirmed.
class PaperPageWatcher : public QObject
{
public:
    PaperPageWatcher(QDialog &dialog, const QPrinter &printer)
        : m_dialog(dialog), m_printer(printer)
    {
        qApp->installEventFilter(this);
    }

    // True when the set-up dialog still holds a paper page the user
    // confirmed (Qt drops the page when another printer is chosen).
    [[nodiscard]] bool paperConfirmed() const
    {
        const QList<QDialog *> pages = m_dialog.findChildren<QDialog *>();
        return std::any_of(pages.cbegin(), pages.cend(), [](const QDialog *page) {
            return page->property(kPaperConfirmed).toBool();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *page = qobject_cast<QDialog *>(watched);
        if (!page || page == &m_dialog || !belongsToDialog(page) ||
            page->property(kPaperShown).toBool())
            return false;
        auto *sizes = page->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        if (!sizes)
            return false;
        page->setProperty(kPaperShown, true);
        const QPageSize wanted = m_printer.pageLayout().pageSize();
        for (int i = 0; i < sizes->count(); ++i) {
            const QVariant data = sizes->itemData(i);
            if (data.canConvert<QPageSize>() &&
                qvariant_cast<QPageSize>(data).isEquivalentTo(wanted)) {
                sizes->setCurrentIndex(i);
                break;
            }
        }
        connect(page, &QDialog::accepted, page,
                [page] { page->setProperty(kPaperConfirmed, true); });
        return false;
    }

private:
    [[nodiscard]] bool belongsToDialog(const QWidget *w) const
    {
        for (; w; w = w->parentWidget())
            if (w == &m_dialog)
                return true;
        return false;
    }

    QDialog &m_dialog;
    const QPrinter &m_printer;
};

// Whether the printer offers this paper.
bool printerHasPaper(const QPrinter &printer, const QPageSize &size)
{
    const QPrinterInfo info(printer);
    if (size.id() == QPageSize::Custom)
        return info.supportsCustomPageSizes();
    const QList<QPageSize> sizes = info.supportedPageSizes();
    return std::any_of(sizes.cbegin(), sizes.cend(),
                       [&size](const QPageSize &s) { return s.isEquivalentTo(size); });
}

} // namespace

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

bool QtPrintDevice::runSetupDialog(SetupPurpose purpose)
{
    const PrinterSettings before = currentSettings();
    const QPageLayout layoutBefore = m_printer.pageLayout();
    QPrintDialog dialog(&m_printer, m_parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setWindowTitle(QStringLiteral("Drucker Einstellung"));
    // Qt's "Print" would promise a print where only the printer is chosen.
    if (auto *buttons =
            dialog.findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(purpose == SetupPurpose::Print ? QStringLiteral("Drucken")
                                                       : QStringLiteral("Übernehmen"));
    }
    bool confirmed = false;
    bool paperConfirmed = false;
    {
        const PaperPageWatcher watcher(dialog, m_printer);
        confirmed = dialog.exec() == QDialog::Accepted;
        paperConfirmed = watcher.paperConfirmed();
    }
    if (!confirmed) {
        // Qt switches the printer object as soon as another printer is
        // picked in the list; a cancelled set-up changes nothing.
        if (currentSettings() != before)
            applySettings(before, nullptr);
        return false;
    }
    // Paper the user did not choose in this dialog stays what it was, as
    // long as the chosen printer has it.
    const QPageSize paper = layoutBefore.pageSize();
    if (!paperConfirmed && !m_printer.pageLayout().pageSize().isEquivalentTo(paper) &&
        printerHasPaper(m_printer, paper)) {
        m_printer.setPageSize(paper);
        if (m_printer.printerName() == before.printerName)
            m_printer.setPageMargins(layoutBefore.margins(), layoutBefore.units());
    }
    return true;
}

void QtPrintDevice::drawImageAtTrueSize(QPainter &painter, QPrinter &printer, const QImage &image,
                                        int dpiX, int dpiY, const PrintCalibration &calibration)
{
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    if (!calibration.isIdentity()) {
        const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
        const double fx = landscape ? calibration.down : calibration.across;
        const double fy = landscape ? calibration.across : calibration.down;
        const QRectF target =
            PrintLayout::calibratedImageRect(image.size(), dpiX, dpiY, printable.size(),
                                             printer.logicalDpiX(), printer.logicalDpiY(), fx, fy);
        if (!target.isEmpty())
            painter.drawImage(target, image);
        return;
    }
    const QRect target = PrintLayout::imageRectInDots(image.size(), dpiX, dpiY, printable.size(),
                                                      printer.logicalDpiX(), printer.logicalDpiY());
    if (target.isEmpty())
        return;
    // Gamma 1, no smoothing across the stretch: the printer gets the pixels.
    painter.drawImage(target, image);
}

bool QtPrintDevice::begin(QPainter &painter, QString *why)
{
    m_printer.setDocName(m_jobTitle);
    if (painter.begin(&m_printer))
        return true;
    if (why)
        *why = QStringLiteral("Der Druckauftrag für \"%1\" konnte nicht gestartet werden.")
                   .arg(m_printer.printerName().isEmpty() ? m_printer.outputFileName()
                                                          : m_printer.printerName());
    return false;
}

bool QtPrintDevice::end(QPainter &painter, QString *why)
{
    if (painter.end())
        return true;
    if (why)
        *why = QStringLiteral("Der Druckauftrag konnte nicht abgeschlossen werden.");
    return false;
}

bool QtPrintDevice::printImage(const QImage &image, int dpiX, int dpiY, QString *why)
{
    m_printer.setFullPage(false);
    QPainter painter;
    if (!begin(painter, why))
        return false;
    drawImageAtTrueSize(painter, m_printer, image, dpiX, dpiY, calibration());
    return end(painter, why);
}

bool QtPrintDevice::printPaper(const PaperPage &page, QString *why)
{
    if (!page.isValid()) {
        if (why)
            *why = QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein Passbild.");
        return false;
    }
    // The page is the paper; the printer's own paper comes back afterwards.
    const QPageLayout before = m_printer.pageLayout();
    const bool fullPageBefore = m_printer.fullPage();
    const auto restore = qScopeGuard([&] {
        m_printer.setFullPage(fullPageBefore);
        m_printer.setPageLayout(before);
    });
    const PaperLayout::Layout &l = page.layout;
    const bool landscape = l.orientation == PaperLayout::Orientation::Landscape;
    const QSizeF portraitMm = (landscape ? l.paper.transposed() : l.paper).toSizeF() / 10.0;
    m_printer.setFullPage(true);
    m_printer.setPageSize(
        QPageSize(portraitMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    m_printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter;
    if (!begin(painter, why))
        return false;
    // Tenths on the paper as it lies to device dots, about the page's
    // centre scaled by the calibration's inverse.
    const QTransform toDots =
        PaperOutput::tenthsToDots(m_printer.logicalDpiX(), m_printer.logicalDpiY());
    const QTransform compensation =
        calibration().compensation(QSizeF(l.paper.width(), l.paper.height()), landscape);
    PaperOutput::paint(painter, page, compensation * toDots);
    return end(painter, why);
}

bool QtPrintDevice::printCalibrationPage(QString *why)
{
    const QPageLayout before = m_printer.pageLayout();
    const bool fullPageBefore = m_printer.fullPage();
    const auto restore = qScopeGuard([&] {
        m_printer.setFullPage(fullPageBefore);
        m_printer.setPageLayout(before);
    });
    m_printer.setFullPage(true);
    m_printer.setPageOrientation(QPageLayout::Portrait);
    const QSizeF pageTenths = m_printer.pageLayout().fullRect(QPageLayout::Millimeter).size() * 10;
    const CalibrationPage::Drawing d = CalibrationPage::drawing(pageTenths);
    QPainter painter;
    if (!begin(painter, why))
        return false;
    painter.setWorldTransform(
        PaperOutput::tenthsToDots(m_printer.logicalDpiX(), m_printer.logicalDpiY()));
    QPen pen(Qt::black, CalibrationPage::kLineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // One stroke a line, so that a reader of the job sees every tick.
    for (const QLineF &line : d.lines)
        painter.drawLine(line);
    painter.drawRect(d.frame);
    QFont font = painter.font();
    font.setPixelSize(30); // 3 mm
    painter.setFont(font);
    for (const auto &[at, text] : d.labels)
        painter.drawText(QRectF(at - QPointF(40, 20), QSizeF(80, 40)), Qt::AlignCenter, text);
    font.setPixelSize(35);
    painter.setFont(font);
    painter.drawText(QRectF(d.textAt, QSizeF(1000, 160)), Qt::TextWordWrap,
                     QStringLiteral("Kalibrierseite: Messen Sie die Länge beider Lineale von 0 "
                                    "bis 10 in Millimetern (soll: 100 mm). Der Rahmen misst "
                                    "35 x 45 mm."));
    return end(painter, why);
}
