// The main window's passport-photo check: the dock, its toggle in "Ansicht",
// and the photo and overlay it is fed with.
#include "app/ui/tmainfm.h"
#include "face/ui/compliancepanel.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"

#include "pickercancel.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTableWidget>

using Compliance::CheckKind;
using Compliance::Verdict;

class TestMainFmCompliance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qApp->installEventFilter(&m_picker); }
    void init() { m_dialogs.reset(); }
    void dockAndToggle();
    void followsPhotoAndOverlay();

private:
    // Top half light grey 220, bottom half dark 40.
    QString makePhoto(const QString &name, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                img.setPixel(x, y, y < size.height() / 2 ? qRgb(220, 220, 220) : qRgb(40, 40, 40));
        const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
        img.save(path, "PNG");
        return path;
    }
    static const Compliance::Check &check(TmainFm &fm, CheckKind kind)
    {
        return fm.compliancePanel()->checks().at(int(kind));
    }

    ScriptedDialogs m_dialogs;
    PickerCancel m_picker;
};

void TestMainFmCompliance::dockAndToggle()
{
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    CompliancePanel *panel = fm.compliancePanel();
    QVERIFY(panel);
    QCOMPARE(fm.dockWidgetArea(panel), Qt::RightDockWidgetArea);
    QVERIFY(panel->isVisible());
    QMenu *view = nullptr;
    for (QAction *m : fm.menuBar()->actions()) {
        if (m->text() == QStringLiteral("Ansicht"))
            view = m->menu();
    }
    QVERIFY(view);
    QAction *toggle = fm.action(QStringLiteral("acShowCompliance"));
    QVERIFY(toggle && view->actions().contains(toggle));
    QCOMPARE(toggle->text(), QStringLiteral("Passbild-Prüfung"));
    toggle->trigger();
    QVERIFY(panel->isHidden());
    toggle->trigger();
    QVERIFY(panel->isVisible());
}

void TestMainFmCompliance::followsPhotoAndOverlay()
{
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    // 2400 x 3000 px: the panel works on a reduced copy of it.
    fm.OpenPhoto(makePhoto(QStringLiteral("p.png"), QSize(2400, 3000)));
    LayerStack &layers = fm.ImageEnView()->layers();
    QCOMPARE(layers.LayersCount(), 1); // the picker was cancelled: no overlay
    QTRY_VERIFY(!fm.compliancePanel()->checks().isEmpty());
    QCOMPARE(check(fm, CheckKind::Brightness).verdict, Verdict::Unknown);

    // An overlay over the light half, as a placed template would be.
    QImage overlay(350, 450, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    layers.LayersAdd(overlay);
    layers.layer(1).geometry = QRectF(100, 100, 700, 900);
    layers.Update();
    QTRY_COMPARE(check(fm, CheckKind::Brightness).verdict, Verdict::Fail); // 220 > 190
    QCOMPARE(check(fm, CheckKind::Brightness).value, 220.0);
    QCOMPARE(check(fm, CheckKind::BackgroundLightness).verdict, Verdict::Pass);
    QCOMPARE(check(fm, CheckKind::HeadHeight).verdict, Verdict::Unknown); // no face yet

    // Dragged onto the dark half.
    layers.layer(1).geometry = QRectF(100, 1800, 700, 900);
    layers.Update();
    QTRY_COMPARE(check(fm, CheckKind::BackgroundLightness).verdict, Verdict::Fail);
    QCOMPARE(check(fm, CheckKind::Brightness).value, 40.0);

    // A correction that lightens the photo reaches the panel's copy.
    QImage lighter = layers.photo();
    lighter.fill(qRgb(170, 170, 170));
    layers.setPhotoImage(lighter);
    QTRY_COMPARE(check(fm, CheckKind::Brightness).value, 170.0);
    QCOMPARE(check(fm, CheckKind::Brightness).verdict, Verdict::Pass);

    // Without the overlay (a finished sheet) every row is unknown.
    layers.LayersRemove(1);
    QTRY_COMPARE(check(fm, CheckKind::Brightness).verdict, Verdict::Unknown);
}

PORTRIKA_TEST_MAIN(TestMainFmCompliance)
#include "tst_mainfmcompliance.moc"
