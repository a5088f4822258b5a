#include "imagefixtures.h"
#include "platform/imagebuffer.h"
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetbuilder.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"
#include "template/tmask.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <new>

namespace {

using ImageFixtures::code;
using ImageFixtures::coordImage;
using ImageFixtures::kWhite;

// Puts a photo and an overlay layer with the given rectangle into the view.
void setUp(LayerStack &view, const QImage &photo, const QRect &overlay)
{
    view.clear();
    view.ClearAllUndo();
    view.setPhoto(photo, ImageParams());
    QImage bitmap(overlay.width(), overlay.height(), QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    const int index = view.LayersAdd(bitmap);
    Layer &l = view.layer(index);
    l.geometry = QRectF(overlay);
}

} // namespace

class TestCropImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cropStoresSectionAndCutsInclusive();
    void cropWithoutOverlayCutsNothing();
    void zeroFrameWidthIsRefused();
    void sheetSizes_data();
    void sheetSizes();
    void copiesOfTwoByFour();
    void oddGapSplitsTwelveThirteen();
    void printTurn();
    void oneByOneIsTheCutPhoto();
    void brightnessWarning_data();
    void brightnessWarning();
    void followUpsRunInOrder();
    void failedTilingStillEntersSheetState();
    void archiveFailureStillMakesTheSheet();
    void oversizedSheetRefusedBeforeAnything_data();
    void oversizedSheetRefusedBeforeAnything();
    void largeTemplateLoadsAndCrops();
    void overlayBesideThePhotoRefused_data();
    void overlayBesideThePhotoRefused();
    void oneUndoStepPerImageOperation_data();
    void oneUndoStepPerImageOperation();
    void archiveStepGetsBorderedPhoto();
    void photoGoesFirstSamePixels_data();
    void photoGoesFirstSamePixels();
    void photoGoesFirstLetsThePhotoGo();
    void requestsInARowAsEachAlone_data();
    void requestsInARowAsEachAlone();

private:
    // Cuts a 351 x 451 photo out of a 600 x 700 one and tiles it.
    void makeSheet(int tileIndex, int gap, bool turn = false);

    // The sheet builder and what it needs, as the program builds them.
    ScriptedDialogs m_dialogs;
    const QString m_pkxIni = testEnv().dataFolder() + QStringLiteral("/pkx.ini");
    TemplateStore m_templates{testEnv().path(QStringLiteral("templates")), m_dialogs};
    LayerPositions m_positions{m_pkxIni, m_dialogs};
    SettingsModel m_settings;
    const SheetBuilder m_sheet{m_templates, m_positions, m_settings, m_dialogs};
    LayerStack m_view;
    std::function<void(LayerStack &)> m_archive; // the archive step makeSheet asks for
};

void TestCropImage::init()
{
    m_dialogs.reset();
    QVERIFY(QDir().mkpath(testEnv().dataFolder()));
    m_templates.setMaskName(QStringLiteral("Pass.pkx"));
    m_templates.setFrameSize(QSize(350, 450));
    m_settings.setFramesize(20);
    m_settings.setValues(SettingsValues());
    m_archive = nullptr;
    QFile::remove(m_pkxIni);
}

void TestCropImage::makeSheet(int tileIndex, int gap, bool turn)
{
    m_settings.setFramesize(gap);
    m_settings.update([&](SettingsValues &v) { v.RotateBeforeTileImg = turn; });
    setUp(m_view, coordImage(600, 700), QRect(100, 200, 350, 450));
    QVERIFY(m_sheet.crop(m_view, {.tileIndex = tileIndex, .archiveStep = m_archive}).made);
}

void TestCropImage::cropStoresSectionAndCutsInclusive()
{
    setUp(m_view, coordImage(3000, 4000), QRect(100, 200, 350, 450));
    QVERIFY(m_sheet.crop(m_view, {.tileIndex = 6}).made);

    IniFile ini(m_pkxIni);
    const QString section = QStringLiteral("Pass.pkx 3000x4000");
    QCOMPARE(ini.readInteger(section, QStringLiteral("PosX"), -1), 100);
    QCOMPARE(ini.readInteger(section, QStringLiteral("PosY"), -1), 200);
    QCOMPARE(ini.readInteger(section, QStringLiteral("Width"), -1), 350);
    QCOMPARE(ini.readInteger(section, QStringLiteral("Height"), -1), 450);

    // "1 x 1": the sheet is the cut photo itself.
    const QImage &sheet = m_view.photo();
    QCOMPARE(sheet.size(), QSize(351, 451));
    QCOMPARE(sheet.pixel(0, 0), code(100, 200));
    QCOMPARE(sheet.pixel(350, 450), code(450, 650));
    QCOMPARE(m_view.LayersCount(), 1); // the overlay is gone
    QCOMPARE(m_view.params().DpiX, 255);
    QCOMPARE(m_view.params().DpiY, 255);
    QVERIFY(m_view.UndoCount() >= 1); // the cut is an undo step until the command forgets it

    // The next photo of that size gets the overlay where it was cut.
    LayerStack next;
    setUp(next, coordImage(3000, 4000), QRect(0, 0, 350, 450));
    m_templates.loadLayer(next, m_positions);
    QCOMPARE(next.layer(1).PosX(), 100);
    QCOMPARE(next.layer(1).PosY(), 200);
    QCOMPARE(next.layer(1).Width(), 350);
    QCOMPARE(next.layer(1).Height(), 450);
}

void TestCropImage::cropWithoutOverlayCutsNothing()
{
    const QImage photo = coordImage(60, 80);
    m_view.clear();
    m_view.ClearAllUndo();
    m_view.setPhoto(photo, ImageParams());

    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, {.tileIndex = 0}), CropResult::NoTemplate);
    QCOMPARE(m_dialogs.messages, QStringList{noTemplateMessage()});
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.UndoCount(), 0);
    QVERIFY(!QFile::exists(m_pkxIni));

    m_dialogs.reset();
    QVERIFY(!m_sheet.crop(m_view, {.tileIndex = 0}).made);
    QCOMPARE(m_dialogs.messages, QStringList{noTemplateMessage()});
    QCOMPARE(m_view.photo(), photo);
}

void TestCropImage::zeroFrameWidthIsRefused()
{
    const QImage photo = coordImage(60, 80);
    setUp(m_view, photo, QRect(5, 5, 20, 30));
    m_templates.setFrameSize(QSize(0, m_templates.frameSize().height()));
    bool entered = false;
    CropRequest request;
    request.enterSheetState = [&] { entered = true; };
    try {
        runCrop(m_sheet, m_dialogs, m_view, request);
        QFAIL("no error");
    } catch (const PortrikaError &e) {
        QCOMPARE(e.message(), invalidMaskWidthMessage(QStringLiteral("Pass.pkx")));
    }
    QVERIFY(!entered); // nothing changed, the photo can still be cropped
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);

    // Tiling on its own refuses too instead of dividing by zero.
    QVERIFY_THROWS_EXCEPTION(PortrikaError, m_sheet.tile(m_view, 0));
}

void TestCropImage::sheetSizes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QSize>("sheet");
    // Cut photo 351 x 451.
    QTest::newRow("0 2 x 4") << 0 << 20 << QSize(4 * 371, 2 * 471);
    QTest::newRow("1 2 x 3") << 1 << 20 << QSize(3 * 371, 2 * 471);
    QTest::newRow("2 2 x 2") << 2 << 20 << QSize(2 * 371, 2 * 471);
    QTest::newRow("3 1 x 4") << 3 << 20 << QSize(4 * 371, 471);
    QTest::newRow("4 1 x 3") << 4 << 20 << QSize(3 * 371, 471);
    QTest::newRow("5 1 x 2") << 5 << 20 << QSize(2 * 371, 471);
    QTest::newRow("6 1 x 1") << 6 << 20 << QSize(351, 451);
    QTest::newRow("7 3 x 3") << 7 << 20 << QSize(3 * 371, 3 * 471);
    QTest::newRow("none selected") << -1 << 20 << QSize(371, 471);
    QTest::newRow("gap 0, 2 x 4") << 0 << 0 << QSize(4 * 351, 2 * 451);
    QTest::newRow("gap 0, 3 x 3") << 7 << 0 << QSize(3 * 351, 3 * 451);
}

void TestCropImage::sheetSizes()
{
    QFETCH(int, index);
    QFETCH(int, gap);
    QFETCH(QSize, sheet);
    makeSheet(index, gap);
    QCOMPARE(m_view.photo().size(), sheet);
    QCOMPARE(m_view.params().DpiX, 255); // from the cut width, not the sheet
    if (gap == 0) {
        // Copies touch: the second column starts right after the first.
        QCOMPARE(m_view.photo().pixel(350, 0), code(450, 200));
        QCOMPARE(m_view.photo().pixel(351, 0), code(100, 200));
    }
}

void TestCropImage::copiesOfTwoByFour()
{
    makeSheet(0, 20);
    const QImage &sheet = m_view.photo();
    QCOMPARE(sheet.size(), QSize(1484, 942));
    for (int ox : {10, 381, 752, 1123})
        for (int oy : {10, 481}) {
            QCOMPARE(sheet.pixel(ox, oy), code(100, 200));
            QCOMPARE(sheet.pixel(ox + 350, oy + 450), code(450, 650));
            QCOMPARE(sheet.pixel(ox - 1, oy), kWhite);
            QCOMPARE(sheet.pixel(ox, oy - 1), kWhite);
            QCOMPARE(sheet.pixel(ox + 351, oy + 450), kWhite);
            QCOMPARE(sheet.pixel(ox + 350, oy + 451), kWhite);
        }
}

void TestCropImage::oddGapSplitsTwelveThirteen()
{
    makeSheet(5, 25); // "1 x 2"
    const QImage &sheet = m_view.photo();
    QCOMPARE(sheet.size(), QSize(2 * 376, 476));
    QCOMPARE(sheet.pixel(11, 12), kWhite);
    QCOMPARE(sheet.pixel(12, 11), kWhite);
    QCOMPARE(sheet.pixel(12, 12), code(100, 200));
    QCOMPARE(sheet.pixel(362, 462), code(450, 650));
    // 13 white columns and rows right and bottom of each copy.
    QCOMPARE(sheet.pixel(363, 462), kWhite);
    QCOMPARE(sheet.pixel(375, 462), kWhite);
    QCOMPARE(sheet.pixel(362, 463), kWhite);
    QCOMPARE(sheet.pixel(362, 475), kWhite);
    QCOMPARE(sheet.pixel(376 + 11, 12), kWhite);
    QCOMPARE(sheet.pixel(376 + 12, 12), code(100, 200));
}

void TestCropImage::printTurn()
{
    makeSheet(0, 20, true);
    const QImage &sheet = m_view.photo();
    QCOMPARE(sheet.size(), QSize(1884, 742));
    // Cell 471 x 371: the bordered photo turned left; its top-right corner
    // comes to the top left.
    for (int cx : {0, 471, 942, 1413})
        for (int cy : {0, 371}) {
            QCOMPARE(sheet.pixel(cx + 10, cy + 10), code(450, 200));
            QCOMPARE(sheet.pixel(cx + 460, cy + 10), code(450, 650));
            QCOMPARE(sheet.pixel(cx + 10, cy + 360), code(100, 200));
            QCOMPARE(sheet.pixel(cx + 9, cy + 10), kWhite);
        }
    QCOMPARE(m_view.params().DpiX, 255);
}

void TestCropImage::oneByOneIsTheCutPhoto()
{
    makeSheet(6, 20);
    QCOMPARE(m_view.photo(), coordImage(600, 700).copy(100, 200, 351, 451));

    makeSheet(6, 20, true);
    QCOMPARE(m_view.photo().size(), QSize(451, 351));
    QCOMPARE(m_view.photo().pixel(0, 0), code(450, 200));
}

void TestCropImage::brightnessWarning_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("warned");
    QTest::newRow("190") << 190 << false;
    QTest::newRow("191") << 191 << true;
    QTest::newRow("white") << 255 << true;
    QTest::newRow("black") << 0 << false;
}

void TestCropImage::brightnessWarning()
{
    QFETCH(int, grey);
    QFETCH(bool, warned);
    QImage photo(40, 50, QImage::Format_RGB32);
    photo.fill(qRgb(grey, grey, grey));
    setUp(m_view, photo, QRect(2, 3, 20, 30));
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, {.tileIndex = 0}), CropResult::SheetMade);
    QCOMPARE(m_dialogs.messages, warned ? QStringList{brightnessWarningMessage()} : QStringList());
    // The warning never stops the crop.
    QCOMPARE(m_view.photo().size(), QSize(4 * 41, 2 * 51));
}

void TestCropImage::followUpsRunInOrder()
{
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    m_settings.update([&](SettingsValues &v) { v.PrintAfterCrop = true; });
    m_settings.update([&](SettingsValues &v) { v.ImageAutoSave2 = true; });
    QStringList calls;
    CropRequest request;
    request.enterSheetState = [&] {
        calls << QStringLiteral("sheet") << QString::number(m_view.UndoCount());
    };
    request.printImage = [&] { calls << QStringLiteral("print"); };
    request.saveImageFast = [&] { calls << QStringLiteral("save"); };
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::SheetMade);
    QCOMPARE(calls, (QStringList{"sheet", "0", "print", "save"}));

    calls.clear();
    m_settings.update([&](SettingsValues &v) { v.PrintAfterCrop = false; });
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    runCrop(m_sheet, m_dialogs, m_view, request);
    QCOMPARE(calls, (QStringList{"sheet", "0", "save"}));
}

void TestCropImage::failedTilingStillEntersSheetState()
{
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    m_settings.update([&](SettingsValues &v) { v.PrintAfterCrop = true; });
    m_settings.update([&](SettingsValues &v) { v.ImageAutoSave2 = true; });
    m_settings.update([&](SettingsValues &v) { v.ImageAutoSave = true; });
    // Memory running out halfway, after the cut and border.
    CropRequest request;
    request.archiveStep = [](LayerStack &) { throw std::bad_alloc(); };
    QStringList calls;
    request.enterSheetState = [&] { calls << QStringLiteral("sheet"); };
    request.printImage = [&] { calls << QStringLiteral("print"); };
    request.saveImageFast = [&] { calls << QStringLiteral("save"); };
    QVERIFY_THROWS_EXCEPTION(PortrikaError, runCrop(m_sheet, m_dialogs, m_view, request));
    QCOMPARE(calls, QStringList{QStringLiteral("sheet")});
    QCOMPARE(m_view.UndoCount(), 0);
    QCOMPARE(m_view.photo().size(), QSize(41, 51)); // cut and bordered, not tiled
}

// Whatever stops the archive (no database, server down, no month folder, a
// file in the way), the user is told and gets the whole sheet, printed and
// saved as the settings say, as if archiving were off.
void TestCropImage::archiveFailureStillMakesTheSheet()
{
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    m_settings.update([&](SettingsValues &v) {
        v.PrintAfterCrop = true;
        v.ImageAutoSave2 = true;
        v.ImageAutoSave = true;
    });
    CropRequest request;
    request.archiveStep = [](LayerStack &) {
        throw PortrikaError(QStringLiteral("Archiv nicht erreichbar"));
    };
    QStringList calls;
    request.enterSheetState = [&] { calls << QStringLiteral("sheet"); };
    request.printImage = [&] {
        calls << QStringLiteral("print %1x%2")
                     .arg(m_view.photo().width())
                     .arg(m_view.photo().height());
    };
    request.saveImageFast = [&] { calls << QStringLiteral("save"); };
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::SheetMade);
    QCOMPARE(calls, (QStringList{"sheet", "print 164x102", "save"}));
    QCOMPARE(m_view.photo().size(), QSize(4 * 41, 2 * 51));
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY2(m_dialogs.errors.constFirst().contains(QStringLiteral("Archiv nicht erreichbar")),
             qPrintable(m_dialogs.errors.constFirst()));
}

void TestCropImage::oversizedSheetRefusedBeforeAnything_data()
{
    QTest::addColumn<QRect>("overlay");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("index");
    QTest::newRow("gap beyond any canvas") << QRect(2, 3, 20, 30) << INT_MAX << 0;
    QTest::newRow("gap too large for 3 x 3") << QRect(2, 3, 20, 30) << 30000 << 7;
    QTest::newRow("stretched overlay") << QRect(0, 0, 100000, 128571) << 20 << 0;
    QTest::newRow("overlay at the int limit") << QRect(0, 0, INT_MAX - 1, 1) << 0 << 6;
}

void TestCropImage::oversizedSheetRefusedBeforeAnything()
{
    QFETCH(QRect, overlay);
    QFETCH(int, gap);
    QFETCH(int, index);
    const QImage photo = coordImage(40, 50);
    m_view.clear();
    m_view.ClearAllUndo();
    m_view.setPhoto(photo, ImageParams());
    Layer &l = m_view.layer(m_view.LayersAdd(QImage(35, 45, QImage::Format_ARGB32)));
    l.geometry = QRectF(overlay);
    m_settings.setFramesize(gap);
    bool entered = false;
    CropRequest request;
    request.enterSheetState = [&] { entered = true; };

    request.tileIndex = index;
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::Refused);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_dialogs.messages.constFirst().contains(QStringLiteral("kann nicht erstellt werden")));
    QVERIFY(!entered); // nothing stored, nothing cut: the overlay can be made smaller
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);
    QCOMPARE(m_view.UndoCount(), 0);
    QVERIFY(!QFile::exists(m_pkxIni));

    // Tiling on its own refuses too.
    m_view.LayersRemove(1);
    if (gap > 1000)
        QVERIFY_THROWS_EXCEPTION(PortrikaError, m_sheet.tile(m_view, index));
}

// A 400 x 300 mm template: read from its file, drawn over the photo and
// cut at the overlay's place and size.
void TestCropImage::largeTemplateLoadsAndCrops()
{
    QByteArray bytes(4 + kMaskRecordSize, '\0');
    qToLittleEndian<qint32>(1, bytes.data());
    qToLittleEndian<qint32>(0xFFFFFF, bytes.data() + 4 + 4); // white frame
    qToLittleEndian<qint32>(4000, bytes.data() + 4 + 16);    // X1
    qToLittleEndian<qint32>(3000, bytes.data() + 4 + 24);    // Y1
    const QString path = testEnv().path(QStringLiteral("gross")) + QStringLiteral("/A3quer.pkx");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    QVERIFY(m_templates.load(path));
    setUp(m_view, coordImage(4200, 3300), QRect(0, 0, 1, 1));
    m_view.LayersRemove(1);
    m_templates.drawMask(m_view);
    m_templates.loadLayer(m_view, m_positions);
    QCOMPARE(m_templates.frameSize().width(), 4000);
    QCOMPARE(m_templates.frameSize().height(), 3000);
    m_view.layer(1).geometry.moveTo(100, 200);
    QVERIFY(m_sheet.crop(m_view, {.tileIndex = 6}).made);
    QCOMPARE(m_view.photo().size(), QSize(4001, 3001));
    QCOMPARE(m_view.photo().pixel(0, 0), code(100, 200));
}

void TestCropImage::overlayBesideThePhotoRefused_data()
{
    QTest::addColumn<QRect>("overlay");
    QTest::newRow("far left") << QRect(-2147483647, 5, 35, 45);
    QTest::newRow("right of it") << QRect(40, 0, 35, 45);
    QTest::newRow("below it") << QRect(0, 50, 35, 45);
    QTest::newRow("above, touching") << QRect(0, -46, 35, 45);
    // 36 x 46 px cuts that hold a pixel row or column of the photo.
    QTest::newRow("one column at the right") << QRect(39, 0, 35, 45);
    QTest::newRow("one row at the bottom") << QRect(0, 49, 35, 45);
    QTest::newRow("a corner pixel at the top left") << QRect(-35, -45, 35, 45);
    QTest::newRow("8 of 36 columns") << QRect(32, 0, 35, 45);
}

// A cut beside the photo would give an all-white sheet: refused with a word,
// nothing stored or cut.
void TestCropImage::overlayBesideThePhotoRefused()
{
    QFETCH(QRect, overlay);
    const QImage photo = coordImage(40, 50);
    setUp(m_view, photo, overlay);
    bool entered = false;
    CropRequest request;
    request.enterSheetState = [&] { entered = true; };
    request.tileIndex = 6;
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::Refused);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY2(m_dialogs.messages.constFirst().contains(QStringLiteral("außerhalb des Bildes")),
             qPrintable(m_dialogs.messages.constFirst()));
    QVERIFY(!entered);
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);
    QVERIFY(!QFile::exists(m_pkxIni));
}

void TestCropImage::oneUndoStepPerImageOperation_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<int>("steps");
    // The sheet straight from the photo is one operation; with the archive
    // or the print turn the bordered photo is one of its own.
    QTest::newRow("plain") << false << false << 1;
    QTest::newRow("archive") << true << false << 2;
    QTest::newRow("turn") << false << true << 3;
}

void TestCropImage::oneUndoStepPerImageOperation()
{
    QFETCH(bool, archive);
    QFETCH(bool, turn);
    QFETCH(int, steps);
    m_settings.update([&](SettingsValues &v) { v.ImageAutoSave = archive; });
    m_archive = [](LayerStack &) {};
    makeSheet(0, 20, turn);
    QCOMPARE(m_view.UndoCount(), steps);
    m_view.Undo();
    if (steps == 1)
        QCOMPARE(m_view.photo(), coordImage(600, 700)); // back to the photo, uncut
}

void TestCropImage::archiveStepGetsBorderedPhoto()
{
    QSize archived;
    m_archive = [&](LayerStack &view) { archived = view.photo().size(); };
    makeSheet(0, 20, true);
    QVERIFY(!archived.isValid()); // archive off in the settings

    m_settings.update([&](SettingsValues &v) { v.ImageAutoSave = true; });
    makeSheet(0, 20, true);
    QCOMPARE(archived, QSize(371, 471)); // bordered, before turn and grid
    QCOMPARE(m_view.photo().size(), QSize(1884, 742));

    // A failing archive step costs the archive entry, not the sheet.
    m_archive = [](LayerStack &) {
        throw PortrikaError(QStringLiteral("Archiv nicht erreichbar"));
    };
    setUp(m_view, coordImage(600, 700), QRect(100, 200, 350, 450));
    QVERIFY(m_sheet.crop(m_view, {.tileIndex = 0, .archiveStep = m_archive}).made);
    QCOMPARE(m_view.photo().size(), QSize(1884, 742));
}

void TestCropImage::photoGoesFirstSamePixels_data()
{
    QTest::addColumn<int>("tileIndex");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QRect>("overlay");
    QTest::newRow("2 x 4, gap 20") << 0 << 20 << QRect(100, 200, 350, 450);
    QTest::newRow("3 x 3, odd gap") << 7 << 25 << QRect(3, 7, 200, 257);
    QTest::newRow("1 x 2, no gap, beyond the photo") << 5 << 0 << QRect(450, -20, 200, 257);
    QTest::newRow("2 x 2, beyond the top left") << 2 << 13 << QRect(-40, -30, 120, 154);
}

// The main window's command lets the photo go before the sheet is made; the
// sheet, its resolution and the stored rectangle are the same as when the
// sheet is made straight from the photo.
void TestCropImage::photoGoesFirstSamePixels()
{
    QFETCH(int, tileIndex);
    QFETCH(int, gap);
    QFETCH(QRect, overlay);
    m_settings.setFramesize(gap);
    const QImage photo = coordImage(600, 700);

    setUp(m_view, photo, overlay);
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, {.tileIndex = tileIndex}), CropResult::SheetMade);
    const QImage expected = m_view.photo();
    const ImageParams expectedParams = m_view.params();
    const QByteArray expectedIni = [&] {
        QFile f(m_pkxIni);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!expectedIni.isEmpty());
    QFile::remove(m_pkxIni);

    setUp(m_view, photo, overlay);
    m_view.SaveUndo(); // an earlier correction
    CropRequest request;
    request.photoGoesFirst = true;
    bool entered = false;
    request.enterSheetState = [&] { entered = true; };
    request.tileIndex = tileIndex;
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::SheetMade);
    QVERIFY(entered);
    QCOMPARE(m_view.photo().format(), QImage::Format_RGB32);
    QCOMPARE(m_view.photo(), expected);
    QCOMPARE(m_view.params().DpiX, expectedParams.DpiX);
    QCOMPARE(m_view.params().DpiY, expectedParams.DpiY);
    QCOMPARE(m_view.LayersCount(), 1);
    QCOMPARE(m_view.UndoCount(), 0);
    QFile f(m_pkxIni);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expectedIni);
    // Only for that command: the crop alone keeps its undo step.
    setUp(m_view, photo, overlay);
    QVERIFY(m_sheet.crop(m_view, {.tileIndex = tileIndex}).made);
    QVERIFY(m_view.UndoCount() >= 1);
}

// Neither the view, the undo history nor the spare of the large-picture
// memory keeps the photo once the command has made the sheet.
void TestCropImage::photoGoesFirstLetsThePhotoGo()
{
    ImageBuffer::releaseSpare();
    const ImageBuffer::Stats before = ImageBuffer::stats();
    {
        // Large enough to come from the large-picture memory.
        QImage photo = ImageBuffer::allocate(2000, 1500, QImage::Format_RGB32);
        QVERIFY(!photo.isNull());
        photo.fill(QColor(120, 90, 70));
        QCOMPARE(ImageBuffer::stats().liveBuffers, before.liveBuffers + 1);
        setUp(m_view, photo, QRect(100, 200, 350, 450));
    }
    m_view.SaveUndo();
    CropRequest request;
    request.photoGoesFirst = true;
    QCOMPARE(runCrop(m_sheet, m_dialogs, m_view, request), CropResult::SheetMade);
    QCOMPARE(m_view.photo().size(), QSize(4 * 371, 2 * 471)); // "2 x 4": four across
    const ImageBuffer::Stats after = ImageBuffer::stats();
    QCOMPARE(after.liveBuffers, before.liveBuffers);
    QCOMPARE(after.spareBytes, qint64(0));
}

namespace {

// What a request may ask for beside the defaults.
enum RequestOption {
    AsRows = 1,
    PhotoFirst = 2,
    PositionNotStored = 4,
    WithArchive = 8,
    FromSection = 16,
    OneByOne = 32, // "1 x 1" instead of "2 x 4"
};

// Everything a crop leaves behind that a user or a caller could notice.
struct CropTrace
{
    bool made = false;
    QImage viewPhoto;
    int dpiX = 0;
    int dpiY = 0;
    int layers = 0;
    int undoSteps = 0;
    bool rows = false;
    QImage rowsImage;
    QByteArray ini;
    int archived = 0;
    QStringList told;
};

} // namespace

// Each call stands on its own request: a crop after another one with other
// options gives what it gives alone, on a builder that never cut before.
void TestCropImage::requestsInARowAsEachAlone_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("rows, then in the view") << int(AsRows) << 0;
    QTest::newRow("in the view, then rows") << 0 << int(AsRows);
    QTest::newRow("photo first, then plain") << int(PhotoFirst) << 0;
    QTest::newRow("position not stored, then stored") << int(PositionNotStored) << 0;
    QTest::newRow("stored, then not") << 0 << int(PositionNotStored);
    QTest::newRow("archive, then none") << int(WithArchive) << 0;
    QTest::newRow("none, then archive") << 0 << int(WithArchive);
    QTest::newRow("section, then the whole photo") << int(FromSection) << 0;
    QTest::newRow("whole photo, then a section") << 0 << int(FromSection);
    QTest::newRow("1 x 1 rows, then 2 x 4") << int(OneByOne | AsRows) << 0;
    QTest::newRow("everything, then nothing")
        << int(AsRows | PhotoFirst | PositionNotStored | FromSection | OneByOne) << 0;
    QTest::newRow("archive with rows, then rows") << int(WithArchive | AsRows) << int(AsRows);
}

void TestCropImage::requestsInARowAsEachAlone()
{
    QFETCH(int, first);
    QFETCH(int, second);
    // Archiving is on: whether a crop archives is the request's.
    m_settings.update([](SettingsValues &v) { v.ImageAutoSave = true; });
    const QImage photo = coordImage(600, 700);
    const QRect overlay(100, 200, 350, 450);
    const QRect section(60, 150, 480, 540); // holds the overlay's cut

    int archived = 0;
    // Cuts as `options` say with `builder`: the view, the stored rectangles
    // and the dialogs start empty, so only the builder links the calls.
    auto crop = [&](const SheetBuilder &builder, int options) {
        CropRequest request;
        request.tileIndex = (options & OneByOne) ? 6 : 0;
        request.sheetAsRows = options & AsRows;
        request.photoGoesFirst = options & PhotoFirst;
        request.storePosition = !(options & PositionNotStored);
        if (options & WithArchive)
            request.archiveStep = [&archived](LayerStack &) { ++archived; };
        setUp(m_view, photo, overlay);
        if (options & FromSection) {
            // The view holds only the section; the overlay stays where it is
            // on the whole photo.
            m_view.setPhoto(photo.copy(section), ImageParams());
            request.section = PhotoSection{section.topLeft(), photo.size()};
        }
        m_view.SaveUndo(); // an earlier correction
        QFile::remove(m_pkxIni);
        m_dialogs.reset();
        archived = 0;

        CropOutput output = builder.crop(m_view, request);
        CropTrace trace;
        trace.made = output.made;
        trace.viewPhoto = m_view.photo();
        trace.dpiX = m_view.params().DpiX;
        trace.dpiY = m_view.params().DpiY;
        trace.layers = m_view.LayersCount();
        trace.undoSteps = m_view.UndoCount();
        trace.rows = output.rows.has_value();
        if (output.rows)
            trace.rowsImage = output.rows->toImage();
        QFile ini(m_pkxIni);
        if (ini.open(QIODevice::ReadOnly))
            trace.ini = ini.readAll();
        trace.archived = archived;
        trace.told = m_dialogs.messages + m_dialogs.errors;
        return trace;
    };

    const CropTrace alone =
        crop(SheetBuilder(m_templates, m_positions, m_settings, m_dialogs), second);
    QVERIFY(alone.made);
    // Alone, the request is followed (the archive needs the single photo in
    // the view, so it makes the sheet there).
    QCOMPARE(alone.rows, (second & AsRows) && !(second & WithArchive));
    QCOMPARE(alone.archived, (second & WithArchive) ? 1 : 0);
    QCOMPARE(alone.ini.isEmpty(), bool(second & PositionNotStored));
    QCOMPARE(alone.undoSteps == 0, bool(second & PhotoFirst));
    QCOMPARE((alone.rows ? alone.rowsImage : alone.viewPhoto).size(),
             (second & OneByOne) ? QSize(351, 451) : QSize(4 * 371, 2 * 471));
    QVERIFY(crop(m_sheet, first).made);
    const CropTrace after = crop(m_sheet, second);

    QCOMPARE(after.made, alone.made);
    QCOMPARE(after.viewPhoto, alone.viewPhoto);
    QCOMPARE(after.dpiX, alone.dpiX);
    QCOMPARE(after.dpiY, alone.dpiY);
    QCOMPARE(after.layers, alone.layers);
    QCOMPARE(after.undoSteps, alone.undoSteps);
    QCOMPARE(after.rows, alone.rows);
    QCOMPARE(after.rowsImage, alone.rowsImage);
    QCOMPARE(after.ini, alone.ini);
    QCOMPARE(after.archived, alone.archived);
    QCOMPARE(after.told, alone.told);
}

PORTRIKA_TEST_MAIN(TestCropImage)
#include "tst_cropimage.moc"
