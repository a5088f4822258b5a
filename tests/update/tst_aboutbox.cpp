#include "scripteddialogs.h"
#include "testenv.h"
#include "update/ui/tfmabout.h"
#include "update/updateconfig.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

class tst_AboutBox : public QObject
{
    Q_OBJECT

private slots:
    void looks();
    void buttonsOpenThePages_data();
    void buttonsOpenThePages();
    void closes_data();
    void closes();

private:
    [[nodiscard]] static MakerAddresses addresses()
    {
        MakerAddresses a;
        a.home = QStringLiteral("https://home.example/");
        a.download = QStringLiteral("https://home.example/download");
        a.order = QStringLiteral("https://shop.example/order");
        return a;
    }
};

void tst_AboutBox::looks()
{
    ScriptedDialogs dialogs;
    TfmAbout box(addresses(), dialogs);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("Über Portrika"));
    QCOMPARE(box.size(), QSize(561, 337));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    const QImage shot = box.grab().toImage();
    QCOMPARE(shot.pixelColor(3, 3), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(shot.width() - 4, shot.height() / 2), QColor(Qt::white));

    QCOMPARE(box.cxLabel1->text(), QStringLiteral("home.example"));
    QVERIFY(box.cxLabel1->font().bold());
    QVERIFY(box.cxLabel1->font().underline());
    QCOMPARE(box.cxLabel1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(box.lblProduct->text(), QStringLiteral("Biometrische Portrika Professionell"));
    QVERIFY(box.lblProduct->font().bold());
    QVERIFY(box.Memo->isReadOnly());
    QVERIFY(!box.Memo->toPlainText().isEmpty());
    QCOMPARE(box.btnUpdate->text(), QStringLiteral("Nach Updates suchen"));
    QCOMPARE(box.btnOrderOnline->text(), QStringLiteral("Programm bestellen"));
    QCOMPARE(box.btnOK->text(), QStringLiteral("OK"));
    QVERIFY(box.btnOK->isDefault());
    QVERIFY(dialogs.urls.isEmpty());
}

void tst_AboutBox::buttonsOpenThePages_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("url");
    QTest::newRow("web address") << "cxLabel1" << addresses().home;
    QTest::newRow("Nach Updates suchen") << "btnUpdate" << addresses().download;
    QTest::newRow("Programm bestellen") << "btnOrderOnline" << addresses().order;
}

void tst_AboutBox::buttonsOpenThePages()
{
    QFETCH(QString, control);
    QFETCH(QString, url);
    ScriptedDialogs dialogs;
    TfmAbout box(addresses(), dialogs);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *widget = box.findChild<QWidget *>(control);
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QCOMPARE(dialogs.urls, QStringList{url});
    QVERIFY(box.isVisible()); // the box stays open
    // Other mouse buttons open nothing.
    QTest::mouseClick(widget, Qt::RightButton, {}, widget->rect().center());
    QCOMPARE(dialogs.urls.size(), 1);
}

void tst_AboutBox::closes_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << false << int(QDialog::Accepted);
    QTest::newRow("Esc") << true << int(QDialog::Rejected);
}

void tst_AboutBox::closes()
{
    QFETCH(bool, escape);
    QFETCH(int, result);
    ScriptedDialogs dialogs;
    TfmAbout box(addresses(), dialogs);
    for (int run = 0; run < 2; ++run) { // created once, shown again
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        if (escape)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            QTest::mouseClick(box.btnOK, Qt::LeftButton);
        QTRY_VERIFY(!box.isVisible());
        QCOMPARE(box.result(), result);
    }
    QVERIFY(dialogs.urls.isEmpty());
}

PORTRIKA_TEST_MAIN(tst_AboutBox)
#include "tst_aboutbox.moc"
