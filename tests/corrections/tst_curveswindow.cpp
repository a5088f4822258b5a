// The window "RGB Kurve" and its curve control, driven offscreen: editing
// with the mouse, the live preview on the photo, OK and Cancel, and the
// presets through scripted answers.
#include "corrections/curvepresets.h"
#include "corrections/curves.h"
#include "corrections/ui/colorcurve.h"
#include "corrections/ui/tfmrgbkurve.h"
#include "platform/layerstack.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace Curves;

namespace {

// Drives the TfmRGBKurve window and its ColorCurve control against a preset folder on disk, with
// ScriptedDialogs answering every prompt. The helpers supply a photo with known pixels, a preset
// with known knots and the pixel that preset must give. Tests of the modal run queue their clicks
// with whenShown and then call ShowEx, which blocks until the queued step closes the window;
// results are checked afterwards through variables captured by reference. The other tests work on
// the window or the bare control directly. Preset files must exist before a window is built,
// because its list is expected to show them from the start.
QString curveFolder() { return testEnv().path(QStringLiteral("Curves")); }

// Pixels with known values: (100, 150, 30) everywhere, (0, 255, 128) at the corner.
QImage photo()
{
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(qRgb(100, 150, 30));
    // Red 0 and green 255 sit on the fixed end points of the curves in warmSet, so
    // livePreviewAndOk can expect them to come through unchanged.
    img.setPixel(59, 39, qRgb(0, 255, 128));
    img.setDotsPerMeterX(11811);
    img.setDotsPerMeterY(11811);
    return img;
}

Curve curveOf(std::initializer_list<CurvePoint> points) { return Curve(points); }

// A preset that turns red 100 into 150 and then everything 150 into 200.
CurveSet warmSet()
{
    // Starting from neutral leaves green and blue as identity curves, so those two channels are
    // moved by the composite curve alone.
    CurveSet set = CurveSet::neutral();
    set.channels[Red] = curveOf({{0, 0}, {100, 150}, {255, 255}});
    // The knot lies at 150, the output of the red knot, so the chain hits exact points: 100
    // becomes 150 in the red curve and 150 becomes 200 here. No value between knots is needed for
    // the expected result.
    set.channels[Composite] = curveOf({{0, 0}, {150, 200}, {255, 255}});
    return set;
}

// The photo's main pixel (100, 150, 30) through the preset: red and green
// become 200, blue goes through the composite curve.
QRgb warmPixel()
{
    // The table entries are already shifted to their place in the pixel (green 200 is stored as
    // 200 << 8), so OR-ing one entry per channel with an opaque alpha gives the finished colour.
    const PixelTables t = pixelTables(warmSet());
    const QRgb p = 0xFF000000u | t.red[100] | t.green[150] | t.blue[30];
    // The expected pixel comes from the same tables the program uses, so it is anchored to
    // hand-computed numbers first. Otherwise a wrong table order would go unnoticed in every
    // comparison with it.
    if (qRed(p) != 200 || qGreen(p) != 200)
        qFatal("the tables do not follow the channel curve with the composite curve");
    return p;
}

// Runs `step` once the modal window is up.
void whenShown(QDialog &dialog, std::function<void()> step)
{
    // The timer fires only when an event loop runs, here the one inside ShowEx, so this has to be
    // called before ShowEx. With the dialog as context object the call is dropped if the dialog is
    // destroyed first. The step is copied into the lambda, but what it captured by reference must
    // live until ShowEx returns.
    QTimer::singleShot(0, &dialog, [&dialog, step] {
        QTRY_VERIFY(dialog.isVisible());
        step();
    });
}

void click(ColorCurve *c, Qt::MouseButton button, int input, int output)
{
    // Positions are given in curve values and converted by the control itself, so the tests do not
    // depend on its size or margins. A click is press plus release, which leaves no drag open.
    QTest::mouseClick(c, button, {}, c->toWidget(input, output).toPoint());
}

QListWidgetItem *itemNamed(QListWidget *list, const QString &name)
{
    // Returns null when no entry has exactly this text, so callers check before using the item.
    const auto found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TestCurvesWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function, so no test sees the answers, messages or preset
    // files of the one before.
    void init()
    {
        m_dialogs = ScriptedDialogs();
        QDir(curveFolder()).removeRecursively();
        QDir().mkpath(curveFolder());
    }
    void cleanupTestCase() { QDir(curveFolder()).removeRecursively(); }

    void windowLayout();
    void presetListAtStart();
    void mouseEditing();
    void mouseLimitsAndBeeps();
    void livePreviewAndOk();
    void cancelRestoresSource();
    void escapeCancels();
    void loadPresetByClick();
    void hostilePresetKeepsNeutral();
    void newPreset();
    void newPresetRefusedName();
    void updateAndDelete();
    void nothingSelected();

private:
    // Shared by the preset store and the window of a test, so messages from either end up in the
    // same lists.
    ScriptedDialogs m_dialogs;
};

void TestCurvesWindow::windowLayout()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    QCOMPARE(fm.windowTitle(), QStringLiteral("RGB Kurve"));
    QCOMPARE(fm.cbChannel->count(), 4);
    QCOMPARE(fm.cbChannel->itemText(0), QStringLiteral("RGB"));
    QCOMPARE(fm.cbChannel->itemText(1), QStringLiteral("Red"));
    QCOMPARE(fm.cbChannel->itemText(2), QStringLiteral("Green"));
    QCOMPARE(fm.cbChannel->itemText(3), QStringLiteral("Blue"));
    QCOMPARE(fm.btnReset->text(), QStringLiteral("Kanal zurücksetzen"));
    QCOMPARE(fm.btnResetAll->text(), QStringLiteral("Alles zurücksetzen"));
    QCOMPARE(fm.btnAdd->text(), QStringLiteral("Neu"));
    QCOMPARE(fm.btnUpdate->text(), QStringLiteral("Update"));
    QCOMPARE(fm.btnDelete->text(), QStringLiteral("Löschen"));
    QCOMPARE(fm.btnOk->text(), QStringLiteral("Ok"));
    QCOMPARE(fm.btnCancel->text(), QStringLiteral("Cancel"));
    QVERIFY(!fm.IEColorCurve->pointsFilled());
    QVERIFY(fm.IEColorCurve->curves().isNeutral());
    // The row number doubles as the channel number: row 2 is Green. livePreviewAndOk relies on
    // this when it passes Green as the index.
    fm.cbChannel->setCurrentIndex(2);
    QCOMPARE(fm.IEColorCurve->channel(), int(Green));
}

void TestCurvesWindow::presetListAtStart()
{
    // Saved out of order and in mixed case. Sorting by character code would put "Blau" and
    // "Mittel" before "aqua"; the list is expected to ignore case.
    for (const char *name : {"zart", "Blau", "aqua", "Mittel"})
        QVERIFY(CurvePresets(curveFolder(), m_dialogs).save(QLatin1String(name), warmSet()));
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    QStringList shown;
    for (int i = 0; i < fm.cbPreset2->count(); ++i)
        shown << fm.cbPreset2->item(i)->text();
    QCOMPARE(shown, (QStringList{QStringLiteral("aqua"), QStringLiteral("Blau"),
                                 QStringLiteral("Mittel"), QStringLiteral("zart")}));
    QCOMPARE(fm.cbPreset2->currentRow(), 0);
    QVERIFY(fm.IEColorCurve->curves().isNeutral()); // selected, not loaded
}

void TestCurvesWindow::mouseEditing()
{
    ColorCurve c;
    c.resize(271, 271);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QSignalSpy changed(&c, &ColorCurve::curvesChanged);
    // Edits go to the shown channel only; the composite curve is checked below to be still
    // neutral.
    c.setChannel(Red);

    // A press near a point selects it and changes nothing.
    click(&c, Qt::LeftButton, 3, 4);
    // The press at (3, 4) is close enough to the end point (0, 0) to count as a hit, so index 0 is
    // selected and no signal is sent.
    QCOMPARE(c.selectedPoint(), 0);
    QCOMPARE(changed.count(), 0);
    // A press elsewhere adds a point.
    click(&c, Qt::LeftButton, 128, 64);
    QCOMPARE(c.curves().channels[Red].size(), size_t(3));
    // Points are kept in order of input: 128 lies between the ends 0 and 255, so the new point
    // gets index 1.
    QCOMPARE(c.selectedPoint(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(c.curves().channels[Composite] == neutralCurve());

    // Dragging it: the input stops short of its neighbours, the output follows.
    const QPoint start = c.toWidget(128, 64).toPoint();
    // The press lands on the point just added, so it picks that point up for dragging and does not
    // add another.
    QTest::mousePress(&c, Qt::LeftButton, {}, start);
    QTest::mouseMove(&c, c.toWidget(160, 90).toPoint());
    QCOMPARE(c.curves().channels[Red][1], (CurvePoint{160, 90}));
    QTest::mouseMove(&c, c.toWidget(255, 200).toPoint());
    // Input 255 belongs to the end point, so the point keeps its last valid input 160, while the
    // output still moves from 90 to 200.
    QCOMPARE(c.curves().channels[Red][1], (CurvePoint{160, 200}));
    QTest::mouseRelease(&c, Qt::LeftButton, {}, c.toWidget(255, 200).toPoint());
    // One signal came from adding the point and at least one from each of the two moves; the exact
    // number is left open.
    QVERIFY(changed.count() >= 3);

    // A right press removes an inner point.
    const int before = int(changed.count());
    // Two inputs and three outputs beside the point at (160, 200), so removal works with the same
    // kind of tolerance as selecting.
    click(&c, Qt::RightButton, 158, 203);
    QVERIFY(c.curves().channels[Red] == neutralCurve());
    QCOMPARE(changed.count(), before + 1);
    QCOMPARE(c.beepCount(), 0);

    // Resets: the shown channel, then all.
    click(&c, Qt::LeftButton, 60, 200);
    c.setChannel(Blue);
    click(&c, Qt::LeftButton, 60, 200);
    c.resetChannel();
    QVERIFY(c.curves().channels[Blue] == neutralCurve());
    // Red got its inner point before the switch to Blue, so three points here show that
    // resetChannel leaves hidden channels alone.
    QCOMPARE(c.curves().channels[Red].size(), size_t(3));
    c.resetAll();
    QVERIFY(c.curves().isNeutral());
}

void TestCurvesWindow::mouseLimitsAndBeeps()
{
    ColorCurve c;
    // At about two pixels per curve step, presses 8 inputs apart lie some 16 pixels apart. Each
    // one must add a point and not select its neighbour, or the count of 32 below is missed.
    c.resize(520, 520);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // First and last point stay.
    click(&c, Qt::RightButton, 0, 0);
    click(&c, Qt::RightButton, 255, 255);
    QCOMPARE(c.beepCount(), 2);
    QVERIFY(c.curves().isNeutral());
    // 30 more points make 32; the 33rd is refused.
    for (int i = 1; i <= 30; ++i)
        click(&c, Qt::LeftButton, i * 8, 100);
    QCOMPARE(c.curves().channels[Composite].size(), size_t(32));
    QCOMPARE(c.beepCount(), 2);
    // Far from the last added point at input 240 and from the end at (255, 255), so this press is
    // an attempt to add and not a selection. It is refused with one beep.
    click(&c, Qt::LeftButton, 252, 20);
    QCOMPARE(c.beepCount(), 3);
    QCOMPARE(c.curves().channels[Composite].size(), size_t(32));
    QVERIFY(isValidCurve(c.curves().channels[Composite]));
}

void TestCurvesWindow::livePreviewAndOk()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    LayerStack view;
    view.setPhotoImage(photo());
    // QImage shares its pixels on copying, so this also checks that the preview does not write
    // into the buffer a caller still holds.
    const QImage source = view.photo();
    QImage seen;
    whenShown(fm, [&] {
        fm.IEColorCurve->setCurves(warmSet());
        // A deep copy is needed, because the next change writes into the same preview buffer.
        seen = view.photo().copy();
        // Another change reuses the preview's pixels.
        const uchar *buffer = view.photo().constBits();
        fm.cbChannel->setCurrentIndex(Green);
        // Pins green 150 to 100 ahead of the composite curve, so the photo's green must move away
        // from the 200 it had under warmSet.
        click(fm.IEColorCurve, Qt::LeftButton, 150, 100);
        QCOMPARE(view.photo().constBits(), buffer);
        fm.btnOk->click();
    });
    QCOMPARE(fm.ShowEx(view), int(QDialog::Accepted));
    // Red 100 -> 150 -> 200; green 150 only through the composite curve.
    QCOMPARE(seen.pixel(0, 0), warmPixel());
    QCOMPARE(qRed(seen.pixel(59, 39)), 0); // the ends of the curves stay
    QCOMPARE(qGreen(seen.pixel(59, 39)), 255);
    // After OK the photo keeps the curves (with the green point as well).
    QCOMPARE(fm.IEColorCurve->curves().channels[Green].size(), size_t(3));
    const PixelTables t = pixelTables(fm.IEColorCurve->curves());
    // Shows that the extra green point took effect; with warmSet alone green 150 would still give
    // 200, and the next comparison would prove less.
    QVERIFY(t.green[150] != quint32(200) << 8);
    QCOMPARE(view.photo().pixel(0, 0), 0xFF000000u | t.red[100] | t.green[150] | t.blue[30]);
    QCOMPARE(qRed(view.photo().pixel(0, 0)), 200);
    QCOMPARE(view.photo().size(), source.size());
    QCOMPARE(view.photo().dotsPerMeterX(), 11811);
    QCOMPARE(source.pixel(0, 0), qRgb(100, 150, 30)); // the state the caller recorded
    // Running the window adds no undo step, even when it ends with OK.
    QCOMPARE(view.UndoCount(), 0);
}

void TestCurvesWindow::cancelRestoresSource()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    LayerStack view;
    view.setPhotoImage(photo());
    const QImage before = view.photo().copy();
    whenShown(fm, [&] {
        fm.IEColorCurve->setCurves(warmSet());
        // Makes sure the preview really changed the photo, otherwise the comparison after Cancel
        // would hold without any restoring.
        QVERIFY(view.photo() != before);
        fm.btnCancel->click();
    });
    QCOMPARE(fm.ShowEx(view), int(QDialog::Rejected));
    QVERIFY(fm.IEColorCurve->curves().isNeutral());
    QCOMPARE(view.photo(), before);

    // The next run starts neutral again, and a change after the window is
    // closed no longer reaches the photo.
    whenShown(fm, [&] {
        QVERIFY(fm.IEColorCurve->curves().isNeutral());
        // OK with neutral curves must leave the pixels as they were, which the final comparison
        // with `before` relies on.
        fm.btnOk->click();
    });
    QCOMPARE(fm.ShowEx(view), int(QDialog::Accepted));
    fm.IEColorCurve->setCurves(warmSet());
    QCOMPARE(view.photo(), before);
}

void TestCurvesWindow::escapeCancels()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    LayerStack view;
    view.setPhotoImage(photo());
    const QImage before = view.photo().copy();
    whenShown(fm, [&] {
        fm.IEColorCurve->setCurves(warmSet());
        // The key goes to the dialog itself, where QDialog turns Escape into a rejection. The
        // outcome has to match that of the Cancel button: photo restored and curves neutral.
        QTest::keyClick(&fm, Qt::Key_Escape);
    });
    QCOMPARE(fm.ShowEx(view), int(QDialog::Rejected));
    QCOMPARE(view.photo(), before);
    QVERIFY(fm.IEColorCurve->curves().isNeutral());
}

void TestCurvesWindow::loadPresetByClick()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    // Saved before the window is built, so that its list already holds the entry.
    QVERIFY(presets.save(QStringLiteral("Warm"), warmSet()));
    TfmRGBKurve fm(presets, m_dialogs);
    LayerStack view;
    view.setPhotoImage(photo());
    QRgb seen = 0;
    whenShown(fm, [&] {
        QListWidgetItem *item = itemNamed(fm.cbPreset2, QStringLiteral("Warm"));
        QVERIFY(item);
        const QRect r = fm.cbPreset2->visualItemRect(item);
        // visualItemRect gives viewport coordinates, so the click must go to the viewport and not
        // to the list widget around it.
        QTest::mouseClick(fm.cbPreset2->viewport(), Qt::LeftButton, {}, r.center());
        // Read before Cancel, which puts the original pixels back.
        seen = view.photo().pixel(0, 0);
        QVERIFY(fm.IEColorCurve->curves() == warmSet());
        fm.btnCancel->click();
    });
    QCOMPARE(fm.ShowEx(view), int(QDialog::Rejected));
    QCOMPARE(seen, warmPixel());
    QCOMPARE(view.photo().pixel(0, 0), qRgb(100, 150, 30));
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestCurvesWindow::hostilePresetKeepsNeutral()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    QFile f(presets.fileName(QStringLiteral("kaputt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("0004000500210000")); // 33 points announced
    f.close();
    TfmRGBKurve fm(presets, m_dialogs);
    // Curves that are not neutral make the reset visible: a failed load must replace them with
    // neutral ones, not keep them.
    fm.IEColorCurve->setCurves(warmSet());
    fm.cbPreset2->setCurrentRow(0);
    // Setting the row only marks the entry; this call does the loading.
    fm.cbPreset2Click();
    QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("Unsupported file format")});
    QVERIFY(fm.IEColorCurve->curves().isNeutral());

    // Deleted meanwhile: the file error, neutral curves.
    m_dialogs.reset();
    fm.IEColorCurve->setCurves(warmSet());
    // The entry stays in the list after its file is gone, so the next click asks for a preset that
    // no longer exists.
    QVERIFY(QFile::remove(presets.fileName(QStringLiteral("kaputt"))));
    fm.cbPreset2Click();
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY(m_dialogs.errors.first().contains(QStringLiteral("kaputt.acv")));
    QVERIFY(fm.IEColorCurve->curves().isNeutral());
}

void TestCurvesWindow::newPreset()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    QVERIFY(presets.save(QStringLiteral("Zeta"), CurveSet::neutral()));
    TfmRGBKurve fm(presets, m_dialogs);
    fm.IEColorCurve->setCurves(warmSet());

    // Answers are queued before the click, because the prompt is answered from the queue while the
    // click is still being handled.
    m_dialogs.inputAnswers << QStringLiteral("Hell");
    fm.btnAdd->click();
    QCOMPARE(m_dialogs.questions,
             QStringList{QStringLiteral("Vergeben Sie einen eindeutigen Namen")});
    QCOMPARE(fm.cbPreset2->count(), 2);
    QCOMPARE(fm.cbPreset2->item(1)->text(), QStringLiteral("Hell")); // appended, not sorted
    QCOMPARE(fm.cbPreset2->currentRow(), 1);
    QVERIFY(*presets.load(QStringLiteral("Hell")) == warmSet());

    // The same name in another case: the file of the entry is replaced, no second entry.
    fm.IEColorCurve->resetAll();
    m_dialogs.inputAnswers << QStringLiteral("ZETA");
    fm.btnAdd->click();
    QCOMPARE(fm.cbPreset2->count(), 2);
    QCOMPARE(fm.cbPreset2->currentRow(), 0);
    // The entry keeps its spelling "Zeta" although "ZETA" was typed. On a file system that tells
    // case apart, saving under the typed name would leave a third file.
    QCOMPARE(QDir(curveFolder()).entryList(QDir::Files),
             (QStringList{QStringLiteral("Hell.acv"), QStringLiteral("Zeta.acv")}));
    QVERIFY(presets.load(QStringLiteral("Zeta"))->isNeutral());

    // Cancel and an empty answer end without a trace.
    m_dialogs.inputAnswers << QString() << QStringLiteral("  ");
    fm.btnAdd->click();
    fm.btnAdd->click();
    fm.btnAdd->click(); // no answer queued: cancelled
    QCOMPARE(fm.cbPreset2->count(), 2);
    QCOMPARE(QDir(curveFolder()).entryList(QDir::Files).size(), 2);
    // The name prompts of this test are still in `questions`, so all() does not count them; it
    // shows that no message or error came up.
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestCurvesWindow::newPresetRefusedName()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    TfmRGBKurve fm(presets, m_dialogs);
    fm.IEColorCurve->setCurves(warmSet());
    m_dialogs.inputAnswers << QStringLiteral("../../ausbruch");
    fm.btnAdd->click();
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_dialogs.messages.first().contains(QStringLiteral("Vorlagenname")));
    QCOMPARE(fm.cbPreset2->count(), 0);
    QVERIFY(QDir(curveFolder()).entryList(QDir::Files).isEmpty());
    QVERIFY(!QFile::exists(testEnv().root() + QStringLiteral("/ausbruch.acv")));
    // A refused name must not cost the user the edited curves.
    QVERIFY(fm.IEColorCurve->curves() == warmSet());
}

void TestCurvesWindow::updateAndDelete()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    QVERIFY(presets.save(QStringLiteral("A"), CurveSet::neutral()));
    QVERIFY(presets.save(QStringLiteral("B"), CurveSet::neutral()));
    TfmRGBKurve fm(presets, m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    fm.cbPreset2->setCurrentRow(1);
    fm.IEColorCurve->setCurves(warmSet());
    fm.btnUpdate->click();
    QVERIFY(*presets.load(QStringLiteral("B")) == warmSet());
    QVERIFY(presets.load(QStringLiteral("A"))->isNeutral());
    // After an update the focus is expected on the list and not on the button.
    QCOMPARE(fm.focusWidget(), fm.cbPreset2);

    // "No" keeps it; "Yes" removes entry and file.
    m_dialogs.confirmAnswers << false << true;
    fm.btnDelete->click();
    QCOMPARE(m_dialogs.questions,
             QStringList{QStringLiteral("Möchten Sie diese Vorlage löschen?")});
    QCOMPARE(fm.cbPreset2->count(), 2);
    fm.btnDelete->click();
    QCOMPARE(fm.cbPreset2->count(), 1);
    QCOMPARE(fm.cbPreset2->item(0)->text(), QStringLiteral("A"));
    // The list widget and the store are checked separately, since removing the row alone would
    // leave the file behind.
    QCOMPARE(presets.names(), QStringList{QStringLiteral("A")});
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestCurvesWindow::nothingSelected()
{
    CurvePresets presets(curveFolder(), m_dialogs);
    QVERIFY(presets.save(QStringLiteral("A"), CurveSet::neutral()));
    TfmRGBKurve fm(presets, m_dialogs);
    fm.cbPreset2->clearSelection();
    // The window starts with row 0 current, and clearing the selection does not change the current
    // row, so it is unset as well.
    fm.cbPreset2->setCurrentRow(-1);
    fm.IEColorCurve->setCurves(warmSet());
    // A yes is kept ready so that a delete that wrongly went ahead would really remove the entry
    // and fail the count below.
    m_dialogs.confirmAnswers << true;
    fm.btnUpdate->click();
    fm.btnDelete->click();
    fm.cbPreset2Click();
    QVERIFY(m_dialogs.questions.isEmpty());
    QVERIFY(presets.load(QStringLiteral("A"))->isNeutral());
    QCOMPARE(fm.cbPreset2->count(), 1);
    // Loading with no entry keeps the curves, unlike a load that fails, which resets them to
    // neutral.
    QVERIFY(fm.IEColorCurve->curves() == warmSet());
}

PORTRIKA_TEST_MAIN(TestCurvesWindow)
#include "tst_curveswindow.moc"
