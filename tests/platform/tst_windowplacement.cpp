// Placement of the main window from its stored outer frame.
#include "platform/windowplacement.h"
#include "testenv.h"

#include <QApplication>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outerBoundsSurviveRestarts_data();
    void outerBoundsSurviveRestarts();
    void largerThanTheScreen();
    void margins();
};

void TestWindowPlacement::outerBoundsSurviveRestarts_data()
{
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("no window manager") << QMargins() << QSize(900, 700);
    QTest::newRow("title bar and borders") << QMargins(4, 30, 4, 4) << QSize(900, 700);
    QTest::newRow("uneven frame") << QMargins(1, 23, 7, 11) << QSize(772, 675);
}

void TestWindowPlacement::outerBoundsSurviveRestarts()
{
    // A window manager frames the inner area the program asks for; the next
    // close stores the frame again. Over several runs nothing may creep.
    QFETCH(QMargins, frame);
    QFETCH(QSize, stored);
    const QRect desk(0, 0, 1600, 1000);
    QRect outer(QPoint(100, 250), stored);
    for (int run = 0; run < 5; ++run) {
        const QSize inner = WindowPlacement::innerSizeForOuter(outer.size(), frame, desk);
        const QSize framed = inner.grownBy(frame);
        const QRect placed = WindowPlacement::centredOuter(framed, desk);
        const QRect innerRect = placed.marginsRemoved(frame);
        QCOMPARE(innerRect.size(), inner);
        outer = placed; // what frameGeometry() reports at the next close
        QCOMPARE(outer.size(), stored);
        QCOMPARE(outer.topLeft(),
                 QPoint((1600 - stored.width()) / 2, (1000 - stored.height()) / 2));
        QCOMPARE(WindowPlacement::frameMargins(outer, innerRect), frame);
    }
}

void TestWindowPlacement::largerThanTheScreen()
{
    const QRect desk(0, 40, 1280, 984);
    const QMargins frame(4, 30, 4, 4);
    const QSize inner = WindowPlacement::innerSizeForOuter(QSize(50000, 700), frame, desk);
    QCOMPARE(inner.grownBy(frame), QSize(1280, 700));
    QCOMPARE(WindowPlacement::centredOuter(QSize(1280, 2000), desk).topLeft(), QPoint(0, 40));
    // Absurd margins never give an empty window.
    QCOMPARE(WindowPlacement::innerSizeForOuter(QSize(10, 10), QMargins(20, 20, 20, 20), desk),
             QSize(1, 1));
}

void TestWindowPlacement::margins()
{
    QCOMPARE(WindowPlacement::frameMargins(QRect(10, 20, 100, 80), QRect(14, 50, 92, 46)),
             QMargins(4, 30, 4, 4));
}

PORTRIKA_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
