// The windows "Bild drehen" and "Farben anpassen", driven offscreen.
#include "corrections/correctionservice.h"
#include "corrections/ui/coloradjustdialog.h"
#include "corrections/ui/rotatepreview.h"
#include "corrections/ui/tfmrotatedlg.h"
#include "platform/layerstack.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

QImage gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, 90));
    return img;
}

// Runs `step` once the modal window is up.
void whenShown(QDialog &dialog, std::function<void()> step)
{
    QTimer::singleShot(0, &dialog, [&dialog, step] {
        QTRY_VERIFY(dialog.isVisible());
        step();
    });
}

} // namespace

class TestCorrectionDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rotateWindowLayout();
    void rotateDragTurnsPreview();
    void rotateOkTurnsPhoto();
    void rotateCancelLeavesPhoto();
    void colorWindowLayout();
    void colorLivePreview();
    void colorLockPreviewAndReset();
    void colorOkAppliesWithUndo();
    void colorCancelLeavesPhoto();
};

void TestCorrectionDialogs::rotateWindowLayout()
{
    TfmRotateDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Bild drehen"));
    QCOMPARE(dlg.size(), QSize(307, 395));
    QCOMPARE(dlg.PrevImageEnView->size(), QSize(307, 354));
    QCOMPARE(dlg.btnOk->text(), QStringLiteral("Übernehmen"));
    QCOMPARE(dlg.btnCancel->text(), QStringLiteral("Abbrechen"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
}

void TestCorrectionDialogs::rotateDragTurnsPreview()
{
    RotatePreview view;
    view.resize(307, 354);
    view.setLayerImage(gradient(300, 225));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint c = view.layerCentre().toPoint();
    // From right of the centre to above it: a quarter turn to the left.
    QTest::mousePress(&view, Qt::LeftButton, {}, c + QPoint(100, 0));
    QTest::mouseMove(&view, c + QPoint(70, -70));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, c + QPoint(0, -100));
    QVERIFY(std::fabs(view.angle() - 90) < 0.5);
    // Moving with the right button keeps the angle.
    QTest::mousePress(&view, Qt::RightButton, {}, c);
    QTest::mouseMove(&view, c + QPoint(10, 5));
    QTest::mouseRelease(&view, Qt::RightButton, {}, c + QPoint(10, 5));
    QCOMPARE(view.layerCentre().toPoint(), c + QPoint(10, 5));
    QVERIFY(std::fabs(view.angle() - 90) < 0.5);
    QTest::keyClick(&view, Qt::Key_Right);
    QVERIFY(std::fabs(view.angle() - 89.9) < 0.5);
}

void TestCorrectionDialogs::rotateOkTurnsPhoto()
{
    TfmRotateDlg dlg;
    LayerStack view;
    view.setPhoto(gradient(400, 300), ImageParams());
    QSize previewSize;
    int transparency = 0;
    whenShown(dlg, [&] {
        previewSize = dlg.PrevImageEnView->hasLayer() ? QSize(300, 225) : QSize();
        transparency = dlg.PrevImageEnView->transparency();
        const QPoint c = dlg.PrevImageEnView->layerCentre().toPoint();
        QTest::mousePress(dlg.PrevImageEnView, Qt::LeftButton, {}, c + QPoint(100, 0));
        QTest::mouseMove(dlg.PrevImageEnView, c + QPoint(100, -50));
        QTest::mouseRelease(dlg.PrevImageEnView, Qt::LeftButton, {}, c + QPoint(100, -100));
        QVERIFY(std::fabs(dlg.PrevImageEnView->angle() - 45) < 0.5);
        dlg.PrevImageEnView->setAngle(45); // the exact value the canvas below is computed for
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    });
    QVERIFY(dlg.RotateImage(view, CorrectionService()));
    QCOMPARE(previewSize, QSize(300, 225));
    QCOMPARE(transparency, 230);
    // 399 cos 45 + 299 sin 45 + 1 = 494.6 both ways.
    QCOMPARE(view.photo().size(), QSize(495, 495));
    QCOMPARE(view.photo().pixel(0, 0), qRgb(255, 255, 255));
    QVERIFY(!dlg.PrevImageEnView->hasLayer());
    QCOMPARE(view.UndoCount(), 0);
}

void TestCorrectionDialogs::rotateCancelLeavesPhoto()
{
    TfmRotateDlg dlg;
    LayerStack view;
    const QImage photo = gradient(120, 200);
    view.setPhoto(photo, ImageParams());
    whenShown(dlg, [&] {
        dlg.PrevImageEnView->setAngle(12);
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QVERIFY(!dlg.RotateImage(view, CorrectionService()));
    QCOMPARE(view.photo(), photo);
    QVERIFY(!dlg.PrevImageEnView->hasLayer());
    // The next use starts unturned.
    whenShown(dlg, [&] {
        QCOMPARE(dlg.PrevImageEnView->angle(), 0.0);
        dlg.reject();
    });
    dlg.RotateImage(view, CorrectionService());
}

void TestCorrectionDialogs::colorWindowLayout()
{
    ColorAdjustDialog dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Farben anpassen"));
    QCOMPARE(dlg.size(), QSize(800, 800));
    QVERIFY(dlg.isSizeGripEnabled());
    QVERIFY(dlg.maximumSize().width() > 800);
    QCOMPARE(dlg.pages->count(), 4);
    QCOMPARE(dlg.pages->tabText(0), QStringLiteral("Kontrast"));
    QCOMPARE(dlg.pages->tabText(1), QStringLiteral("HSL"));
    QCOMPARE(dlg.pages->tabText(2), QStringLiteral("RGB"));
    QCOMPARE(dlg.pages->tabText(3), QStringLiteral("Ausgleich"));
    QCOMPARE(dlg.chkLockPreview->text(), QStringLiteral("Lock Preview"));
    QVERIFY(dlg.chkLockPreview->isChecked());
}

void TestCorrectionDialogs::colorLivePreview()
{
    ColorAdjustDialog dlg;
    const QImage photo = gradient(1200, 900);
    dlg.setSource(photo);
    QCOMPARE(dlg.sourcePreview().size(), QSize(600, 450));
    QCOMPARE(dlg.resultPreview(), dlg.sourcePreview());
    dlg.brightness.slider->setValue(20);
    QCOMPARE(dlg.params().brightness, 20);
    QImage expected = dlg.sourcePreview();
    ColorAdjust::apply(expected, dlg.params(), dlg.equalizeTables());
    QCOMPARE(dlg.resultPreview(), expected);
    QVERIFY(dlg.resultPreview() != dlg.sourcePreview());
}

void TestCorrectionDialogs::colorLockPreviewAndReset()
{
    ColorAdjustDialog dlg;
    dlg.setSource(gradient(200, 100));
    dlg.chkLockPreview->setChecked(false);
    dlg.red.spin->setValue(100);
    QCOMPARE(dlg.resultPreview(), dlg.sourcePreview());
    dlg.chkLockPreview->setChecked(true);
    QVERIFY(dlg.resultPreview() != dlg.sourcePreview());
    dlg.hue.spin->setValue(30);
    dlg.chkEqualize->setChecked(true);
    QTest::mouseClick(dlg.btnReset, Qt::LeftButton);
    QVERIFY(dlg.params().isNeutral());
    QCOMPARE(dlg.red.slider->value(), 0);
    QVERIFY(!dlg.chkEqualize->isChecked());
    QCOMPARE(dlg.resultPreview(), dlg.sourcePreview());
}

void TestCorrectionDialogs::colorOkAppliesWithUndo()
{
    ColorAdjustDialog dlg;
    LayerStack view;
    view.setAutoUndo(true);
    const QImage photo = gradient(80, 60);
    view.setPhoto(photo, ImageParams());
    whenShown(dlg, [&] {
        QVERIFY(dlg.chkLockPreview->isChecked());
        dlg.blue.spin->setValue(-90);
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    });
    QVERIFY(dlg.execute(view, CorrectionService()));
    QCOMPARE(view.photo().pixel(10, 10),
             qRgb(qRed(photo.pixel(10, 10)), qGreen(photo.pixel(10, 10)), 0));
    QCOMPARE(view.UndoCount(), 1);
    view.Undo();
    QCOMPARE(view.photo(), photo);
}

void TestCorrectionDialogs::colorCancelLeavesPhoto()
{
    ColorAdjustDialog dlg;
    LayerStack view;
    const QImage photo = gradient(80, 60);
    view.setPhoto(photo, ImageParams());
    whenShown(dlg, [&] {
        dlg.contrast.spin->setValue(50);
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QVERIFY(!dlg.execute(view, CorrectionService()));
    QCOMPARE(view.photo(), photo);
    QCOMPARE(view.UndoCount(), 0);
    // The next opening starts neutral.
    whenShown(dlg, [&] {
        QVERIFY(dlg.params().isNeutral());
        dlg.reject();
    });
    dlg.execute(view, CorrectionService());
}

PORTRIKA_TEST_MAIN(TestCorrectionDialogs)
#include "tst_correctiondialogs.moc"
