#include "platform/dialogservice.h"
#include "testenv.h"

#include <QApplication>

class TestDialogService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void webAddress_data();
    void webAddress();
    void filter();
    void chosenTypePattern();
};

void TestDialogService::webAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("web");
    QTest::newRow("https") << "https://www.example.de" << true;
    QTest::newRow("http with path") << "http://example.de/hilfe?x=1" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.de" << true;
    QTest::newRow("surrounding blanks") << "  https://example.de " << true;
    QTest::newRow("file") << "file:///home/nutzer/start.desktop" << false;
    QTest::newRow("bare path") << "/usr/bin/xterm" << false;
    QTest::newRow("windows path") << "C:\\Windows\\System32\\calc.exe" << false;
    QTest::newRow("other scheme") << "smb://server/freigabe" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("empty") << "" << false;
}

// Only web addresses reach the system's opener: a file or program address
// from an edited settings file would be opened or run.
void TestDialogService::webAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, web);
    QCOMPARE(isWebAddress(url), web);
}

void TestDialogService::filter()
{
    QCOMPARE(qtFilterFromPipes(QStringLiteral("JPEG|*.jpg;*.jpeg|Alle (*.*)|*.*")),
             QStringLiteral("JPEG (*.jpg *.jpeg);;Alle (*.*)"));
}

void TestDialogService::chosenTypePattern()
{
    // The save dialog reports its chosen entry in Qt's form; the save needs
    // the pattern of that entry back.
    const QString pipes =
        QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|JPEG-Grafikdatei "
                       "(*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|PDF|*.pdf|TIFF|*.tif");
    QCOMPARE(pipePatternOfQtFilter(pipes, QStringLiteral("PDF (*.pdf)")), QStringLiteral("*.pdf"));
    QCOMPARE(pipePatternOfQtFilter(pipes, QStringLiteral("JPEG-Grafikdatei (*.jpeg)")),
             QStringLiteral("*.jpeg"));
    QCOMPARE(pipePatternOfQtFilter(pipes, QStringLiteral("TIFF (*.tif)")), QStringLiteral("*.tif"));
    QCOMPARE(pipePatternOfQtFilter(pipes, QStringLiteral("PNG (*.png)")), QString());
    QCOMPARE(pipePatternOfQtFilter(pipes, QString()), QString());
}

PORTRIKA_TEST_MAIN(TestDialogService)
#include "tst_dialogservice.moc"
