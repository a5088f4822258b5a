// The open photo's document: its stages, its change signal and the road
// from a file to a sheet that the main window and the batch share.
#include "document/photodocument.h"
#include "face/faceservice.h"
#include "imagefixtures.h"
#include "output/saveservice.h"
#include "platform/imagecount.h"
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetbuilder.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtEndian>

#include <memory>

namespace {

using Stage = PhotoDocument::Stage;

// A template folder with templates of the given frames (tenths of a mm),
// listed as "T0", "T1", ...; "Fehlt" is listed last and not installed.
QString installTemplates(const QString &dir, const QList<QSize> &frames)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QByteArray listText;
    for (int i = 0; i < frames.size(); ++i) {
        QByteArray file(4 + 59, '\0');
        auto put = [&file](int offset, qint32 v) { qToLittleEndian(v, file.data() + offset); };
        put(0, 1);                      // one element
        put(4 + 4, 0xFFFFFF);           // white frame
        put(4 + 12, 1);                 // pen width
        put(4 + 16, frames[i].width()); // X1
        put(4 + 24, frames[i].height());
        const QString name = QStringLiteral("t%1.pkx").arg(i);
        QFile f(dir + u'/' + name);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(file);
        listText += QStringLiteral("T%1=%2\r\n").arg(i).arg(name).toLatin1();
    }
    listText += "Fehlt=fehlt.pkx\r\n";
    QFile list(dir + QStringLiteral("/MaskList.pkx"));
    if (!list.open(QIODevice::WriteOnly))
        return {};
    list.write(listText);
    return dir;
}

QString makePhoto(const QString &name, QSize size, QColor colour = QColor(120, 90, 70))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
    img.save(path, "PNG");
    return path;
}

} // namespace

class TestPhotoDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void road_data();
    void road();
    void failedOpenKeepsEverything();
    void damagedTemplateLeavesThePhoto();
    void cropAsRequested();
    void singlePhotoForTheDigitalForm();
    void placeOnFace();
    void cutAnotherTemplate();
    void anotherTemplateOnTheFace();

private:
    // The services as the program builds them, over a fresh data folder.
    struct Fixture
    {
        explicit Fixture(ScriptedDialogs &dialogs)
            : templates(testEnv().path(QStringLiteral("templates")), dialogs),
              positions(pkxIni(), dialogs), sheet(templates, positions, settings, dialogs),
              saving(testEnv().dataFolder(), settings, dialogs), faces(pkxIni()),
              document(layers, {templates, positions, sheet, saving, faces, dialogs})
        {
            settings.setFramesize(20);
            templates.loadList();
        }
        static QString pkxIni() { return testEnv().dataFolder() + QStringLiteral("/pkx.ini"); }
        SettingsModel settings;
        TemplateStore templates;
        LayerPositions positions;
        SheetBuilder sheet;
        SaveService saving;
        FaceService faces;
        LayerStack layers;
        PhotoDocument document;
    };

    ScriptedDialogs m_dialogs;
    std::unique_ptr<Fixture> m_f;
};

void TestPhotoDocument::init()
{
    m_dialogs.reset();
    QDir(testEnv().dataFolder()).removeRecursively();
    QDir().mkpath(testEnv().dataFolder());
    QVERIFY(!installTemplates(testEnv().path(QStringLiteral("templates")),
                              {QSize(350, 450), QSize(500, 500)})
                 .isEmpty());
    m_f = std::make_unique<Fixture>(m_dialogs);
}

void TestPhotoDocument::road_data()
{
    // Steps: "open" (a 300 x 400 photo), "open2" (a 60 x 80 one), "bad" (a
    // file that is no picture), "choose N" (list entry N; 2 is not
    // installed), "place" (at a fixed rectangle), "crop" (1 x 1).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("templateIndex");
    QTest::addColumn<int>("layers");
    QTest::addColumn<QSize>("photo");
    QTest::newRow("nothing") << QStringList{} << Stage::Empty << 0 << -1 << 1 << QSize(0, 0);
    QTest::newRow("open") << QStringList{"open"} << Stage::Photo << 1 << -1 << 1 << QSize(300, 400);
    QTest::newRow("choose") << QStringList{"open", "choose 0"} << Stage::Placed << 2 << 0 << 2
                            << QSize(300, 400);
    QTest::newRow("choose another") << QStringList{"open", "choose 0", "choose 1"} << Stage::Placed
                                    << 3 << 1 << 2 << QSize(300, 400);
    QTest::newRow("template not installed") << QStringList{"open", "choose 0", "choose 2"}
                                            << Stage::Placed << 2 << 0 << 2 << QSize(300, 400);
    QTest::newRow("place") << QStringList{"open", "choose 0", "place"} << Stage::Placed << 2 << 0
                           << 2 << QSize(300, 400);
    // The sheet is the cut itself: the rectangle 10,20 100 x 128 and both corners.
    QTest::newRow("crop") << QStringList{"open", "choose 0", "place", "crop"} << Stage::Sheet << 3
                          << 0 << 1 << QSize(101, 129);
    QTest::newRow("crop without template")
        << QStringList{"open", "crop"} << Stage::Photo << 1 << -1 << 1 << QSize(300, 400);
    QTest::newRow("failed open") << QStringList{"open", "choose 0", "bad"} << Stage::Placed << 2
                                 << 0 << 2 << QSize(300, 400);
    QTest::newRow("failed open on a sheet")
        << QStringList{"open", "choose 0", "place", "crop", "bad"} << Stage::Sheet << 3 << 0 << 1
        << QSize(101, 129);
    QTest::newRow("next photo") << QStringList{"open", "choose 0", "place", "crop", "open2"}
                                << Stage::Photo << 4 << -1 << 1 << QSize(60, 80);
}

void TestPhotoDocument::road()
{
    QFETCH(QStringList, steps);
    QFETCH(Stage, stage);
    QFETCH(int, changes);
    QFETCH(int, templateIndex);
    QFETCH(int, layers);
    QFETCH(QSize, photo);
    PhotoDocument &doc = m_f->document;
    QSignalSpy changed(&doc, &PhotoDocument::changed);
    const QString first = makePhoto(QStringLiteral("a.png"), QSize(300, 400));
    const QString second = makePhoto(QStringLiteral("b.png"), QSize(60, 80));
    const QString bad = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/bad.jpg");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a photo at all");
    }
    for (const QString &step : steps) {
        if (step == QLatin1String("open")) {
            QVERIFY(doc.open(first));
        } else if (step == QLatin1String("open2")) {
            QVERIFY(doc.open(second));
        } else if (step == QLatin1String("bad")) {
            QVERIFY(!doc.open(bad));
        } else if (step.startsWith(QLatin1String("choose "))) {
            doc.chooseTemplate(step.mid(7).toInt());
        } else if (step == QLatin1String("place")) {
            doc.placeAt(QRectF(10, 20, 100, 128));
        } else if (step == QLatin1String("crop")) {
            doc.crop({.tileIndex = 6});
        }
    }
    QCOMPARE(doc.stage(), stage);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(doc.templateIndex(), templateIndex);
    QCOMPARE(m_f->layers.LayersCount(), layers);
    QCOMPARE(m_f->layers.photo().size(), photo);
    QCOMPARE(doc.isLoaded(), stage != Stage::Empty);
    QCOMPARE(doc.isEditable(), stage == Stage::Photo || stage == Stage::Placed);
    // The last photo opened is the source, also for the save proposals.
    const QString source = steps.contains(QStringLiteral("open2"))  ? second
                           : steps.contains(QStringLiteral("open")) ? first
                                                                    : QString();
    QCOMPARE(doc.sourcePath(), source);
    QCOMPARE(m_f->saving.originalFileName(), source);
    if (!source.isEmpty())
        QCOMPARE(doc.openDir(), QFileInfo(source).absolutePath() + u'/');
}

void TestPhotoDocument::failedOpenKeepsEverything()
{
    PhotoDocument &doc = m_f->document;
    const QString good = makePhoto(QStringLiteral("good.png"), QSize(300, 400));
    QVERIFY(doc.open(good));
    QVERIFY(doc.chooseTemplate(0));
    doc.placeAt(QRectF(10, 20, 100, 128));
    m_f->layers.SaveUndo(); // a correction
    const QImage before = m_f->layers.photo();

    const QString other = testEnv().path(QStringLiteral("elsewhere")) + QStringLiteral("/bad.png");
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    QSignalSpy changed(&doc, &PhotoDocument::changed);
    QSignalSpy faces(&doc, &PhotoDocument::faceChanged);
    QString error;
    QVERIFY(!doc.open(other, &error));
    QVERIFY2(error.contains(QStringLiteral("bad.png")), qPrintable(error));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(faces.count(), 0);
    QCOMPARE(doc.stage(), Stage::Placed);
    QCOMPARE(doc.sourcePath(), good);
    QCOMPARE(doc.openDir(), QFileInfo(good).absolutePath() + u'/');
    QCOMPARE(m_f->saving.originalFileName(), good);
    QCOMPARE(doc.templateIndex(), 0);
    QCOMPARE(m_f->layers.photo(), before);
    QCOMPARE(m_f->layers.LayersCount(), 2);
    QCOMPARE(m_f->layers.layer(1).geometry, QRectF(10, 20, 100, 128));
    QCOMPARE(m_f->layers.UndoCount(), 1);
    QVERIFY(m_dialogs.all().isEmpty()); // the caller says it, in its own way
}

void TestPhotoDocument::damagedTemplateLeavesThePhoto()
{
    PhotoDocument &doc = m_f->document;
    QVERIFY(doc.open(makePhoto(QStringLiteral("d.png"), QSize(300, 400))));
    QVERIFY(doc.chooseTemplate(0));
    {
        QFile f(testEnv().path(QStringLiteral("templates")) + QStringLiteral("/t1.pkx"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kaputt");
    }
    QSignalSpy changed(&doc, &PhotoDocument::changed);
    QVERIFY_THROWS_EXCEPTION(PortrikaError, doc.chooseTemplate(1));
    // No overlay is left that could be cut under the wrong template.
    QCOMPARE(doc.stage(), Stage::Photo);
    QCOMPARE(doc.templateIndex(), -1);
    QCOMPARE(m_f->layers.LayersCount(), 1);
    QCOMPARE(changed.count(), 1);
}

// The request decides per call what the sheet builder once was switched to.
void TestPhotoDocument::cropAsRequested()
{
    PhotoDocument &doc = m_f->document;
    const QString photo = makePhoto(QStringLiteral("c.png"), QSize(300, 400));
    const QString section = QStringLiteral("t0.pkx 300x400");
    auto placed = [&] {
        QVERIFY(doc.open(photo));
        QVERIFY(doc.chooseTemplate(0));
        doc.placeAt(QRectF(10, 20, 100, 128));
    };

    placed();
    QCOMPARE(doc.crop({.tileIndex = 6, .storePosition = false, .sheetAsRows = true}),
             CropResult::SheetMade);
    QVERIFY(!IniFile(Fixture::pkxIni()).sectionExists(section));
    // Rows: the view keeps the photo, with the sheet's resolution.
    QCOMPARE(m_f->layers.photo().size(), QSize(300, 400));
    const std::optional<SheetOps::SheetRows> rows = doc.takeSheetRows();
    QVERIFY(rows);
    QCOMPARE(QSize(rows->width(), rows->height()), QSize(101, 129));

    placed();
    int archived = 0;
    QCOMPARE(doc.crop({.tileIndex = 6,
                       .archiveStep = [&](LayerStack &) { ++archived; },
                       .enterSheetState = [&] { QCOMPARE(doc.stage(), Stage::Sheet); }}),
             CropResult::SheetMade);
    QCOMPARE(archived, 0); // archiving is off in the settings
    QCOMPARE(m_f->layers.photo().size(), QSize(101, 129));
    QVERIFY(!doc.takeSheetRows());
    const IniFile ini(Fixture::pkxIni());
    QCOMPARE(ini.readInteger(section, QStringLiteral("PosX"), -1), 10);
    QCOMPARE(ini.readInteger(section, QStringLiteral("PosY"), -1), 20);

    // The next photo of that size finds the overlay where it was cut.
    QVERIFY(doc.open(photo));
    QVERIFY(doc.chooseTemplate(0));
    QVERIFY(doc.placeStored());
    QCOMPARE(m_f->layers.layer(1).geometry.topLeft(), QPointF(10, 20));
}

void TestPhotoDocument::singlePhotoForTheDigitalForm()
{
    // Template 0's office publishes a digital form; template 1's none.
    {
        QFile zones(testEnv().path(QStringLiteral("templates")) + QStringLiteral("/t0.zones"));
        QVERIFY(zones.open(QIODevice::WriteOnly));
        zones.write("[Digital]\r\nPixel=60 60 0 0\r\nFormat=JPEG\r\n");
    }
    PhotoDocument &doc = m_f->document;
    const QString photo = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/d.png");
    QVERIFY(ImageFixtures::coordImage(300, 400).save(photo, "PNG"));
    QVERIFY(doc.open(photo));
    QVERIFY(!doc.canSaveDigital());
    QVERIFY(doc.chooseTemplate(1));
    QVERIFY(!doc.digitalForm());
    QVERIFY(!doc.canSaveDigital());

    QVERIFY(doc.chooseTemplate(0));
    QVERIFY(doc.digitalForm());
    QCOMPARE(doc.digitalForm()->minWidth, 60);
    QVERIFY(doc.canSaveDigital());
    // The cut of the crop: both corners of the overlay included.
    doc.placeAt(QRectF(10, 20, 100, 128));
    const QImage placed = doc.singlePhoto();
    QCOMPARE(placed.size(), QSize(101, 129));
    QCOMPARE(placed.pixel(0, 0), ImageFixtures::code(10, 20));
    QCOMPARE(placed.pixel(100, 128), ImageFixtures::code(110, 148));
    QCOMPARE(doc.templateFrame(), QSize(350, 450));

    // The sheet (2 x 4 with gaps) no longer holds it; the document kept it.
    QCOMPARE(doc.crop({.tileIndex = 0}), CropResult::SheetMade);
    QVERIFY(m_f->layers.photo().size() != QSize(101, 129));
    QVERIFY(doc.canSaveDigital());
    QCOMPARE(doc.singlePhoto(), placed);
    QCOMPARE(doc.templateFrame(), QSize(350, 450));

    // Beyond the photo's edge the cut is white, as the sheet's is.
    QVERIFY(doc.open(photo));
    QVERIFY(!doc.canSaveDigital()); // a new photo has no template yet
    QVERIFY(doc.chooseTemplate(0));
    doc.placeAt(QRectF(250, 350, 100, 128));
    const QImage edge = doc.singlePhoto();
    QCOMPARE(edge.pixel(0, 0), ImageFixtures::code(250, 350));
    QCOMPARE(edge.pixel(100, 128), ImageFixtures::kWhite);

    // A sheet from the archive has no template and so no digital photo.
    doc.setArchivedSheet(QStringLiteral("archiv.jpg"));
    QVERIFY(!doc.canSaveDigital());
    QVERIFY(doc.singlePhoto().isNull());
}

void TestPhotoDocument::placeOnFace()
{
    const QString portrait =
        QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    if (!QFileInfo::exists(portrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    {
        // The head zones beside the template, as the template tool writes them.
        QFile zones(testEnv().path(QStringLiteral("templates")) + QStringLiteral("/t0.zones"));
        QVERIFY(zones.open(QIODevice::WriteOnly));
        zones.write("[Zonen]\r\nScheitel=0.0667 0.1111\r\nKinn=0.8000 0.8889\r\n"
                    "Augen=0.3000 0.5000\r\nMitte=0.5000\r\n");
    }
    PhotoDocument &doc = m_f->document;
    QSignalSpy faces(&doc, &PhotoDocument::faceChanged);
    QVERIFY(doc.open(portrait));
    QCOMPARE(doc.placeOnFace().outcome, FacePlacement::Outcome::NoOverlay);
    QVERIFY(doc.chooseTemplate(0));
    QVERIFY(!doc.isFaceMeasured());

    const FacePlacement placed = doc.placeOnFace();
    QCOMPARE(placed.outcome, FacePlacement::Outcome::Placed);
    QVERIFY(placed.zonesFromTemplate);
    QVERIFY(doc.face().found);
    QVERIFY(doc.isFaceMeasured());
    QCOMPARE(faces.count(), 1);
    const QRectF overlay = m_f->layers.layer(1).geometry;
    QVERIFY(QRectF(0, 0, 512, 600).contains(overlay));
    QVERIFY(overlay.contains(doc.face().face));
    const double eyeLine = (188 - overlay.top()) / overlay.height(); // the pupils' height
    QVERIFY2(eyeLine >= 0.3 && eyeLine <= 0.5, qPrintable(QString::number(eyeLine)));
    QCOMPARE(m_f->layers.UndoCount(), 1); // one step of its own
    QCOMPARE(doc.stage(), Stage::Placed);

    // Measured once per photo: placing again looks no further.
    m_f->layers.Undo();
    QVERIFY(doc.placeOnFace().placed());
    QCOMPARE(m_f->layers.layer(1).geometry, overlay);
    QCOMPARE(faces.count(), 1);

    // The face goes with the photo; a photo without one leaves the overlay.
    QVERIFY(doc.open(makePhoto(QStringLiteral("grau.png"), QSize(400, 500))));
    QCOMPARE(faces.count(), 2);
    QVERIFY(!doc.face().found);
    QVERIFY(doc.chooseTemplate(0));
    const QRectF before = m_f->layers.layer(1).geometry;
    QCOMPARE(doc.placeOnFace().outcome, FacePlacement::Outcome::NoFace);
    QCOMPARE(m_f->layers.layer(1).geometry, before);
    QCOMPARE(m_f->layers.UndoCount(), 0);
}

void TestPhotoDocument::cutAnotherTemplate()
{
    PhotoDocument &doc = m_f->document;
    using Outcome = TemplateCut::Outcome;
    const QString photo = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/code.png");
    QVERIFY(ImageFixtures::coordImage(300, 400).save(photo, "PNG"));
    QVERIFY(doc.open(photo));
    QVERIFY(doc.chooseTemplate(0));
    const QRectF overlay(10, 20, 100, 128);
    doc.placeAt(overlay);
    // T1 (50 x 50 mm) was last cut on photos of this size at 40, 60, 120 px
    // wide; the stored height is only a gate, the square frame decides.
    const QString pkx = Fixture::pkxIni();
    m_f->positions.save(layerPosSection(QStringLiteral("t1.pkx"), QSize(300, 400)),
                        TLayerPos{40, 60, 120, 7});
    const QByteArray pkxBefore = [&] {
        QFile f(pkx);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QSignalSpy changes(&doc, &PhotoDocument::changed);
    const int undo = m_f->layers.UndoCount();

    const TemplateCut stored = doc.cutTemplate({1, true, false});
    QCOMPARE(stored.outcome, Outcome::Cut);
    QCOMPARE(stored.frame, QSize(500, 500));
    QCOMPARE(stored.rect, QRectF(40, 60, 120, 120));
    QVERIFY(!stored.onFace);
    // Both corners belong to the cut, as in the crop: 121 x 121 px.
    QCOMPARE(stored.image.size(), QSize(121, 121));
    QCOMPARE(stored.image.pixel(0, 0), ImageFixtures::code(40, 60));
    QCOMPARE(stored.image.pixel(120, 120), ImageFixtures::code(160, 180));

    // The chosen template, its overlay, the photo and the stored rectangles stay.
    QCOMPARE(doc.templateIndex(), 0);
    QCOMPARE(m_f->templates.maskName(), QStringLiteral("t0.pkx"));
    QCOMPARE(m_f->templates.frameSize(), QSize(350, 450));
    QCOMPARE(m_f->layers.LayersCount(), 2);
    QCOMPARE(m_f->layers.layer(1).geometry, overlay);
    QCOMPARE(m_f->layers.photo().size(), QSize(300, 400));
    QCOMPARE(m_f->layers.UndoCount(), undo);
    QCOMPARE(doc.stage(), Stage::Placed);
    QCOMPARE(changes.count(), 0);
    QFile after(pkx);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), pkxBefore);
    QVERIFY(m_dialogs.all().isEmpty());

    // Nothing stored and not to be put on the face; a photo of another size
    // has nothing stored; not installed.
    QCOMPARE(doc.cutTemplate({1, false, false}).outcome, Outcome::NoPosition);
    QCOMPARE(doc.cutTemplate({0, true, false}).outcome, Outcome::NoPosition);
    const TemplateCut missing = doc.cutTemplate({2, true, true});
    QCOMPARE(missing.outcome, Outcome::NotFound);
    QCOMPARE(missing.reason, QStringLiteral("Die Schablone \"Fehlt\" wurde nicht gefunden."));
    // No face on this photo: not cut, and why.
    const TemplateCut noFace = doc.cutTemplate({1, false, true});
    QVERIFY(noFace.outcome == Outcome::NoFace || !m_f->faces.loadError().isEmpty());
    QVERIFY(!noFace.reason.isEmpty());
    QVERIFY(noFace.image.isNull());

    // A damaged template file is an error, and still nothing changes.
    QFile damaged(testEnv().path(QStringLiteral("templates")) + QStringLiteral("/t1.pkx"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("kaputt");
    damaged.close();
    QVERIFY_THROWS_EXCEPTION(PortrikaError, (void)doc.cutTemplate({1, true, false}));
    QCOMPARE(m_f->layers.layer(1).geometry, overlay);
    QCOMPARE(doc.templateIndex(), 0);

    // Once cut, the photo is gone: nothing to cut another template from.
    QCOMPARE(doc.crop(CropRequest{kImageCountOneByOne}), CropResult::SheetMade);
    QCOMPARE(doc.cutTemplate({0, false, true}).outcome, Outcome::NoPhoto);
}

void TestPhotoDocument::anotherTemplateOnTheFace()
{
    const QString portrait =
        QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    if (!QFileInfo::exists(portrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    if (!m_f->faces.loadError().isEmpty())
        QSKIP(qPrintable(m_f->faces.loadError()));
    PhotoDocument &doc = m_f->document;
    QVERIFY(doc.open(portrait));
    QVERIFY(doc.chooseTemplate(1));
    const QRectF firstOverlay = m_f->layers.layer(1).geometry;

    // T0 cut on the face while T1 is the chosen one: where T0's overlay
    // would go by "Schablone automatisch ausrichten" (fallback zones of
    // 35 x 45 mm: eye line 50 to 70 % up from the bottom).
    const TemplateCut cut = doc.cutTemplate({0, true, true});
    QCOMPARE(cut.outcome, TemplateCut::Outcome::Cut);
    QVERIFY(cut.onFace);
    QCOMPARE(cut.frame, QSize(350, 450));
    QVERIFY(QRectF(0, 0, 512, 600).contains(cut.rect));
    QVERIFY(cut.rect.contains(doc.face().face));
    QVERIFY(qAbs(cut.rect.width() / cut.rect.height() - 350.0 / 450.0) < 0.01);
    const double eyeLine = (188 - cut.rect.top()) / cut.rect.height(); // the pupils' height
    QVERIFY2(eyeLine >= 0.3 && eyeLine <= 0.5, qPrintable(QString::number(eyeLine)));
    QCOMPARE(m_f->layers.layer(1).geometry, firstOverlay);
    QCOMPARE(doc.templateIndex(), 1);

    // The same frame as choosing T0 and putting it on the face, pixel for pixel.
    QVERIFY(doc.chooseTemplate(0));
    QVERIFY(doc.placeOnFace().placed());
    QCOMPARE(m_f->layers.layer(1).geometry, cut.rect);
    QCOMPARE(doc.singlePhoto(), cut.image);
}

PORTRIKA_TEST_MAIN(TestPhotoDocument)
#include "tst_photodocument.moc"
