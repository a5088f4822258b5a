// The template picker.
#include "app/tdata.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "template/ui/tschablonefm.h"
#include "testenv.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

class TestSchabloneFm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layout();
    void standardTemplateConfirmsItself();
    void autoTurnRight();
    void noCloseWithoutSelection();
    void doubleClickConfirms();
    void escapeWithSelectionMeansNoTemplate();
    void emptyListGoesOnWithoutTemplate();
    void rotateTags();

private:
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TData> m_data;
    std::unique_ptr<TSchabloneFm> m_fm;
    QList<int> m_angles;
};

void TestSchabloneFm::init()
{
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_data = std::make_unique<TData>(*m_dialogs);
    m_fm = std::make_unique<TSchabloneFm>();
    m_fm->StartOptions = [this] {
        const SettingsValues &s = m_data->settings().values();
        return PickerStart{s.SchabloneBoxIndex, s.ImgRotateLeft, s.ImgRotateRight};
    };
    m_fm->setTemplateNames(
        {QStringLiteral("Pass"), QStringLiteral("Visum"), QStringLiteral("USA")});
    m_angles.clear();
    m_fm->OnRotateImage = [this](QObject *sender, int angle) {
        QCOMPARE(sender, m_fm.get());
        m_angles << angle;
    };
}

void TestSchabloneFm::cleanup()
{
    m_fm.reset();
    m_data.reset();
    m_dialogs.reset();
}

void TestSchabloneFm::layout()
{
    m_fm->show();
    QCOMPARE(m_fm->size(), QSize(272, 263));
    QVERIFY(m_fm->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_fm->windowTitle(), QStringLiteral("Schablonen"));
    QCOMPARE(m_fm->lbSchablonen->visualItemRect(m_fm->lbSchablonen->item(1)).height(), 17);
    QCOMPARE(m_fm->btnRotateLeft->size(), QSize(41, 25));
    QCOMPARE(m_fm->btnRotateLeft->toolTip(), QStringLiteral("Nach Links drehen"));
    QCOMPARE(m_fm->btnRotateRight->toolTip(), QStringLiteral("Nach rechts drehen"));
    QCOMPARE(m_fm->btnRotateRight->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_fm->btnOk->text(), QStringLiteral("Ok"));
    QCOMPARE(m_fm->btnOk->size(), QSize(75, 25));
    QCOMPARE(m_fm->btnOk->toolTip(), QStringLiteral("Schablone übernehmen"));
    QCOMPARE(m_fm->Timer->interval(), 500);
    // The buttons sit left and right below the list.
    QVERIFY(m_fm->btnRotateLeft->x() < m_fm->btnRotateRight->x());
    QVERIFY(m_fm->btnOk->x() > m_fm->btnRotateRight->x());
    QVERIFY(m_fm->btnOk->y() > m_fm->lbSchablonen->geometry().bottom());
    m_fm->hide();
}

void TestSchabloneFm::standardTemplateConfirmsItself()
{
    m_data->settings().update([&](SettingsValues &v) { v.SchabloneBoxIndex = 1; });
    m_data->settings().update([&](SettingsValues &v) { v.ImgRotateLeft = true; });
    QCOMPARE(m_fm->exec(), 1);
    QCOMPARE(m_fm->ItemIndex(), 1);
    QCOMPARE(m_angles, QList<int>{90}); // turned before confirming
    QVERIFY(!m_fm->Timer->isActive());
}

void TestSchabloneFm::autoTurnRight()
{
    m_data->settings().update([&](SettingsValues &v) { v.ImgRotateRight = true; });
    m_data->settings().update([&](SettingsValues &v) { v.SchabloneBoxIndex = 2; });
    QCOMPARE(m_fm->exec(), 1);
    QCOMPARE(m_angles, QList<int>{-90});
    QCOMPARE(m_fm->ItemIndex(), 2);
}

void TestSchabloneFm::noCloseWithoutSelection()
{
    m_data->settings().update([&](SettingsValues &v) { v.SchabloneBoxIndex = -1; });
    m_fm->show();
    QCOMPARE(m_fm->ItemIndex(), -1);
    QVERIFY(!m_fm->Timer->isActive());
    QVERIFY(!m_fm->FormCloseQuery());
    m_fm->btnOk->click();
    QTest::keyClick(m_fm.get(), Qt::Key_Escape);
    m_fm->close();
    QVERIFY(m_fm->isVisible());
    m_fm->setItemIndex(0);
    m_fm->btnOk->click();
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), 1);
}

void TestSchabloneFm::doubleClickConfirms()
{
    m_fm->show();
    QListWidget *list = m_fm->lbSchablonen;
    const QRect r = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), 1);
    QCOMPARE(m_fm->ItemIndex(), 2);
}

void TestSchabloneFm::escapeWithSelectionMeansNoTemplate()
{
    m_fm->show();
    m_fm->setItemIndex(1);
    QTest::keyClick(m_fm.get(), Qt::Key_Escape);
    QVERIFY(!m_fm->isVisible());
    QCOMPARE(m_fm->result(), 2);
}

void TestSchabloneFm::emptyListGoesOnWithoutTemplate()
{
    m_fm->setTemplateNames({});
    m_data->settings().update(
        [&](SettingsValues &v) { v.SchabloneBoxIndex = 3; }); // stale: no such template any more
    QTimer::singleShot(0, m_fm.get(), [this] {
        QCOMPARE(m_fm->ItemIndex(), -1);
        QVERIFY(m_fm->btnOk->toolTip().contains(QStringLiteral("ohne Schablone")));
        m_fm->btnOk->click();
    });
    QCOMPARE(m_fm->exec(), 2);
}

void TestSchabloneFm::rotateTags()
{
    m_fm->btnRotateLeft->click();
    m_fm->btnRotateRight->click();
    QObject other;
    other.setProperty("tag", 3);
    m_fm->RotateClick(&other);
    QCOMPARE(m_angles, (QList<int>{90, -90}));
    m_fm->OnRotateImage = nullptr;
    m_fm->btnRotateLeft->click(); // unassigned: nothing happens
}

PORTRIKA_TEST_MAIN(TestSchabloneFm)
#include "tst_schablonefm.moc"
