#include "platform/portrikaerror.h"
#include "platform/ui/waitcursor.h"
#include "testenv.h"

#include <QApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

class TestWaitCursor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workRunsWhileTheInterfaceLives();
    void failureReachesTheCaller();
};

// The work runs on another thread, and the interface thread goes on
// handling its events meanwhile, under the wait cursor: the work only gets
// its go from an event the interface thread handles.
void TestWaitCursor::workRunsWhileTheInterfaceLives()
{
    QSemaphore go;
    std::optional<Qt::CursorShape> cursorMeanwhile;
    QTimer::singleShot(0, this, [&] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            cursorMeanwhile = cursor->shape();
        go.release();
    });
    const QThread *interfaceThread = QThread::currentThread();
    const QThread *workThread = interfaceThread;
    // The bound only keeps a broken build from hanging: the go comes at once.
    const QString result = runWithWaitCursor([&] {
        workThread = QThread::currentThread();
        return go.tryAcquire(1, 60000) ? QStringLiteral("gelesen") : QString();
    });
    QCOMPARE(result, QStringLiteral("gelesen"));
    QVERIFY(workThread != interfaceThread);
    QCOMPARE(cursorMeanwhile, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestWaitCursor::failureReachesTheCaller()
{
    try {
        (void)runWithWaitCursor([]() -> int { throw PortrikaError(QStringLiteral("kaputt")); });
        QFAIL("no error arrived");
    } catch (const PortrikaError &e) {
        QCOMPARE(e.message(), QStringLiteral("kaputt"));
    }
    QVERIFY(!QGuiApplication::overrideCursor());
}

PORTRIKA_TEST_MAIN(TestWaitCursor)
#include "tst_waitcursor.moc"
