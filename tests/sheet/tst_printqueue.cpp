// Sheets printed through a real print queue: a private CUPS server with a
// cups-pdf queue; the PDF the queue writes is measured. Skipped, with the
// reason, where no CUPS server can be started (never in CI).
//
// cups-pdf writes into one folder per user, which other test programs and
// other printing programs share, and a private server numbers its jobs from
// 1 again in every run. Each job here therefore carries a title of its own,
// which cups-pdf puts into the file name; the test reads and removes only
// the files of its own jobs.
#include "pdfprobe.h"
#include "platform/inifile.h"
#include "privatecups.h"
#include "scripteddialogs.h"
#include "sheet/paperlayout.h"
#include "sheet/paperpage.h"
#include "sheet/printerprofiles.h"
#include "sheet/sheetimageops.h"
#include "sheet/tprintersetup.h"
#include "sheet/ui/qtprintdevice.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "sheet/ui/tprintprofildlg.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
const QString kQueue = QStringLiteral("PortrikaPDF");
const QString kOtherQueue = QStringLiteral("PortrikaOther");
// A 35 x 45 mm template cut at 414 x 532 px, gap 25 px, 2 rows x 4 columns.
constexpr int kCutW = 414, kCutH = 532, kGap = 25;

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

QString freshDir(const QString &name)
{
    const QString dir = testEnv().path(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// A job title no other job has: letters and digits only, which cups-pdf
// keeps as they are in the file name.
QString ownTitle()
{
    return QStringLiteral("PortrikaTest") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// The PDFs in the output folder that belong to the job titled title.
QStringList filesOfJob(const QString &title)
{
    QStringList own;
    const QDir out(PrivateCups::pdfOutputDir());
    for (const QString &f : out.entryList({QStringLiteral("*.pdf")}, QDir::Files))
        if (f.contains(title, Qt::CaseInsensitive))
            own << out.filePath(f);
    return own;
}

// Waits until the job titled title has written its PDF completely, returns
// its bytes in *pdf and removes the file.
void takeJobPdf(const QString &title, const PrivateCups &cups, QByteArray *pdf)
{
    QString written;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QString &path : filesOfJob(title)) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly)) {
                    *pdf = file.readAll();
                    if (pdf->contains("%%EOF")) {
                        written = path;
                        return true;
                    }
                }
            }
            return false;
        }(),
        qPrintable(title + u'\n' + cups.errorLog()), 120000);
    QVERIFY(QFile::remove(written));
}

// A one-page PDF on A4 paper, as another program would print it.
bool writeA4Pdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    return painter.end();
}

QImage passportSheet()
{
    QImage photo(kCutW, kCutH, QImage::Format_RGB32);
    photo.fill(QColor(90, 60, 40));
    return SheetOps::buildSheet(photo, 0, 0, kCutW, kCutH, kGap, 4, 2);
}

// The sheet on the page of pdf: on paper (in either orientation), its long
// side along the paper's long side as landscape asks, every photo at
// 35 x 45 mm, centred on the page.
void checkPrintedSheet(const QByteArray &pdf, const QImage &sheet, QSizeF paperMm)
{
    const std::optional<PdfProbe> probe = probePdf(pdf);
    QVERIFY(probe);
    QCOMPARE(probe->images.size(), 1);
    const QRectF page = probe->mediaBox;
    QVERIFY2(qAbs(std::min(page.width(), page.height()) - paperMm.width() * kPtPerMm) < 1.5 &&
                 qAbs(std::max(page.width(), page.height()) - paperMm.height() * kPtPerMm) < 1.5,
             qPrintable(QStringLiteral("%1 x %2 pt").arg(page.width()).arg(page.height())));
    const QRectF placed = probe->images.first();
    // CUPS may hand a landscape job on as a portrait page with the content
    // turned; either way the sheet's long side must run along the paper's
    // long side, as the landscape orientation asks.
    const bool turned = placed.height() > placed.width();
    QVERIFY2((placed.width() > placed.height()) == (page.width() > page.height()),
             "the landscape orientation was not kept");
    const double alongSheetWidth = turned ? placed.height() : placed.width();
    const double alongSheetHeight = turned ? placed.width() : placed.height();
    const double ptPerPxX = alongSheetWidth / sheet.width();
    const double ptPerPxY = alongSheetHeight / sheet.height();
    // Every photo of the sheet is kCutW x kCutH px of the same placed image.
    const double wMm = kCutW * ptPerPxX / kPtPerMm;
    const double hMm = kCutH * ptPerPxY / kPtPerMm;
    QVERIFY2(qAbs(wMm - 35.0) <= 0.1, qPrintable(QString::number(wMm)));
    QVERIFY2(qAbs(hMm - 45.0) <= 0.1, qPrintable(QString::number(hMm)));
    // The queue's printable area is the whole page: centred on it.
    QVERIFY2(qAbs(placed.center().x() - page.center().x()) <= 0.5,
             qPrintable(QString::number(placed.center().x())));
    QVERIFY2(qAbs(placed.center().y() - page.center().y()) <= 0.5,
             qPrintable(QString::number(placed.center().y())));
}

// Stores the profile "Passbilder": the queue, A5 in landscape.
void saveA5Profile(const QString &dataDir)
{
    QtPrintDevice device;
    device.printer().setPrinterName(kQueue);
    QCOMPARE(device.printer().printerName(), kQueue);
    device.printer().setPageOrientation(QPageLayout::Landscape);
    device.printer().setPageSize(QPageSize(QPageSize::A5));
    PrinterProfiles profiles(dataDir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("Passbilder")));
}

// Stores the profile name: the queue, paper upright.
void savePortraitProfile(const QString &dataDir, const QString &name, QPageSize::PageSizeId paper)
{
    QtPrintDevice device;
    device.printer().setPrinterName(kQueue);
    QCOMPARE(device.printer().printerName(), kQueue);
    device.printer().setPageOrientation(QPageLayout::Portrait);
    device.printer().setPageSize(QPageSize(paper));
    PrinterProfiles profiles(dataDir, device, uniqueName);
    QVERIFY(profiles.save(name));
}

// Closes every modal window, so that a failed check inside one never
// leaves the test waiting.
void closeModalWindows()
{
    for (int i = 0; i < 10; ++i) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->done(QDialog::Rejected);
    }
}

// What the user does in the printer set-up dialog, and what it showed.
struct SetupScript
{
    bool openPaperPage = false; // opens the page with the paper and confirms it
    QString choosePaper;        // picked on that page; empty: left as shown
    QString choosePrinter;      // picked in the printer list; empty: left
    bool confirm = true;        // OK, or cancel
    // filled in while the dialog is up
    QString okCaption;
    QString paperShown;
    bool landscapeShown = false;
};

// Plays script on the next set-up dialog once it is up.
void playSetupDialog(SetupScript *script)
{
    QTimer::singleShot(0, qApp, [script] {
        QPrintDialog *dialog = nullptr;
        [&] {
            QTRY_VERIFY((dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())));
            auto *buttons =
                dialog->findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
            script->okCaption = buttons->button(QDialogButtonBox::Ok)->text();
            if (!script->choosePrinter.isEmpty()) {
                auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
                QVERIFY(printers);
                QVERIFY(printers->findText(script->choosePrinter) >= 0);
                printers->setCurrentIndex(printers->findText(script->choosePrinter));
            }
            if (script->openPaperPage) {
                QTimer::singleShot(0, qApp, [script, dialog] {
                    [&] {
                        QDialog *page = nullptr;
                        QTRY_VERIFY(
                            (page = qobject_cast<QDialog *>(QApplication::activeModalWidget())) &&
                            page != dialog);
                        auto *sizes = page->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
                        auto *landscape =
                            page->findChild<QRadioButton *>(QStringLiteral("landscape"));
                        QVERIFY(sizes && landscape);
                        script->paperShown = sizes->currentText();
                        script->landscapeShown = landscape->isChecked();
                        if (!script->choosePaper.isEmpty()) {
                            QVERIFY(sizes->findText(script->choosePaper) >= 0);
                            sizes->setCurrentIndex(sizes->findText(script->choosePaper));
                        }
                        page->accept();
                    }();
                    if (QTest::currentTestFailed())
                        closeModalWindows();
                });
                auto *paperButton = dialog->findChild<QPushButton *>(QStringLiteral("properties"));
                QVERIFY(paperButton);
                paperButton->click();
            }
            if (script->confirm)
                dialog->accept();
            else
                dialog->reject();
        }();
        if (QTest::currentTestFailed())
            closeModalWindows();
    });
}

} // namespace

#define SKIP_WITHOUT_CUPS()                                                                        \
    do {                                                                                           \
        if (!m_skip.isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(qPrintable(QStringLiteral("no CUPS server: ") + m_skip));                    \
            QSKIP(qPrintable(QStringLiteral("no CUPS server: ") + m_skip));                        \
        }                                                                                          \
    } while (false)

class TestPrintQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sheetThroughChooserProfileAndQueueKeepsTrueSize_data();
    void sheetThroughChooserProfileAndQueueKeepsTrueSize();
    void setupAfterProfileKeepsItsPaper_data();
    void setupAfterProfileKeepsItsPaper();
    void paperThroughQueueIsThePaperWithMarks_data();
    void paperThroughQueueIsThePaperWithMarks();
    void calibratedProfileScalesThePrint_data();
    void calibratedProfileScalesThePrint();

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
    if (!m_cups->start(&why) || !m_cups->addPdfQueue(kQueue, &why) ||
        !m_cups->addPdfQueue(kOtherQueue, &why))
        m_skip = why;
}

void TestPrintQueue::sheetThroughChooserProfileAndQueueKeepsTrueSize_data()
{
    QTest::addColumn<bool>("leftovers");
    QTest::addColumn<bool>("otherJob");
    QTest::newRow("alone") << false << false;
    // Files of earlier runs, named as their jobs were: a private server
    // numbers its jobs from 1 again.
    QTest::newRow("leftovers of earlier runs") << true << false;
    // Another program prints an A4 page on the same queue at the same time.
    QTest::newRow("another job at the same time") << false << true;
}

void TestPrintQueue::sheetThroughChooserProfileAndQueueKeepsTrueSize()
{
    QFETCH(bool, leftovers);
    QFETCH(bool, otherJob);
    SKIP_WITHOUT_CUPS();
    QVERIFY2(QPrinterInfo::availablePrinterNames().contains(kQueue),
             qPrintable(QPrinterInfo::availablePrinterNames().join(u',')));

    const int dpi = SheetOps::printDpi(kCutW, 350).value_or(0);
    const QImage sheet = passportSheet();
    QVERIFY(!sheet.isNull());

    // Whatever this test puts into the shared folder goes again; files it
    // found there stay.
    QStringList ownFiles;
    const auto removeOwnFiles = qScopeGuard([&] {
        for (const QString &f : std::as_const(ownFiles))
            QFile::remove(f);
    });
    const QDir out(PrivateCups::pdfOutputDir());
    QVERIFY(QDir().mkpath(out.path()));
    if (leftovers) {
        for (const QString &name :
             {QStringLiteral("Portrika-job_1.pdf"), QStringLiteral("Portrika-job_2.pdf"),
              QStringLiteral("PortrikaTest-job_1.pdf")}) {
            const QString path = out.filePath(name);
            if (QFileInfo::exists(path))
                continue;
            QVERIFY(writeA4Pdf(path));
            ownFiles << path;
        }
    }

    const QString dataDir = freshDir(QStringLiteral("queue"));
    saveA5Profile(dataDir);
    if (QTest::currentTestFailed())
        return;
    // A later run: the chooser preselects the default profile and confirms it.
    ScriptedDialogs dialogs;
    QtPrintDevice device;
    const QString title = ownTitle();
    device.setJobTitle(title);
    PrinterProfiles profiles(dataDir, device, uniqueName);
    TBeforPrintDlgFm chooser(profiles, dialogs);
    chooser.readDefaults = [] { return TBeforPrintDlgFm::Defaults{true, 0}; };
    const PrintChoice answer = chooser.ShowEx();
    QCOMPARE(answer, PrintChoice::WithProfile);

    const QString otherTitle = ownTitle();
    if (otherJob) {
        const QString a4 = testEnv().path(QStringLiteral("other")) + QStringLiteral("/a4.pdf");
        QVERIFY(writeA4Pdf(a4));
        QProcess lp;
        lp.setProcessChannelMode(QProcess::MergedChannels);
        lp.start(QStandardPaths::findExecutable(QStringLiteral("lp")),
                 {QStringLiteral("-h"), m_cups->socketPath(), QStringLiteral("-d"), kQueue,
                  QStringLiteral("-t"), otherTitle, a4});
        QVERIFY2(lp.waitForFinished(60000) && lp.exitCode() == 0, lp.readAll().constData());
    }
    QVERIFY(profiles.print(answer, chooser.selectedProfile(), sheet, dpi, dpi));
    // The profile selected the queue, its paper and orientation.
    QCOMPARE(device.printer().printerName(), kQueue);
    QCOMPARE(device.printer().pageLayout().pageSize().id(), QPageSize::A5);
    QCOMPARE(device.printer().pageLayout().orientation(), QPageLayout::Landscape);

    QByteArray pdf;
    takeJobPdf(title, *m_cups, &pdf);
    if (QTest::currentTestFailed())
        return;
    if (otherJob) {
        QByteArray other;
        takeJobPdf(otherTitle, *m_cups, &other);
        QCOMPARE(probePdf(other).value_or(PdfProbe()).images.size(), 0);
    }
    // A5 as the profile asks (148 x 210 mm).
    checkPrintedSheet(pdf, sheet, QSizeF(148, 210));
    // The leftovers are untouched.
    for (const QString &f : std::as_const(ownFiles))
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
}

void TestPrintQueue::setupAfterProfileKeepsItsPaper_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("openPaperPage");
    QTest::addColumn<QString>("choosePaper");
    QTest::addColumn<QString>("choosePrinter");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("okCaption");
    QTest::addColumn<QPageSize::PageSizeId>("paper");
    // After a print with the A5 profile, the user confirms the set-up as it
    // is shown, or opens its paper page first.
    QTest::newRow("Ohne Profil drucken") << "print" << false << ""
                                         << "" << true << "Drucken" << QPageSize::A5;
    QTest::newRow("Ohne Profil drucken, paper page opened")
        << "print" << true << ""
        << "" << true << "Drucken" << QPageSize::A5;
    QTest::newRow("Drucker Einstellung") << "setup" << false << ""
                                         << "" << true << "Übernehmen" << QPageSize::A5;
    QTest::newRow("Drucker Einstellung, paper page opened")
        << "setup" << true << ""
        << "" << true << "Übernehmen" << QPageSize::A5;
    // A paper the user picks is kept, of course.
    QTest::newRow("Drucker Einstellung, A4 picked") << "setup" << true << "A4"
                                                    << "" << true << "Übernehmen" << QPageSize::A4;
    // Cancelled after picking another printer: nothing changes.
    QTest::newRow("Drucker Einstellung, cancelled")
        << "setup" << false << "" << kOtherQueue << false << "Übernehmen" << QPageSize::A5;
    QTest::newRow("Neues Profil") << "profile" << false << ""
                                  << "" << true << "Übernehmen" << QPageSize::A5;
}

void TestPrintQueue::setupAfterProfileKeepsItsPaper()
{
    QFETCH(QString, command);
    QFETCH(bool, openPaperPage);
    QFETCH(QString, choosePaper);
    QFETCH(QString, choosePrinter);
    QFETCH(bool, confirm);
    QFETCH(QString, okCaption);
    QFETCH(QPageSize::PageSizeId, paper);
    SKIP_WITHOUT_CUPS();

    const int dpi = SheetOps::printDpi(kCutW, 350).value_or(0);
    const QImage sheet = passportSheet();
    const QString dataDir = freshDir(QStringLiteral("setup"));
    saveA5Profile(dataDir);
    if (QTest::currentTestFailed())
        return;
    ScriptedDialogs dialogs;
    QtPrintDevice device;
    PrinterProfiles profiles(dataDir, device, uniqueName);

    // The print with the profile: A5.
    const QString profileTitle = ownTitle();
    device.setJobTitle(profileTitle);
    QVERIFY(
        profiles.print(PrintChoice::WithProfile, QStringLiteral("Passbilder"), sheet, dpi, dpi));
    QByteArray pdf;
    takeJobPdf(profileTitle, *m_cups, &pdf);
    if (QTest::currentTestFailed())
        return;
    checkPrintedSheet(pdf, sheet, QSizeF(148, 210));
    if (QTest::currentTestFailed())
        return;

    SetupScript script;
    script.openPaperPage = openPaperPage;
    script.choosePaper = choosePaper;
    script.choosePrinter = choosePrinter;
    script.confirm = confirm;
    playSetupDialog(&script);
    if (command == u"print") {
        const QString title = ownTitle();
        device.setJobTitle(title);
        QVERIFY(profiles.print(PrintChoice::WithoutProfile, QString(), sheet, dpi, dpi));
        takeJobPdf(title, *m_cups, &pdf);
        if (QTest::currentTestFailed())
            return;
        checkPrintedSheet(pdf, sheet, QPageSize(paper).size(QPageSize::Millimeter));
    } else if (command == u"setup") {
        QCOMPARE(device.setupDialog(), confirm);
    } else {
        TPrintProfilDlg manager(profiles, dialogs);
        dialogs.inputAnswers.enqueue(QStringLiteral("Zweites"));
        manager.btnNewProfile->click();
        QCOMPARE(profiles.profileNames(),
                 (QStringList{QStringLiteral("Passbilder"), QStringLiteral("Zweites")}));
        // What the new profile captured.
        const QString file = IniFile(profiles.indexPath())
                                 .readString(QStringLiteral("Zweites"), QStringLiteral("Profile"));
        TPrinterSetup stored;
        QVERIFY(stored.readFile(PrinterProfiles::profileFilePath(dataDir, file)));
        QString why;
        const std::optional<PrinterSettings> settings = DeviceBlock::parse(stored.DeviceMode, &why);
        QVERIFY2(settings, qPrintable(why));
        QCOMPARE(settings->printerName, kQueue);
        QCOMPARE(settings->pageSizeId, int(paper));
        QCOMPARE(settings->orientation, int(QPageLayout::Landscape));
    }
    QCOMPARE(script.okCaption, okCaption);
    if (openPaperPage) {
        // The paper page shows the paper of the profile.
        QCOMPARE(script.paperShown, QStringLiteral("A5"));
        QVERIFY(script.landscapeShown);
    }
    // The printer keeps its paper until the user changes it.
    QCOMPARE(device.printer().printerName(), kQueue);
    QCOMPARE(device.printer().pageLayout().pageSize().id(), paper);
    QCOMPARE(device.printer().pageLayout().orientation(), QPageLayout::Landscape);
}

void TestPrintQueue::paperThroughQueueIsThePaperWithMarks_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QSizeF>("paperMm");
    QTest::addColumn<int>("count1");
    QTest::addColumn<int>("count2");
    QTest::addColumn<int>("expectedPhotos");
    // 10 x 15 cm with the queue's margins, 35 x 45 mm as many as fit.
    QTest::newRow("10x15") << "10x15" << QSizeF(100, 150) << 0 << 0 << 6;
    // 13 x 18 cm: four 35 x 45 mm and two 51 x 51 mm.
    QTest::newRow("13x18, two templates") << "13x18" << QSizeF(130, 180) << 4 << 2 << 6;
}

void TestPrintQueue::paperThroughQueueIsThePaperWithMarks()
{
    QFETCH(QString, paper);
    QFETCH(QSizeF, paperMm);
    QFETCH(int, count1);
    QFETCH(int, count2);
    QFETCH(int, expectedPhotos);
    SKIP_WITHOUT_CUPS();

    const QString dataDir = freshDir(QStringLiteral("paper"));
    savePortraitProfile(dataDir, QStringLiteral("Fotopapier"), QPageSize::A4);
    if (QTest::currentTestFailed())
        return;
    QtPrintDevice device;
    const QString title = ownTitle();
    device.setJobTitle(title);
    PrinterProfiles profiles(dataDir, device, uniqueName);
    std::optional<QMargins> marginsSeen;
    PaperPage page;
    const auto paperFor = [&](const std::optional<QMargins> &printerMargins) {
        marginsSeen = printerMargins;
        PaperLayout::Request r;
        r.paper = PaperLayout::paperSizeForKey(paper);
        r.margins = printerMargins.value_or(QMargins());
        r.gap = 20;
        r.first = {QSize(350, 450), count1};
        if (count2 > 0)
            r.second = {QSize(510, 510), count2};
        page.layout = PaperLayout::layout(r);
        page.marks = PaperLayout::cutMarks(page.layout);
        QImage photo(kCutW, kCutH, QImage::Format_RGB32);
        photo.fill(QColor(90, 60, 40));
        page.photos[0] = photo;
        QImage square(602, 602, QImage::Format_RGB32);
        square.fill(QColor(40, 60, 90));
        page.photos[1] = square;
        return page;
    };
    QVERIFY(profiles.printPaper(PrintChoice::WithProfile, QStringLiteral("Fotopapier"), paperFor));
    // Through a profile the printer's margins decide.
    QVERIFY(marginsSeen.has_value());
    QCOMPARE(page.layout.photos.size(), expectedPhotos);
    QVERIFY(!page.marks.isEmpty());
    // The printer keeps the profile's paper for later prints.
    QCOMPARE(device.printer().pageLayout().pageSize().id(), QPageSize::A4);

    QByteArray pdf;
    takeJobPdf(title, *m_cups, &pdf);
    if (QTest::currentTestFailed())
        return;
    const std::optional<PdfProbe> probe = probePdf(pdf);
    QVERIFY(probe);
    // The page is the paper (upright or turned, as the queue hands it on).
    const QSizeF pageMm = probe->mediaBox.size() / kPtPerMm;
    const bool turned = (pageMm.width() > pageMm.height()) !=
                        (page.layout.paper.width() > page.layout.paper.height());
    const QSizeF lying = turned ? pageMm.transposed() : pageMm;
    const QSizeF expectedLying = page.layout.orientation == PaperLayout::Orientation::Landscape
                                     ? paperMm.transposed()
                                     : paperMm;
    QVERIFY2(qAbs(lying.width() - expectedLying.width()) <= 0.5 &&
                 qAbs(lying.height() - expectedLying.height()) <= 0.5,
             qPrintable(QStringLiteral("%1 x %2 mm").arg(pageMm.width()).arg(pageMm.height())));
    // Every photo at its template's size within 0.05 mm.
    QCOMPARE(probe->images.size(), expectedPhotos);
    QList<QRectF> photos;
    int squares = 0;
    for (const QRectF &placed : probe->images) {
        const QSizeF mm = (turned ? placed.size().transposed() : placed.size()) / kPtPerMm;
        const bool square = qAbs(mm.width() - mm.height()) < 1;
        squares += square ? 1 : 0;
        const QSizeF want = square ? QSizeF(51, 51) : QSizeF(35, 45);
        QVERIFY2(qAbs(mm.width() - want.width()) <= 0.05 &&
                     qAbs(mm.height() - want.height()) <= 0.05,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(mm.width()).arg(mm.height())));
        photos << placed;
    }
    QCOMPARE(squares, count2);
    // Every cut mark (a path thinner than 1 mm) lies within 0.1 mm of an
    // edge line of a photo and outside every photo.
    const double tol = 0.1 * kPtPerMm;
    int marks = 0;
    for (const QRectF &m : probe->paths) {
        if (std::min(m.width(), m.height()) >= kPtPerMm || std::max(m.width(), m.height()) < 0.5)
            continue;
        ++marks;
        const bool vertical = m.height() > m.width();
        const double line = vertical ? m.center().x() : m.center().y();
        bool onEdge = false;
        for (const QRectF &p : std::as_const(photos)) {
            const double a = vertical ? p.left() : p.top();
            const double b = vertical ? p.right() : p.bottom();
            onEdge = onEdge || qAbs(line - a) <= tol || qAbs(line - b) <= tol;
            QVERIFY2(!p.adjusted(tol, tol, -tol, -tol).intersects(m),
                     qPrintable(QStringLiteral("a cut mark on a photo")));
        }
        QVERIFY2(onEdge, qPrintable(QStringLiteral("a cut mark off every edge line")));
    }
    QCOMPARE(marks, int(page.marks.size()));
}

void TestPrintQueue::calibratedProfileScalesThePrint_data()
{
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("down");
    QTest::newRow("not calibrated") << 1.0 << 1.0;
    QTest::newRow("0.986 across, 1.012 down") << 0.986 << 1.012;
}

void TestPrintQueue::calibratedProfileScalesThePrint()
{
    QFETCH(double, across);
    QFETCH(double, down);
    SKIP_WITHOUT_CUPS();

    const QString dataDir = freshDir(QStringLiteral("calibrated"));
    const QString name = QStringLiteral("Kalibriert");
    savePortraitProfile(dataDir, name, QPageSize::A4);
    if (QTest::currentTestFailed())
        return;
    QtPrintDevice device;
    PrinterProfiles profiles(dataDir, device, uniqueName);
    if (across != 1.0) {
        PrintCalibration c;
        c.across = across;
        c.down = down;
        c.date = QDate(2024, 5, 1);
        profiles.setCalibration(name, c);
        QVERIFY(profiles.isCalibrated(name));
    }
    const int dpi = SheetOps::printDpi(kCutW, 350).value_or(0);
    const QImage sheet = passportSheet();
    const QString title = ownTitle();
    device.setJobTitle(title);
    QVERIFY(profiles.print(PrintChoice::WithProfile, name, sheet, dpi, dpi));
    QByteArray pdf;
    takeJobPdf(title, *m_cups, &pdf);
    if (QTest::currentTestFailed())
        return;
    const std::optional<PdfProbe> probe = probePdf(pdf);
    QVERIFY(probe);
    QCOMPARE(probe->images.size(), 1);
    const QRectF placed = probe->images.first();
    QVERIFY2(placed.width() > placed.height(), "the sheet lies as it was made, upright page");
    // True size: px / dpi inches, divided by the factor.
    const double wantW = sheet.width() * 72.0 / dpi / across;
    const double wantH = sheet.height() * 72.0 / dpi / down;
    if (across == 1.0) {
        // As before: true size within 0.1 mm, centred.
        QVERIFY(qAbs(placed.width() - wantW) <= 0.1 * kPtPerMm);
        QVERIFY(qAbs(placed.height() - wantH) <= 0.1 * kPtPerMm);
    } else {
        QVERIFY2(qAbs(placed.width() / wantW - 1) <= 1e-4,
                 qPrintable(QString::number(placed.width() / wantW - 1)));
        QVERIFY2(qAbs(placed.height() / wantH - 1) <= 1e-4,
                 qPrintable(QString::number(placed.height() / wantH - 1)));
    }
    QVERIFY(qAbs(placed.center().x() - probe->mediaBox.center().x()) <= 0.5);
    QVERIFY(qAbs(placed.center().y() - probe->mediaBox.center().y()) <= 0.5);
}

PORTRIKA_TEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
