// Photo paper ("Druckbogen") with a second template in the main window:
// chosen in the tool bar, cut on the face with the first, and the page the
// view shows is the page printed and saved, also when a setting changes
// after the cut. Positions are worked out by hand below.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "document/photodocument.h"
#include "face/faceservice.h"
#include "fakeprintdevice.h"
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "settings/papermodel.h"
#include "settings/settingsmodel.h"
#include "sheet/printerprofiles.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "template/ui/tschablonefm.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <cmath>

namespace {

const QString kPortrait =
    QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");

// Picks template 0 whenever the picker is shown, and answers the print
// chooser: with the profile named `profile`, without one when it is empty.
class Answers : public QObject
{
public:
    QString profile;
    int printChooserShown = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *picker = qobject_cast<TSchabloneFm *>(watched)) {
            QTimer::singleShot(0, picker, [picker] {
                picker->setItemIndex(0);
                picker->done(QDialog::Accepted);
            });
        } else if (auto *chooser = qobject_cast<TBeforPrintDlgFm *>(watched)) {
            ++printChooserShown;
            QTimer::singleShot(0, chooser, [this, chooser] {
                if (profile.isEmpty()) {
                    chooser->btnNoProfile->click();
                    return;
                }
                const auto items = chooser->lbProfiles->findItems(profile, Qt::MatchFixedString);
                if (!items.isEmpty())
                    chooser->lbProfiles->setCurrentItem(items.constFirst());
                chooser->btnProfile->click();
            });
        }
        return false;
    }
};

// A program folder with "T0" (35 x 45 mm) and "T1" (51 x 51 mm), frames
// only; without zones files both take the head zones of 35 x 45 mm.
void installTemplates()
{
    const QString self = testEnv().path(QStringLiteral("program"));
    const QString dir = self + QStringLiteral("/Schablonen");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QList<QSize> frames{QSize(350, 450), QSize(510, 510)};
    for (int i = 0; i < frames.size(); ++i) {
        QByteArray file(4 + 59, '\0');
        auto put = [&file](int offset, qint32 v) { qToLittleEndian(v, file.data() + offset); };
        put(0, 1);            // one element: the frame
        put(4 + 4, 0xFFFFFF); // white
        put(4 + 12, 1);       // pen width
        put(4 + 16, frames[i].width());
        put(4 + 24, frames[i].height());
        QFile f(dir + QStringLiteral("/t%1.pkx").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QFile list(dir + QStringLiteral("/MaskList.pkx"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("T0=t0.pkx\r\nT1=t1.pkx\r\n");
    TData::setSelfDirOverride(self);
}

struct Expected
{
    QRect rect; // tenths of a millimetre on the paper
    int templateIndex;
};

// 13 x 18 cm, 3 mm margins, 2 mm gap; four of T0, two of T1.
// Upright: inside the margins 1240 x 1740 from (30, 30). T0: (1240 + 20) /
// 370 = 3 columns, the four in two rows: 1090 x 920. Below them, from y =
// 940, 1240 x 800: (1260 / 530 = 2) x (820 / 530 = 1) squares at (0, 940)
// and (530, 940); right of them only 130 wide. Lying (1740 x 1240): four in
// one row, 1460 x 450; below, 770 high, two squares too: a tie, upright
// stays. The block is 1090 x 1450, centred: (30 + 150 / 2, 30 + 290 / 2) =
// (105, 175).
QList<Expected> fourAndTwo()
{
    return {{QRect(105, 175, 350, 450), 0},  {QRect(475, 175, 350, 450), 0},
            {QRect(845, 175, 350, 450), 0},  {QRect(105, 645, 350, 450), 0},
            {QRect(105, 1115, 510, 510), 1}, {QRect(635, 1115, 510, 510), 1}};
}

// The same with three of T0: one row of three (1090 x 450); below, from
// y = 470, 1240 x 1270: 2 x 2 places, two taken, at (0, 470), (530, 470).
// Lying: the row of three, two squares below as well: upright. Block
// 1090 x 980: (30 + 75, 30 + 760 / 2) = (105, 410).
QList<Expected> threeAndTwo()
{
    return {{QRect(105, 410, 350, 450), 0},
            {QRect(475, 410, 350, 450), 0},
            {QRect(845, 410, 350, 450), 0},
            {QRect(105, 880, 510, 510), 1},
            {QRect(635, 880, 510, 510), 1}};
}

// Three and two within a printer's 12 mm margins: 1060 x 1560 from (120,
// 120). T0: (1080 / 370 = 2) columns, two rows used: 720 x 920. Below, from
// y = 940, 1060 x 620: two squares at (0, 940), (530, 940). Lying (1560 x
// 1060): a row of three, two squares below: a tie, upright. Block 1040 x
// 1450: (120 + 20 / 2, 120 + 110 / 2) = (130, 175).
QList<Expected> threeAndTwoWithinTwelve()
{
    return {{QRect(130, 175, 350, 450), 0},
            {QRect(500, 175, 350, 450), 0},
            {QRect(130, 645, 350, 450), 0},
            {QRect(130, 1115, 510, 510), 1},
            {QRect(660, 1115, 510, 510), 1}};
}

QList<Expected> photosOf(const PaperLayout::Layout &l)
{
    QList<Expected> list;
    for (const PaperLayout::Photo &p : l.photos)
        list.append({p.rect, p.templateIndex});
    return list;
}

bool operator==(const Expected &a, const Expected &b)
{
    return a.rect == b.rect && a.templateIndex == b.templateIndex;
}

QString describe(const Expected &e)
{
    return QStringLiteral("T%1 at %2,%3 %4x%5")
        .arg(e.templateIndex)
        .arg(e.rect.x())
        .arg(e.rect.y())
        .arg(e.rect.width())
        .arg(e.rect.height());
}

// For QCOMPARE, which frees what it gets.
char *toString(const Expected &e) { return qstrdup(qPrintable(describe(e))); }

int px(int tenths, int dpi) { return int(std::lround(tenths * dpi / 254.0)); }

// The view's paper image shows photo `source` inside `rect` (tenths): at
// nine points spread over it the colours agree on average within a few
// steps, the resampling aside.
bool showsPhoto(const QImage &paper, int dpi, const QRect &rect, const QImage &source)
{
    int difference = 0;
    for (const double fx : {0.25, 0.5, 0.75})
        for (const double fy : {0.25, 0.5, 0.75}) {
            const QRgb shown = paper.pixel(px(rect.x(), dpi) + int(fx * px(rect.width(), dpi)),
                                           px(rect.y(), dpi) + int(fy * px(rect.height(), dpi)));
            const QRgb want = source.pixel(int(fx * source.width()), int(fy * source.height()));
            difference += qAbs(qRed(shown) - qRed(want)) + qAbs(qGreen(shown) - qGreen(want)) +
                          qAbs(qBlue(shown) - qBlue(want));
        }
    return difference / 27 <= 12;
}

bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// Where cut lies in photo, pixel for pixel; (-1, -1) when nowhere.
QPoint findCut(const QImage &photo, const QImage &cut)
{
    const QImage p = photo.convertToFormat(QImage::Format_RGB32);
    const QImage c = cut.convertToFormat(QImage::Format_RGB32);
    const qsizetype rowBytes = qsizetype(c.width()) * 4;
    for (int y = 0; y + c.height() <= p.height(); ++y)
        for (int x = 0; x + c.width() <= p.width(); ++x) {
            bool same = true;
            for (int row = 0; row < c.height() && same; ++row)
                same = std::memcmp(p.constScanLine(y + row) + x * 4, c.constScanLine(row),
                                   rowBytes) == 0;
            if (same)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

} // namespace

class TestMainFmPaper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondTemplateCutPrintedAndSavedAsShown();
    void printTurnLeavesPaperUpright();

private:
    ScriptedDialogs m_dialogs;
    Answers m_answers;
};

void TestMainFmPaper::initTestCase()
{
    qApp->installEventFilter(&m_answers);
    installTemplates();
}

void TestMainFmPaper::cleanupTestCase() { TData::setSelfDirOverride(QString()); }

void TestMainFmPaper::secondTemplateCutPrintedAndSavedAsShown()
{
    if (!QFileInfo::exists(kPortrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    const QString photo = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/grace.jpg");
    QFile::remove(photo);
    QVERIFY(QFile::copy(kPortrait, photo));

    FakeDevice printer;
    printer.settings.printerName = QStringLiteral("Fotodrucker");
    printer.settings.paperSizeMm = QSizeF(130, 180); // upright
    printer.settings.marginsMm = QMarginsF(12, 12, 12, 12);
    printer.installed = {printer.settings.printerName};
    TmainFm fm(m_dialogs, printer);
    fm.show();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    if (!fm.data()->face().loadError().isEmpty())
        QSKIP(qPrintable(fm.data()->face().loadError()));
    PaperModel &model = fm.data()->paper();
    model.update([](PaperValues &v) {
        v.enabled = true;
        v.paper = QStringLiteral("13x18");
        v.margin = 30;
        v.gap = 20;
        v.count = 4;
        v.secondTemplate.clear();
        v.secondCount = 2;
        v.cutMarks = true;
    });

    // The second template is chosen in the tool bar, in the image count's
    // place, and kept in "pkx.ini" only: the settings profiles stay as they are.
    QToolButton *second = fm.paperSecondButton();
    QVERIFY(second);
    QTRY_VERIFY(second->isVisible());
    QVERIFY(!fm.dxBarComboFormat()->isVisible());
    QCOMPARE(second->text(), QStringLiteral("2. Schablone: keine"));
    const QList<QAction *> entries = second->menu()->actions();
    QCOMPARE(entries.constFirst()->text(), QStringLiteral("keine"));
    QVERIFY(entries.constFirst()->isChecked());
    const auto entry = [second](const QString &name) -> QAction * {
        for (QAction *a : second->menu()->findChildren<QAction *>())
            if (a->isCheckable() && a->text() == name)
                return a;
        return nullptr;
    };
    const auto otherFiles = [] {
        QMap<QString, QByteArray> files;
        const QDir dir(testEnv().dataFolder());
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (name != QStringLiteral("pkx.ini") && f.open(QIODevice::ReadOnly))
                files.insert(name, f.readAll());
        }
        return files;
    };
    const auto before = otherFiles();
    QAction *t1 = entry(QStringLiteral("T1"));
    QVERIFY(t1 && entry(QStringLiteral("T0")));
    t1->trigger();
    QCOMPARE(model.values().secondTemplate, QStringLiteral("T1"));
    QVERIFY(t1->isChecked());
    QCOMPARE(second->text(), QStringLiteral("2. Schablone: T1"));
    QCOMPARE(IniFile(fm.data()->pkxIniPath())
                 .readString(QStringLiteral("Druckbogen"), QStringLiteral("ZweiteSchablone")),
             QStringLiteral("T1"));
    QCOMPARE(otherFiles(), before);

    fm.OpenPhoto(photo);
    LayerStack &layers = fm.ImageEnView()->layers();
    QCOMPARE(layers.LayersCount(), 2);
    const QImage original = layers.photo();
    const FaceFind face = fm.detectFace();
    QVERIFY(face.found);
    fm.acCrop->trigger();
    QVERIFY(fm.document().isSheet());
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));

    // The paper holds four of T0 and two of T1 where worked out by hand.
    const PaperPage &page = fm.paperPage();
    QCOMPARE(photosOf(page.layout), fourAndTwo());
    QVERIFY(!page.marks.isEmpty());
    // T1's photo is its own square frame on the face, cut from the photo.
    const QImage &square = page.photos[1];
    QVERIFY(qAbs(square.width() - square.height()) <= 1);
    const QPoint at = findCut(original, square);
    QVERIFY2(at.x() >= 0, "the second photo is no cut of the opened photo");
    const QRect frame(at, square.size());
    QVERIFY(frame.contains(face.face.toRect()));
    // The fallback zones put the eye line 50 to 70 % up from the bottom.
    const double eyeLine =
        ((face.leftEye.y() + face.rightEye.y()) / 2 - frame.top()) / double(frame.height());
    QVERIFY2(eyeLine >= 0.3 && eyeLine <= 0.5, qPrintable(QString::number(eyeLine)));
    // T0's photo is the cut of the overlay the user placed.
    QVERIFY(findCut(original, page.photos[0]).x() >= 0);
    QVERIFY(square != page.photos[0]);

    // The view shows that page: the whole paper at the first cut's
    // resolution, each photo where the layout puts it.
    const int dpi = layers.params().DpiX;
    const QImage shown = layers.photo();
    QCOMPARE(shown.size(), QSize(px(1300, dpi), px(1800, dpi)));
    for (const Expected &e : fourAndTwo())
        QVERIFY2(showsPhoto(shown, dpi, e.rect, page.photos[e.templateIndex]),
                 qPrintable(describe(e)));
    QVERIFY(isWhite(shown.pixel(px(465, dpi), px(400, dpi))));  // between two T0
    QVERIFY(isWhite(shown.pixel(px(700, dpi), px(800, dpi))));  // right of the fourth T0
    QVERIFY(isWhite(shown.pixel(px(625, dpi), px(1300, dpi)))); // between the squares

    // Printed without a profile: that very page.
    m_answers.profile.clear();
    fm.acPrintImage->trigger();
    QCOMPARE(m_answers.printChooserShown, 1);
    QCOMPARE(printer.papersPrinted, 1);
    QCOMPARE(photosOf(printer.printedPaper.layout), fourAndTwo());
    QCOMPARE(printer.printedPaper.photos[1], square);
    QVERIFY(printer.printedPaper.marks == page.marks);

    // A setting changed after the cut: the view follows, and the print
    // and the PDF are what it shows.
    model.update([](PaperValues &v) { v.count = 3; });
    QCOMPARE(photosOf(fm.paperPage().layout), threeAndTwo());
    const QImage reshown = layers.photo();
    QCOMPARE(reshown.size(), QSize(px(1300, dpi), px(1800, dpi)));
    for (const Expected &e : threeAndTwo())
        QVERIFY2(showsPhoto(reshown, dpi, e.rect, fm.paperPage().photos[e.templateIndex]),
                 qPrintable(describe(e)));
    QVERIFY(isWhite(reshown.pixel(px(280, dpi), px(870, dpi)))); // where the fourth T0 was
    fm.acPrintImage->trigger();
    QCOMPARE(printer.papersPrinted, 2);
    QCOMPARE(photosOf(printer.printedPaper.layout), threeAndTwo());

    const QString pdfPath = testEnv().path(QStringLiteral("paper")) + QStringLiteral("/bogen.pdf");
    QFile::remove(pdfPath);
    m_dialogs.fileAnswers.enqueue(pdfPath);
    fm.acSave->trigger();
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(pdf.readAll());
    // Each photo: "q w 0 0 h x y cm /ImN Do Q" in points, y from the bottom.
    const QRegularExpression placed(
        QStringLiteral("q ([0-9.]+) 0 0 ([0-9.]+) ([0-9.]+) ([0-9.]+) cm /Im([01]) Do Q"));
    QList<Expected> inPdf;
    for (auto it = placed.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto tenths = [&m](int i) {
            return int(std::lround(m.captured(i).toDouble() * 254.0 / 72.0));
        };
        const int h = tenths(2);
        inPdf.append({QRect(tenths(3), 1800 - tenths(4) - h, tenths(1), h), m.captured(5).toInt()});
    }
    QCOMPARE(inPdf, threeAndTwo());

    // Through a profile whose printer cannot print within 12 mm of the
    // edge: the photos by the left edge would be cut off, so the paper is
    // laid out within those margins, and the view shows the page printed.
    QVERIFY(fm.data()->printerProfiles().save(QStringLiteral("Rand")));
    m_answers.profile = QStringLiteral("Rand");
    fm.acPrintImage->trigger();
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
    QCOMPARE(printer.papersPrinted, 3);
    QCOMPARE(photosOf(printer.printedPaper.layout), threeAndTwoWithinTwelve());
    QCOMPARE(photosOf(fm.paperPage().layout), threeAndTwoWithinTwelve());
    const QImage refitted = layers.photo();
    for (const Expected &e : threeAndTwoWithinTwelve())
        QVERIFY2(showsPhoto(refitted, dpi, e.rect, fm.paperPage().photos[e.templateIndex]),
                 qPrintable(describe(e)));
    QVERIFY(isWhite(refitted.pixel(px(115, dpi), px(600, dpi)))); // left of the first column now
    // A page the printer can print whole goes as it is: once more, unchanged.
    fm.acPrintImage->trigger();
    QCOMPARE(printer.papersPrinted, 4);
    QCOMPARE(photosOf(printer.printedPaper.layout), threeAndTwoWithinTwelve());
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));

    // Without a second template the squares leave the paper at once.
    entry(QStringLiteral("keine"))->trigger();
    QVERIFY(model.values().secondTemplate.isEmpty());
    QCOMPARE(fm.paperPage().layout.placed[1], 0);

    model.update([](PaperValues &v) { v = PaperValues(); }); // back for other tests
    QTRY_VERIFY(fm.dxBarComboFormat()->isVisible());
    QVERIFY(!second->isVisible());
}

// "Bild vor dem Druck 90° drehen" turns the specified sheet's photos; a
// paper frames its photos upright itself and chooses its own orientation,
// so the cut stays as the overlay shows it.
void TestMainFmPaper::printTurnLeavesPaperUpright()
{
    if (!QFileInfo::exists(kPortrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    const QString photo = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/turn.jpg");
    QFile::remove(photo);
    QVERIFY(QFile::copy(kPortrait, photo));
    FakeDevice printer;
    TmainFm fm(m_dialogs, printer);
    fm.show();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    fm.data()->settings().update([](SettingsValues &v) { v.RotateBeforeTileImg = true; });
    PaperModel &model = fm.data()->paper();
    model.update([](PaperValues &v) {
        v = PaperValues();
        v.enabled = true;
        v.paper = QStringLiteral("13x18");
        v.margin = 30;
        v.gap = 20;
        v.count = 4;
    });
    fm.OpenPhoto(photo);
    LayerStack &layers = fm.ImageEnView()->layers();
    const QImage original = layers.photo();
    fm.acCrop->trigger();
    QVERIFY(fm.document().isSheet());
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
    const PaperPage &page = fm.paperPage();
    QCOMPARE(page.layout.placed[0], 4);
    const QImage &cut = page.photos[0];
    QVERIFY2(cut.height() > cut.width(), "the 35 x 45 photo lies on its side");
    QVERIFY2(findCut(original, cut).x() >= 0, "the paper's photo is no cut of the opened photo");
    QCOMPARE(page.layout.photos[0].rect.size(), QSize(350, 450));

    fm.data()->settings().update([](SettingsValues &v) { v.RotateBeforeTileImg = false; });
    model.update([](PaperValues &v) { v = PaperValues(); }); // back for other tests
}

PORTRIKA_TEST_MAIN(TestMainFmPaper)
#include "tst_mainfmpaper.moc"
