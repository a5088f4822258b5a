// The main window's photo corrections: quarter turns, the rotation window,
// the pipette with the overlay toggle, black-and-white, the colour window
// and the white balance on opening.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "corrections/ui/coloradjustdialog.h"
#include "corrections/ui/rotatepreview.h"
#include "corrections/ui/tfmrotatedlg.h"
#include "document/photodocument.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "template/ui/tschablonefm.h"

#include "pickercancel.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>

class TestMainFmCorrections : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qApp->installEventFilter(&m_picker); }
    void init() { m_dialogs.reset(); }
    void autoWhiteBalanceOnOpening();
    void quarterTurns();
    void pipettePick();
    void pipetteAndOverlayToggleStayInStep();
    void pipetteEndsWithNewPhotoAndSheet();
    void blackWhite();
    void rotateWindow();
    void colorWindow();

private:
    // Left half grey 204 (white candidates), right half (100, 50, 25).
    QString makePhoto(const QString &name, QSize size = QSize(40, 30))
    {
        QImage img(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                img.setPixel(x, y, x < size.width() / 2 ? qRgb(204, 204, 204) : qRgb(100, 50, 25));
        img.setPixel(size.width() - 1, 0, qRgb(1, 2, 3));
        const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
        img.save(path, "PNG");
        return path;
    }
    // Opens a photo and lays an overlay over it, as a chosen template would.
    void openWithOverlay(TmainFm &fm, QSize size = QSize(40, 30))
    {
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        fm.OpenPhoto(makePhoto(QStringLiteral("p.png"), size));
        QImage overlay(10, 10, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        fm.ImageEnView()->layers().LayersAdd(overlay);
        fm.updateActions();
    }
    bool overlayVisible(TmainFm &fm) { return fm.ImageEnView()->layers().layer(1).Visible; }
    QPoint screenOf(TmainFm &fm, QPoint bitmap)
    {
        return fm.ImageEnView()->bitmapToScreen(QPointF(bitmap) + QPointF(0.5, 0.5)).toPoint();
    }

    ScriptedDialogs m_dialogs;
    PickerCancel m_picker;
};

void TestMainFmCorrections::autoWhiteBalanceOnOpening()
{
    TmainFm fm(m_dialogs);
    fm.data()->settings().update([](SettingsValues &v) { v.AutoWhiteBalance = true; });
    fm.OpenPhoto(makePhoto(QStringLiteral("wb.png")));
    LayerStack &layers = fm.ImageEnView()->layers();
    // Factor 255 / 204 = 1.25 on every channel.
    QCOMPARE(layers.photo().pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(125, 62, 31));
    QVERIFY(m_dialogs.all().isEmpty());
    QCOMPARE(layers.UndoCount(), 1);
    fm.acUndo->trigger();
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(100, 50, 25));

    fm.data()->settings().update([](SettingsValues &v) { v.AutoWhiteBalance = false; });
    fm.OpenPhoto(makePhoto(QStringLiteral("wb2.png")));
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(100, 50, 25));
    QCOMPARE(layers.UndoCount(), 0);
}

void TestMainFmCorrections::quarterTurns()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    LayerStack &layers = fm.ImageEnView()->layers();
    const QImage before = layers.photo();
    QVERIFY(fm.acRotateLeft->isEnabled());
    fm.acRotateLeft->trigger();
    QCOMPARE(layers.photo().size(), QSize(30, 40));
    QCOMPARE(layers.photo().pixel(0, 0), qRgb(1, 2, 3)); // the former top-right pixel
    QCOMPARE(layers.LayersCurrent(), 1);
    QCOMPARE(layers.layer(1).bitmap.size(), QSize(10, 10));
    QCOMPARE(layers.UndoCount(), 1);
    fm.acRotateRight->trigger();
    QCOMPARE(layers.photo(), before);
    QCOMPARE(layers.UndoCount(), 2);
    QVERIFY(m_dialogs.all().isEmpty());

    // The finished sheet turns as well, and stays the current layer.
    fm.document().setStage(PhotoDocument::Stage::Sheet);
    layers.LayersRemove(1);
    fm.acRotateRight->trigger();
    QCOMPARE(layers.photo().size(), QSize(30, 40));
    QCOMPARE(layers.LayersCurrent(), 0);
}

void TestMainFmCorrections::pipettePick()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    PhotoView *view = fm.ImageEnView();
    LayerStack &layers = view->layers();
    const QImage before = layers.photo();
    QVERIFY(fm.acSetWhitePoint->isEnabled());
    fm.acSetWhitePoint->trigger();
    QVERIFY(fm.acSetWhitePoint->isChecked());
    QVERIFY(!overlayVisible(fm));
    QCOMPARE(layers.LayersCurrent(), 0);

    // The right button does nothing; a press beside the photo is no pick.
    QTest::mouseClick(view, Qt::RightButton, {}, screenOf(fm, QPoint(30, 5)));
    QVERIFY(fm.acSetWhitePoint->isChecked());
    const QPoint outside = screenOf(fm, QPoint(-3, 5));
    if (outside.x() >= 0) {
        QTest::mouseClick(view, Qt::LeftButton, {}, outside);
        QVERIFY(fm.acSetWhitePoint->isChecked());
    }
    QCOMPARE(layers.photo(), before);
    QCOMPARE(layers.UndoCount(), 0);

    // Picking (100, 50, 25) with the maxima 204: factors 2.04, 4.08, 8.16.
    QTest::mouseClick(view, Qt::LeftButton, {}, screenOf(fm, QPoint(30, 5)));
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(204, 204, 204));
    QCOMPARE(layers.UndoCount(), 1);
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    QVERIFY(overlayVisible(fm));
    QVERIFY(!fm.acShowLayer->isChecked());
    QCOMPARE(view->cursor().shape(), Qt::CrossCursor);
    QVERIFY(fm.acUndo->isEnabled());
    fm.acUndo->trigger();
    QCOMPARE(layers.photo(), before);
}

void TestMainFmCorrections::pipetteAndOverlayToggleStayInStep()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    PhotoView *view = fm.ImageEnView();
    const auto inStep = [&] { return overlayVisible(fm) == !fm.acShowLayer->isChecked(); };

    // Enter and leave without a pick.
    fm.acSetWhitePoint->trigger();
    fm.acSetWhitePoint->trigger();
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    QVERIFY(overlayVisible(fm));
    QVERIFY(inStep());
    QCOMPARE(view->Zoom(), 100.0);

    // Hide the overlay with Ctrl+L while the pipette is on: the mode ends,
    // the overlay stays hidden, and the next Ctrl+L shows it.
    fm.acSetWhitePoint->trigger();
    fm.acShowLayer->trigger();
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    QVERIFY(fm.acShowLayer->isChecked());
    QVERIFY(!overlayVisible(fm));
    QCOMPARE(view->cursor().shape(), Qt::CrossCursor);
    fm.acShowLayer->trigger();
    QVERIFY(overlayVisible(fm));
    QVERIFY(inStep());

    // An overlay hidden before the pipette is shown again after the pick.
    fm.acShowLayer->trigger();
    QVERIFY(!overlayVisible(fm));
    fm.acSetWhitePoint->trigger();
    QVERIFY(!fm.acShowLayer->isChecked());
    QTest::mouseClick(view, Qt::LeftButton, {}, screenOf(fm, QPoint(2, 2)));
    QVERIFY(overlayVisible(fm));
    QVERIFY(inStep());
    fm.acShowLayer->trigger();
    QVERIFY(!overlayVisible(fm));
    QVERIFY(inStep());
}

void TestMainFmCorrections::pipetteEndsWithNewPhotoAndSheet()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    fm.acSetWhitePoint->trigger();
    QVERIFY(fm.acSetWhitePoint->isChecked());
    fm.OpenPhoto(makePhoto(QStringLiteral("next.png")));
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    QCOMPARE(fm.ImageEnView()->cursor().shape(), Qt::CrossCursor);

    fm.acSetWhitePoint->trigger();
    fm.document().setStage(PhotoDocument::Stage::Sheet); // as after "Passbilder erstellen"
    fm.updateActions();
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    const QImage sheet = fm.ImageEnView()->layers().photo();
    QTest::mouseClick(fm.ImageEnView(), Qt::LeftButton, {}, screenOf(fm, QPoint(30, 5)));
    QCOMPARE(fm.ImageEnView()->layers().photo(), sheet);
}

void TestMainFmCorrections::blackWhite()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    LayerStack &layers = fm.ImageEnView()->layers();
    fm.acSchwarzweiss->trigger();
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(58, 58, 58));
    QCOMPARE(layers.photo().format(), QImage::Format_RGB32);
    QCOMPARE(layers.UndoCount(), 2);
    QCOMPARE(layers.LayersCurrent(), 1);
    QVERIFY(overlayVisible(fm));
    QCOMPARE(fm.ImageEnView()->cursor().shape(), Qt::CrossCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMainFmCorrections::rotateWindow()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm, QSize(400, 300));
    LayerStack &layers = fm.ImageEnView()->layers();
    QVERIFY(fm.acRotateDlg->isEnabled());
    QTimer::singleShot(0, fm.fmRotateDlg, [&fm] {
        QTRY_VERIFY(fm.fmRotateDlg->isVisible());
        fm.fmRotateDlg->PrevImageEnView->setAngle(10);
        fm.fmRotateDlg->btnOk->click();
    });
    fm.acRotateDlg->trigger();
    QCOMPARE(layers.photo().size(), QSize(446, 365));
    QCOMPARE(layers.photo().pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(layers.UndoCount(), 1);
    QCOMPARE(layers.LayersCurrent(), 1);

    QTimer::singleShot(0, fm.fmRotateDlg, [&fm] {
        QTRY_VERIFY(fm.fmRotateDlg->isVisible());
        fm.fmRotateDlg->PrevImageEnView->setAngle(-20);
        fm.fmRotateDlg->btnCancel->click();
    });
    fm.acRotateDlg->trigger();
    QCOMPARE(layers.photo().size(), QSize(446, 365));
    QCOMPARE(layers.UndoCount(), 2); // the step of a cancelled window stays
}

void TestMainFmCorrections::colorWindow()
{
    TmainFm fm(m_dialogs);
    openWithOverlay(fm);
    LayerStack &layers = fm.ImageEnView()->layers();
    bool hiddenMeanwhile = false;
    QTimer::singleShot(0, fm.ColorDlg, [&] {
        QTRY_VERIFY(fm.ColorDlg->isVisible());
        hiddenMeanwhile = !overlayVisible(fm);
        fm.ColorDlg->red.spin->setValue(-100);
        fm.ColorDlg->btnOk->click();
    });
    fm.acColorConfig->trigger();
    QVERIFY(hiddenMeanwhile);
    QVERIFY(overlayVisible(fm));
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(0, 50, 25));
    QCOMPARE(layers.UndoCount(), 1);

    QTimer::singleShot(0, fm.ColorDlg, [&] {
        QTRY_VERIFY(fm.ColorDlg->isVisible());
        fm.ColorDlg->green.spin->setValue(100);
        fm.ColorDlg->btnCancel->click();
    });
    fm.acColorConfig->trigger();
    QVERIFY(overlayVisible(fm));
    QCOMPARE(layers.photo().pixel(30, 5), qRgb(0, 50, 25));
    QCOMPARE(layers.UndoCount(), 1);
}

PORTRIKA_TEST_MAIN(TestMainFmCorrections)
#include "tst_mainfmcorrections.moc"
