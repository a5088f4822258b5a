// "Gradation" in the main window: the curve window on the open photo, the
// overlay hidden meanwhile, the undo entry, and the photo after OK, Cancel
// and a loaded preset.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "corrections/curvepresets.h"
#include "corrections/curves.h"
#include "corrections/ui/colorcurve.h"
#include "corrections/ui/tfmrgbkurve.h"
#include "document/photodocument.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "template/ui/tschablonefm.h"

#include "pickercancel.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>

#include <functional>

using namespace Curves;

namespace {

// Red 100 -> 150 by its curve, then 150 -> 200 by the composite curve.
CurveSet warmSet()
{
    CurveSet set = CurveSet::neutral();
    set.channels[Red] = Curve{{0, 0}, {100, 150}, {255, 255}};
    set.channels[Composite] = Curve{{0, 0}, {150, 200}, {255, 255}};
    return set;
}

} // namespace

class TestMainFmCurves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qApp->installEventFilter(&m_picker);
        // A preset in the curve folder before the program starts.
        QVERIFY(CurvePresets(testEnv().dataFolder() + QStringLiteral("/Curves"), m_dialogs)
                    .save(QStringLiteral("Warm"), warmSet()));
    }
    void init() { m_dialogs.reset(); }
    void cancelAfterPresetLeavesPhoto();
    void okKeepsCurvesWithUndo();
    void hiddenOverlayStaysHidden();
    void sheetHasNoGradation();

private:
    QString makePhoto(const QString &name)
    {
        QImage img(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(100, (x * 7) % 256, (y * 9) % 256));
        const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
        img.save(path, "PNG");
        return path;
    }
    void openWithOverlay(TmainFm &fm)
    {
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        fm.OpenPhoto(makePhoto(QStringLiteral("p.png")));
        QImage overlay(10, 10, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        fm.ImageEnView()->layers().LayersAdd(overlay);
        fm.updateActions();
    }
    bool overlayVisible(TmainFm &fm) { return fm.ImageEnView()->layers().layer(1).Visible; }
    void whenShown(TmainFm &fm, std::function<void()> step)
    {
        QTimer::singleShot(0, fm.fmRGBKurve, [&fm, step] {
            QTRY_VERIFY(fm.fmRGBKurve->isVisible());
            step();
        });
    }

    ScriptedDialogs m_dialogs;
    PickerCancel m_picker;
};

void TestMainFmCurves::cancelAfterPresetLeavesPhoto()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    LayerStack &layers = fm.ImageEnView()->layers();
    const QImage before = layers.photo().copy();
    QVERIFY(fm.acGradation->isEnabled());
    QCOMPARE(fm.fmRGBKurve->cbPreset2->count(), 1);

    bool hiddenMeanwhile = false;
    QRgb preview = 0;
    whenShown(fm, [&] {
        hiddenMeanwhile = !overlayVisible(fm);
        QListWidget *list = fm.fmRGBKurve->cbPreset2;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        preview = layers.photo().pixel(0, 0);
        fm.fmRGBKurve->btnCancel->click();
    });
    fm.acGradation->trigger();
    QVERIFY(hiddenMeanwhile);
    QCOMPARE(qRed(preview), 200); // the preset reached the photo while the window was open
    QCOMPARE(layers.photo(), before);
    QCOMPARE(layers.photo().format(), before.format());
    QCOMPARE(layers.UndoCount(), 1); // the entry stays
    QVERIFY(overlayVisible(fm));
    QVERIFY(!fm.acShowLayer->isChecked());
    QCOMPARE(layers.LayersCurrent(), 1);
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestMainFmCurves::okKeepsCurvesWithUndo()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    LayerStack &layers = fm.ImageEnView()->layers();
    const QImage before = layers.photo().copy();
    whenShown(fm, [&] {
        fm.fmRGBKurve->IEColorCurve->setCurves(warmSet());
        fm.fmRGBKurve->btnOk->click();
    });
    fm.acGradation->trigger();
    QCOMPARE(qRed(layers.photo().pixel(3, 3)), 200);
    QCOMPARE(layers.photo().size(), before.size());
    QVERIFY(overlayVisible(fm));
    QCOMPARE(layers.UndoCount(), 1);
    fm.acUndo->trigger();
    QCOMPARE(layers.photo(), before);

    // Escape counts as Cancel.
    whenShown(fm, [&] {
        fm.fmRGBKurve->IEColorCurve->setCurves(warmSet());
        QTest::keyClick(fm.fmRGBKurve, Qt::Key_Escape);
    });
    fm.acGradation->trigger();
    QCOMPARE(layers.photo(), before);
    QVERIFY(overlayVisible(fm));
}

void TestMainFmCurves::hiddenOverlayStaysHidden()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    fm.acShowLayer->trigger(); // the user hides the overlay
    QVERIFY(!overlayVisible(fm));
    whenShown(fm, [&] { fm.fmRGBKurve->btnOk->click(); });
    fm.acGradation->trigger();
    QVERIFY(!overlayVisible(fm));
    QVERIFY(fm.acShowLayer->isChecked());
    whenShown(fm, [&] { fm.fmRGBKurve->btnCancel->click(); });
    fm.acGradation->trigger();
    QVERIFY(!overlayVisible(fm));
}

void TestMainFmCurves::sheetHasNoGradation()
{
    TmainFm fm(m_dialogs);
    QVERIFY(!fm.acGradation->isEnabled()); // nothing open
    openWithOverlay(fm);
    fm.document().setStage(PhotoDocument::Stage::Sheet);
    fm.updateActions();
    QVERIFY(!fm.acGradation->isEnabled());
}

PORTRIKA_TEST_MAIN(TestMainFmCurves)
#include "tst_mainfmcurves.moc"
