// Peak memory of the main window's road for one photo: open it, place the
// template, move the overlay onto the face, "Passbilder erstellen" with
// "3 x 3" and a 25 px gap, save the sheet as JPEG. It walks the road with
// the services the main window uses (no widgets) on one layer stack, twice
// in one process, and prints per run how far the peak resident memory
// (VmHWM, set back to the resident memory before each run) rose above the
// resident memory just before the photo was opened, against the budget
// photo + sheet + 10 % (both counted as RGB32).
//
//   mainroadmem [--window] PHOTO OUTPUT_FOLDER
//   mainroadmem "$(build/bench/makebenchphoto)" /tmp/sheets
//
// PHOTO: normally the 24-megapixel benchmark photo that `makebenchphoto`
// makes and prints the path of. The data folder and registry live in a
// temporary folder that is removed at the end; the sheets land in
// OUTPUT_FOLDER. --window walks the same road through the main window
// itself (offscreen unless QT_QPA_PLATFORM says otherwise), with what it
// does besides: the photo view's scaled copies, the compliance panel and
// the face finder. MAINROADMEM_STEPS=1 in the environment shows the memory
// after each step. Exit status 0 when every run is in budget, 1 when not,
// 2 when the road fails. Not a benchmark of speed.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "corrections/correctionservice.h"
#include "document/photodocument.h"
#include "platform/imagecount.h"
#include "platform/imagereader.h"
#include "platform/layerstack.h"
#include "platform/silentdialogs.h"
#include "platform/ui/photoview.h"
#include "settings/settingsmodel.h"
#include "sheet/cropcommand.h"
#include "template/templatestore.h"
#include "template/ui/tschablonefm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const QString kTemplate = QStringLiteral("Reisepass / Personalausweis 35 x 45 mm (Erwachsene)");
const QString kCount = QStringLiteral("3 x 3");
constexpr int kGap = 25;
// The overlay as the user leaves it on the benchmark photo's face (the
// rectangle bench/road.sh uses; both corners belong to the cut).
const QRect kOverlay(2300, 900, 1399, 1799);
constexpr double kMiB = 1024.0 * 1024.0;

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"), -1 when unknown.
long statusKb(const char *key)
{
    long value = -1;
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            if (std::sscanf(line + keyLength + 1, "%ld", &value) != 1)
                value = -1;
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Sets the peak back to the present resident memory (Linux 4.0 and later).
bool resetPeak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// With MAINROADMEM_STEPS set, the resident memory and its peak after each
// step, to find where the memory goes.
void step(const char *what)
{
    static const bool on = qEnvironmentVariableIsSet("MAINROADMEM_STEPS");
    if (on)
        std::printf("  %-28s RSS %7.1f MiB, peak %7.1f MiB\n", what, statusKb("VmRSS") / 1024.0,
                    statusKb("VmHWM") / 1024.0);
}

int countIndexOf(const QString &label)
{
    for (int i = 0; i < int(kImageCounts.size()); ++i) {
        if (QString::fromUtf16(kImageCounts[size_t(i)].label) == label)
            return i;
    }
    return -1;
}

int fail(const QString &why)
{
    std::fprintf(stderr, "mainroadmem: %s\n", qPrintable(why));
    return 2;
}

// The peak of one run against its budget, printed as one line.
class Meter
{
public:
    Meter() : m_reset(resetPeak())
    {
        if (!m_reset)
            std::printf("note: the peak cannot be reset here; run 2 is measured from run 1's\n");
    }

    void begin(int run)
    {
        if (m_reset)
            resetPeak();
        m_run = run;
        m_before = statusKb("VmHWM");
        if (run == 1)
            m_first = m_before;
        step("before opening");
    }

    // False when the peak cannot be read.
    bool end(double photoMiB, QSize sheet)
    {
        step("sheet saved");
        const long after = statusKb("VmHWM");
        if (m_before < 0 || after < 0)
            return false;
        const double growthMiB = double(after - m_before) / 1024.0;
        // What earlier runs keep (the sheet on show, spare buffers) is part
        // of a later run's starting point; for a later run the growth above
        // the start of run 1 is shown as well.
        const double sinceFirstMiB = double(after - m_first) / 1024.0;
        const double sheetMiB = double(sheet.width()) * sheet.height() * 4 / kMiB;
        const double budgetMiB = (photoMiB + sheetMiB) * 1.1;
        const bool met = growthMiB <= budgetMiB;
        if (!met)
            m_allMet = false;
        const QByteArray since = m_run == 1 ? QByteArray()
                                            : QStringLiteral(" (%1 MiB above the start of run 1)")
                                                  .arg(sinceFirstMiB, 0, 'f', 1)
                                                  .toLatin1();
        std::printf("run %d: peak growth %.1f MiB%s; photo %.1f MiB + sheet %.1f MiB + 10 %% = "
                    "%.1f MiB: %s\n",
                    m_run, growthMiB, since.constData(), photoMiB, sheetMiB, budgetMiB,
                    met ? "met" : "NOT met");
        std::fflush(stdout);
        return true;
    }

    [[nodiscard]] bool allMet() const { return m_allMet; }

private:
    bool m_reset = false;
    bool m_allMet = true;
    int m_run = 0;
    long m_before = -1;
    long m_first = -1;
};

// Lets the window do what it does after a command: repaint, the smooth
// scaled copy, the compliance panel and the face finder on their timers.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThreadPool::globalInstance()->waitForDone(20);
    }
}

// Answers the template picker of "Öffnen" with the road's template.
class TemplatePicker : public QObject
{
public:
    int pick = -1;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = qobject_cast<TSchabloneFm *>(watched);
        if (picker && event->type() == QEvent::Show) {
            QTimer::singleShot(0, picker, [this, picker] {
                picker->setItemIndex(pick);
                picker->done(QDialog::Accepted);
            });
        }
        return false;
    }
};

int windowRoad(const QString &photoPath, const QString &outDir)
{
    TemplatePicker picker;
    qApp->installEventFilter(&picker);
    SilentDialogs dialogs;
    TmainFm window(dialogs);
    window.resize(1200, 900);
    window.show();
    settle();
    TData &data = *window.data();
    picker.pick = int(data.GetSchablonenList().indexOf(kTemplate));
    const int countIndex = window.dxBarComboFormat()->findText(kCount);
    if (picker.pick < 0 || countIndex < 0)
        return fail(QStringLiteral("template \"%1\" not found in %2")
                        .arg(kTemplate, PORTRIKA_BINARY_DIR "/src/Schablonen"));
    window.dxBarComboFormat()->setCurrentIndex(countIndex);
    data.settings().update([&](SettingsValues &s) { s.FrameSize = QString::number(kGap); });
    data.settings().setFramesize(kGap);

    Meter meter;
    for (int run = 1; run <= 2; ++run) {
        meter.begin(run);
        window.OpenPhoto(photoPath);
        LayerStack &view = window.ImageEnView()->layers();
        if (view.LayersCount() < 2)
            return fail(
                QStringLiteral("no template on the photo: %1").arg(dialogs.shown.join(u' ')));
        const double photoMiB = double(view.photo().width()) * view.photo().height() * 4 / kMiB;
        settle();
        step("photo opened");
        view.layer(1).geometry = QRectF(kOverlay);
        view.Update();
        settle();
        step("template placed");

        window.acCrop->trigger();
        settle();
        if (!window.document().isSheet())
            return fail(QStringLiteral("no sheet: %1").arg(dialogs.shown.join(u' ')));
        step("sheet made");
        // What the window said on the way, e.g. a face finder that could not
        // be loaded and so left its memory out.
        for (const QString &text : std::as_const(dialogs.shown))
            std::printf("note: the window said: %s\n", qPrintable(text));
        // "Speichern unter" with the name typed: the save dialog's writer.
        const QString name = QStringLiteral("mainwindow%1_ktv.jpg").arg(run);
        data.SaveImage(view, outDir, name, false);
        if (!QFileInfo::exists(outDir + u'/' + name))
            return fail(QStringLiteral("no sheet saved: %1").arg(dialogs.shown.join(u' ')));
        dialogs.shown.clear(); // "Das Bild wurde unter ... gespeichert"
        settle();
        if (!meter.end(photoMiB, view.photo().size()))
            return fail(QStringLiteral("no VmHWM in /proc/self/status"));
    }
    qApp->removeEventFilter(&picker);
    return meter.allMet() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool window = argc == 4 && std::strcmp(argv[1], "--window") == 0;
    if (argc != 3 && !window) {
        std::fprintf(stderr, "usage: mainroadmem [--window] PHOTO OUTPUT_FOLDER\n");
        return 2;
    }
    const char *photoArg = argv[argc - 2];
    const char *outArg = argv[argc - 1];
    // The data folder and registry of the run: nothing of the user's is read
    // or changed. Set before Qt or the services look at them.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/portrika-mainroadmem-XXXXXX"));
    if (!home.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("PORTRIKA_REGISTRY_USER", root + "/user.ini");
    qputenv("PORTRIKA_REGISTRY_MACHINE", root + "/machine.ini");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("PORTRIKA_FACE_MODULE")) // the window's face finder
        qputenv("PORTRIKA_FACE_MODULE", PORTRIKA_FACE_MODULE);

    QApplication app(argc, argv);
    const QString photoPath = QFile::decodeName(photoArg);
    const QString outDir = QDir(QFile::decodeName(outArg)).absolutePath();
    if (!QDir().mkpath(outDir))
        return fail(QStringLiteral("cannot make %1").arg(outDir));
    TData::setSelfDirOverride(QStringLiteral(PORTRIKA_BINARY_DIR "/src")); // the templates
    if (window)
        return windowRoad(photoPath, outDir);

    {
        SilentDialogs dialogs;
        TData data(dialogs);
        data.InitSystem();
        const int templateIndex = int(data.GetSchablonenList().indexOf(kTemplate));
        const int countIndex = countIndexOf(kCount);
        if (templateIndex < 0 || countIndex < 0)
            return fail(QStringLiteral("template \"%1\" not found in %2")
                            .arg(kTemplate, PORTRIKA_BINARY_DIR "/src/Schablonen"));
        data.settings().update([&](SettingsValues &s) {
            s.ImageCount = countIndex;
            s.FrameSize = QString::number(kGap);
        });
        data.settings().setFramesize(kGap);

        // One photo view for both runs, set up as the main window sets up its own.
        LayerStack view;
        view.setAutoUndo(true);
        view.setUndoLimit(10);

        Meter meter;
        for (int run = 1; run <= 2; ++run) {
            meter.begin(run);

            // "Öffnen": the photo is read while the previous sheet is still shown.
            LoadResult loaded = loadImageFile(photoPath);
            if (!loaded.ok())
                return fail(loaded.error);
            const double photoMiB = double(loaded.image.width()) * loaded.image.height() * 4 / kMiB;
            step("photo read");
            view.clear();
            data.setOrgFileName(photoPath);
            view.openPhoto(std::move(loaded.image), loaded.params);
            if (data.settings().values().AutoWhiteBalance)
                data.corrections().autoWhiteBalance(view);
            data.templates().placeTemplate(view, templateIndex);
            data.LoadLayer(view);
            view.layer(1).geometry = QRectF(kOverlay); // the user moves it onto the face
            step("template placed");

            // "Passbilder erstellen", then the sheet saved as JPEG.
            CropRequest request; // as the main window asks, without its widgets
            request.tileIndex = countIndex;
            request.photoGoesFirst = true;
            if (runCrop(data.sheet(), dialogs, view, request) != CropResult::SheetMade)
                return fail(QStringLiteral("no sheet: %1").arg(dialogs.shown.join(u' ')));
            step("sheet made");
            const QString name = QStringLiteral("mainroad%1_ktv.jpg").arg(run);
            data.SaveImage(view, outDir, name, false);
            if (!QFileInfo::exists(outDir + u'/' + name))
                return fail(QStringLiteral("no sheet saved: %1").arg(dialogs.shown.join(u' ')));

            if (!meter.end(photoMiB, view.photo().size()))
                return fail(QStringLiteral("no VmHWM in /proc/self/status"));
        }
        return meter.allMet() ? 0 : 1;
    }
}
