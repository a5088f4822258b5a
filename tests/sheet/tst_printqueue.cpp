// A sheet printed through a real print queue: a private CUPS server with a
// cups-pdf queue; the PDF the queue writes is measured. Skipped, with the
// reason, where no CUPS server can be started (never in CI).
#include "pdfprobe.h"
#include "privatecups.h"
#include "scripteddialogs.h"
#include "sheet/printerprofiles.h"
#include "sheet/sheetimageops.h"
#include "sheet/ui/qtprintdevice.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>

#include <memory>

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
const QString kQueue = QStringLiteral("PortrikaPDF");

QString uniqueName(const QString &prefix, const QString &folder)
{
    for (int n = 1; n < 0x10000; ++n) {
        const QString name = prefix.left(3) + QString::number(n, 16).toUpper() + ".tmp";
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    return QString();
}

} // namespace

class TestPrintQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sheetThroughChooserProfileAndQueueKeepsTrueSize();

private:
    std::unique_ptr<PrivateCups> m_cups;
    QString m_skip;
};

void TestPrintQueue::initTestCase()
{
    m_cups = std::make_unique<PrivateCups>();
    // Before anything asks CUPS: libcups reads the server once.
    qputenv("CUPS_SERVER", m_cups->socketPath().toLocal8Bit());
    QString why;
    if (!m_cups->start(&why) || !m_cups->addPdfQueue(kQueue, &why))
        m_skip = why;
}

void TestPrintQueue::sheetThroughChooserProfileAndQueueKeepsTrueSize()
{
    if (!m_skip.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(QStringLiteral("no CUPS server: ") + m_skip));
        QSKIP(qPrintable(QStringLiteral("no CUPS server: ") + m_skip));
    }
    QVERIFY2(QPrinterInfo::availablePrinterNames().contains(kQueue),
             qPrintable(QPrinterInfo::availablePrinterNames().join(u',')));

    // A 35 x 45 mm template cut at 414 x 532 px, gap 25 px, 2 rows x 4 columns.
    const int cutW = 414, cutH = 532, gap = 25;
    const int dpi = SheetOps::printDpi(cutW, 350).value_or(0);
    QImage photo(cutW, cutH, QImage::Format_RGB32);
    photo.fill(QColor(90, 60, 40));
    const QImage sheet = SheetOps::buildSheet(photo, 0, 0, cutW, cutH, gap, 4, 2);
    QVERIFY(!sheet.isNull());

    const QString dataDir = testEnv().path(QStringLiteral("queue"));
    ScriptedDialogs dialogs;
    {
        // The profile: the queue in landscape.
        QtPrintDevice device;
        device.printer().setPrinterName(kQueue);
        QCOMPARE(device.printer().printerName(), kQueue);
        device.printer().setPageOrientation(QPageLayout::Landscape);
        device.printer().setPageSize(QPageSize(QPageSize::A5));
        PrinterProfiles profiles(dataDir, device, uniqueName);
        QVERIFY(profiles.SavePrintProfile(QStringLiteral("Passbilder")));
    }
    // A later run: the chooser preselects the default profile and confirms it.
    QtPrintDevice device;
    PrinterProfiles profiles(dataDir, device, uniqueName);
    TBeforPrintDlgFm chooser(profiles, dialogs);
    chooser.readDefaults = [] { return TBeforPrintDlgFm::Defaults{true, 0}; };
    const PrintChoice answer = chooser.ShowEx();
    QCOMPARE(answer, PrintChoice::WithProfile);
    const QDir out(PrivateCups::pdfOutputDir());
    const QStringList before = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QVERIFY(profiles.PrintSheet(answer, chooser.selectedProfile(), sheet, dpi, dpi));
    // The profile selected the queue, its paper and orientation.
    QCOMPARE(device.printer().printerName(), kQueue);
    QCOMPARE(device.printer().pageLayout().pageSize().id(), QPageSize::A5);
    QCOMPARE(device.printer().pageLayout().orientation(), QPageLayout::Landscape);

    // cups-pdf names the file after the job; wait for it to be complete.
    QString written;
    QByteArray pdf;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QString &f : out.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                if (before.contains(f))
                    continue;
                QFile file(out.filePath(f));
                if (file.open(QIODevice::ReadOnly)) {
                    pdf = file.readAll();
                    if (pdf.contains("%%EOF")) {
                        written = out.filePath(f);
                        return true;
                    }
                }
            }
            return false;
        }(),
        qPrintable(m_cups->errorLog()), 120000);
    QFile::remove(written);

    const std::optional<PdfProbe> probe = probePdf(pdf);
    QVERIFY(probe);
    QCOMPARE(probe->images.size(), 1);
    const QRectF page = probe->mediaBox;
    // A5 as the profile asks (148 x 210 mm), in either orientation.
    QVERIFY2(qAbs(std::min(page.width(), page.height()) - 148 * kPtPerMm) < 1.5 &&
                 qAbs(std::max(page.width(), page.height()) - 210 * kPtPerMm) < 1.5,
             qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    const QRectF placed = probe->images.first();
    // CUPS may hand a landscape job on as a portrait page with the content
    // turned; either way the sheet's long side must run along the paper's
    // long side, as the profile's landscape asks.
    const bool turned = placed.height() > placed.width();
    QVERIFY2((placed.width() > placed.height()) == (page.width() > page.height()),
             "the profile's landscape was not kept");
    const double alongSheetWidth = turned ? placed.height() : placed.width();
    const double alongSheetHeight = turned ? placed.width() : placed.height();
    const double ptPerPxX = alongSheetWidth / sheet.width();
    const double ptPerPxY = alongSheetHeight / sheet.height();
    // Every photo of the sheet is cutW x cutH px of the same placed image.
    const double wMm = cutW * ptPerPxX / kPtPerMm;
    const double hMm = cutH * ptPerPxY / kPtPerMm;
    QVERIFY2(qAbs(wMm - 35.0) <= 0.1, qPrintable(QString::number(wMm)));
    QVERIFY2(qAbs(hMm - 45.0) <= 0.1, qPrintable(QString::number(hMm)));
    // The queue's printable area is the whole page: centred on it.
    QVERIFY2(qAbs(placed.center().x() - page.center().x()) <= 0.5,
             qPrintable(QString::number(placed.center().x())));
    QVERIFY2(qAbs(placed.center().y() - page.center().y()) <= 0.5,
             qPrintable(QString::number(placed.center().y())));
}

PORTRIKA_TEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
