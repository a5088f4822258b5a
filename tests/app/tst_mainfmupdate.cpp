#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "update/ui/tfmabout.h"
#include "update/updateservice.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

// The main window's part of the update check and the about box.
class TestMainFmUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_dialogs.reset(); }
    void cleanup() { QFile::remove(pkxIni()); }
    void aboutBoxFromAction();
    void updateCheckAboutOneSecondAfterStart();
    void noConnectionWaitsForAnOpenDialog();

private:
    // "pkx.ini" naming an update server that is not there: a loopback port
    // nobody listens on.
    [[nodiscard]] static bool writeUnreachableServer();
    [[nodiscard]] static QString pkxIni()
    {
        return testEnv().dataFolder() + QStringLiteral("/pkx.ini");
    }
    ScriptedDialogs m_dialogs;
};

void TestMainFmUpdate::aboutBoxFromAction()
{
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    auto *about = fm.findChild<TfmAbout *>();
    QVERIFY(about);
    QVERIFY(!about->isVisible());
    bool wasModal = false;
    QPoint offset;
    QTimer::singleShot(0, about, [&] {
        wasModal = about->isVisible() && QApplication::activeModalWidget() == about;
        offset = about->geometry().center() - fm.geometry().center();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    QAction *acAbout = fm.action(QStringLiteral("acAbout"));
    QVERIFY(acAbout && acAbout->isEnabled());
    acAbout->trigger();
    QVERIFY(wasModal);
    QVERIFY2(offset.manhattanLength() <= 2, "centred on the main window");
    QVERIFY(!about->isVisible());
    QVERIFY(m_dialogs.all().isEmpty()); // no "not available" message any more
    // The same box is shown again.
    QTimer::singleShot(0, about, [about] { about->accept(); });
    acAbout->trigger();
    QCOMPARE(fm.findChildren<TfmAbout *>().size(), 1);
}

bool TestMainFmUpdate::writeUnreachableServer()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
    }
    QDir().mkpath(testEnv().dataFolder());
    QFile ini(pkxIni());
    return ini.open(QIODevice::WriteOnly) &&
           ini.write("[Update]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\n") > 0;
}

void TestMainFmUpdate::updateCheckAboutOneSecondAfterStart()
{
    QVERIFY(writeUnreachableServer());
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    // Off at creation; the program entry switches it on at the end of start-up.
    QTimer *timer = fm.Timer1();
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isSingleShot());

    timer->start();
    QCoreApplication::processEvents();
    QVERIFY(m_dialogs.messages.isEmpty()); // nothing before the timer fires
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{UpdateService::kNoConnection}, 20000);
    QVERIFY(!timer->isActive());

    // The program goes on: the window is there and its commands work.
    QVERIFY(fm.isVisible());
    m_dialogs.reset();
    auto *about = fm.findChild<TfmAbout *>();
    QTimer::singleShot(0, about, [about] { about->accept(); });
    fm.action(QStringLiteral("acAbout"))->trigger();
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestMainFmUpdate::noConnectionWaitsForAnOpenDialog()
{
    // The check fails while a modal dialog is open (the about box here; the
    // open dialog and the template picker alike): the message comes only
    // when it is closed, not over it, where it would take the typed keys.
    QVERIFY(writeUnreachableServer());
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    auto *about = fm.findChild<TfmAbout *>();
    QVERIFY(about);
    bool checkEnded = false;
    QStringList toldWhileOpen{QStringLiteral("not looked")};
    QTimer::singleShot(0, about, [&] {
        checkEnded = QTest::qWaitFor(
            [&] { return !fm.Timer1()->isActive() && !fm.data()->updates().isChecking(); }, 20000);
        QTest::qWait(1000); // several times the time the program lets pass
        toldWhileOpen = m_dialogs.all();
        about->accept();
    });
    fm.Timer1()->start();
    fm.action(QStringLiteral("acAbout"))->trigger(); // modal until accepted
    QVERIFY(checkEnded);
    QCOMPARE(toldWhileOpen, QStringList());
    // Back in the main window (the window system does this when a dialog
    // closes; the offscreen platform does not).
    fm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    QTRY_COMPARE(m_dialogs.messages, QStringList{UpdateService::kNoConnection});
}

PORTRIKA_TEST_MAIN(TestMainFmUpdate)
#include "tst_mainfmupdate.moc"
