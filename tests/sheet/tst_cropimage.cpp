#include "app/tdata.h"
#include "imagefixtures.h"
#include "platform/imagebuffer.h"
#include "platform/inifile.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetbuilder.h"
#include "template/templatestore.h"
#include "template/tmask.h"
#include "testenv.h"

#include <QApplication>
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

private:
    // Cuts a 351 x 451 photo out of a 600 x 700 one and tiles it.
    void makeSheet(int tileIndex, int gap, bool turn = false);

    ScriptedDialogs m_dialogs;
    TData m_data{m_dialogs};
    LayerStack m_view;
    std::function<void(LayerStack &)> m_archive; // the archive step makeSheet asks for
};

void TestCropImage::init()
{
    m_dialogs.reset();
    m_data.templates().setMaskName(QStringLiteral("Pass.pkx"));
    m_data.templates().setFrameSize(QSize(350, 450));
    m_data.settings().setFramesize(20);
    m_data.settings().setValues(SettingsValues());
    m_archive = nullptr;
    QFile::remove(m_data.pkxIniPath());
}

void TestCropImage::makeSheet(int tileIndex, int gap, bool turn)
{
    m_data.settings().setFramesize(gap);
    m_data.settings().update([&](SettingsValues &v) { v.RotateBeforeTileImg = turn; });
    setUp(m_view, coordImage(600, 700), QRect(100, 200, 350, 450));
    QVERIFY(m_data.sheet().crop(m_view, {.tileIndex = tileIndex, .archiveStep = m_archive}));
}

void TestCropImage::cropStoresSectionAndCutsInclusive()
{
    setUp(m_view, coordImage(3000, 4000), QRect(100, 200, 350, 450));
    QVERIFY(m_data.CropImage(m_view, 6));

    IniFile ini(m_data.pkxIniPath());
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
    m_data.LoadLayer(next);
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

    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, {.tileIndex = 0}), CropResult::NoTemplate);
    QCOMPARE(m_dialogs.messages, QStringList{noTemplateMessage()});
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.UndoCount(), 0);
    QVERIFY(!QFile::exists(m_data.pkxIniPath()));

    m_dialogs.reset();
    QVERIFY(!m_data.CropImage(m_view, 0));
    QCOMPARE(m_dialogs.messages, QStringList{noTemplateMessage()});
    QCOMPARE(m_view.photo(), photo);
}

void TestCropImage::zeroFrameWidthIsRefused()
{
    const QImage photo = coordImage(60, 80);
    setUp(m_view, photo, QRect(5, 5, 20, 30));
    m_data.templates().setFrameSize(QSize(0, m_data.CurrentMaskHeight()));
    bool entered = false;
    CropRequest request;
    request.enterSheetState = [&] { entered = true; };
    try {
        runCrop(m_data.sheet(), m_dialogs, m_view, request);
        QFAIL("no error");
    } catch (const PortrikaError &e) {
        QCOMPARE(e.message(), invalidMaskWidthMessage(QStringLiteral("Pass.pkx")));
    }
    QVERIFY(!entered); // nothing changed, the photo can still be cropped
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);

    // Tiling on its own refuses too instead of dividing by zero.
    QVERIFY_THROWS_EXCEPTION(PortrikaError, m_data.TileImage(m_view, 0));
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
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, {.tileIndex = 0}), CropResult::SheetMade);
    QCOMPARE(m_dialogs.messages, warned ? QStringList{brightnessWarningMessage()} : QStringList());
    // The warning never stops the crop.
    QCOMPARE(m_view.photo().size(), QSize(4 * 41, 2 * 51));
}

void TestCropImage::followUpsRunInOrder()
{
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    m_data.settings().update([&](SettingsValues &v) { v.PrintAfterCrop = true; });
    m_data.settings().update([&](SettingsValues &v) { v.ImageAutoSave2 = true; });
    QStringList calls;
    CropRequest request;
    request.enterSheetState = [&] {
        calls << QStringLiteral("sheet") << QString::number(m_view.UndoCount());
    };
    request.printImage = [&] { calls << QStringLiteral("print"); };
    request.saveImageFast = [&] { calls << QStringLiteral("save"); };
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::SheetMade);
    QCOMPARE(calls, (QStringList{"sheet", "0", "print", "save"}));

    calls.clear();
    m_data.settings().update([&](SettingsValues &v) { v.PrintAfterCrop = false; });
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    runCrop(m_data.sheet(), m_dialogs, m_view, request);
    QCOMPARE(calls, (QStringList{"sheet", "0", "save"}));
}

void TestCropImage::failedTilingStillEntersSheetState()
{
    setUp(m_view, coordImage(40, 50), QRect(2, 3, 20, 30));
    m_data.settings().update([&](SettingsValues &v) { v.PrintAfterCrop = true; });
    m_data.settings().update([&](SettingsValues &v) { v.ImageAutoSave2 = true; });
    m_data.settings().update([&](SettingsValues &v) { v.ImageAutoSave = true; });
    // Memory running out halfway, after the cut and border.
    CropRequest request;
    request.archiveStep = [](LayerStack &) { throw std::bad_alloc(); };
    QStringList calls;
    request.enterSheetState = [&] { calls << QStringLiteral("sheet"); };
    request.printImage = [&] { calls << QStringLiteral("print"); };
    request.saveImageFast = [&] { calls << QStringLiteral("save"); };
    QVERIFY_THROWS_EXCEPTION(PortrikaError, runCrop(m_data.sheet(), m_dialogs, m_view, request));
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
    m_data.settings().update([&](SettingsValues &v) {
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
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::SheetMade);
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
    m_data.settings().setFramesize(gap);
    bool entered = false;
    CropRequest request;
    request.enterSheetState = [&] { entered = true; };

    request.tileIndex = index;
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::Refused);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_dialogs.messages.constFirst().contains(QStringLiteral("kann nicht erstellt werden")));
    QVERIFY(!entered); // nothing stored, nothing cut: the overlay can be made smaller
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);
    QCOMPARE(m_view.UndoCount(), 0);
    QVERIFY(!QFile::exists(m_data.pkxIniPath()));

    // Tiling on its own refuses too.
    m_view.LayersRemove(1);
    if (gap > 1000)
        QVERIFY_THROWS_EXCEPTION(PortrikaError, m_data.TileImage(m_view, index));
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

    QVERIFY(m_data.MaskLoadFromFile(path));
    setUp(m_view, coordImage(4200, 3300), QRect(0, 0, 1, 1));
    m_view.LayersRemove(1);
    m_data.DrawMask(m_view);
    m_data.LoadLayer(m_view);
    QCOMPARE(m_data.CurrentMaskWidth(), 4000);
    QCOMPARE(m_data.CurrentMaskHeight(), 3000);
    m_view.layer(1).geometry.moveTo(100, 200);
    QVERIFY(m_data.CropImage(m_view, 6));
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
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::Refused);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY2(m_dialogs.messages.constFirst().contains(QStringLiteral("außerhalb des Bildes")),
             qPrintable(m_dialogs.messages.constFirst()));
    QVERIFY(!entered);
    QCOMPARE(m_view.photo(), photo);
    QCOMPARE(m_view.LayersCount(), 2);
    QVERIFY(!QFile::exists(m_data.pkxIniPath()));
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
    m_data.settings().update([&](SettingsValues &v) { v.ImageAutoSave = archive; });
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

    m_data.settings().update([&](SettingsValues &v) { v.ImageAutoSave = true; });
    makeSheet(0, 20, true);
    QCOMPARE(archived, QSize(371, 471)); // bordered, before turn and grid
    QCOMPARE(m_view.photo().size(), QSize(1884, 742));

    // A failing archive step costs the archive entry, not the sheet.
    m_archive = [](LayerStack &) {
        throw PortrikaError(QStringLiteral("Archiv nicht erreichbar"));
    };
    setUp(m_view, coordImage(600, 700), QRect(100, 200, 350, 450));
    QVERIFY(m_data.sheet().crop(m_view, {.tileIndex = 0, .archiveStep = m_archive}));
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
    m_data.settings().setFramesize(gap);
    const QImage photo = coordImage(600, 700);

    setUp(m_view, photo, overlay);
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, {.tileIndex = tileIndex}),
             CropResult::SheetMade);
    const QImage expected = m_view.photo();
    const ImageParams expectedParams = m_view.params();
    const QByteArray expectedIni = [&] {
        QFile f(m_data.pkxIniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!expectedIni.isEmpty());
    QFile::remove(m_data.pkxIniPath());

    setUp(m_view, photo, overlay);
    m_view.SaveUndo(); // an earlier correction
    CropRequest request;
    request.photoGoesFirst = true;
    bool entered = false;
    request.enterSheetState = [&] { entered = true; };
    request.tileIndex = tileIndex;
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::SheetMade);
    QVERIFY(entered);
    QCOMPARE(m_view.photo().format(), QImage::Format_RGB32);
    QCOMPARE(m_view.photo(), expected);
    QCOMPARE(m_view.params().DpiX, expectedParams.DpiX);
    QCOMPARE(m_view.params().DpiY, expectedParams.DpiY);
    QCOMPARE(m_view.LayersCount(), 1);
    QCOMPARE(m_view.UndoCount(), 0);
    QFile f(m_data.pkxIniPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expectedIni);
    // Only for that command: CropImage alone keeps its undo step.
    setUp(m_view, photo, overlay);
    QVERIFY(m_data.CropImage(m_view, tileIndex));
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
    QCOMPARE(runCrop(m_data.sheet(), m_dialogs, m_view, request), CropResult::SheetMade);
    QCOMPARE(m_view.photo().size(), QSize(4 * 371, 2 * 471)); // "2 x 4": four across
    const ImageBuffer::Stats after = ImageBuffer::stats();
    QCOMPARE(after.liveBuffers, before.liveBuffers);
    QCOMPARE(after.spareBytes, qint64(0));
}

PORTRIKA_TEST_MAIN(TestCropImage)
#include "tst_cropimage.moc"
