#include "platform/dialogservice.h"
#include "platform/ui/qtdialogs.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

class TestDialogService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void webAddress_data();
    void webAddress();
    void filter();
    void chosenTypePattern();
    void saveDialogFollowsChosenType();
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

void TestDialogService::saveDialogFollowsChosenType()
{
    // The real dialog: the user picks "PDF" in the type list and types a
    // bare name; the dialog hands back that type and a name ending in .pdf.
    const QString dir = testEnv().path(QStringLiteral("dialog"));
    QtDialogs service(QStringLiteral("Test"));
    bool driven = false;
    QTimer::singleShot(0, this, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        auto *types = dlg->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(types && name);
        const int pdf = types->findText(QStringLiteral("PDF (*.pdf)"));
        QVERIFY(pdf >= 0);
        types->setCurrentIndex(pdf);
        // A click in the list emits both.
        emit types->activated(pdf);
        emit types->textActivated(types->itemText(pdf));
        name->setText(QStringLiteral("bogen"));
        driven = true;
        QMetaObject::invokeMethod(dlg, &QDialog::accept); // as the "Speichern" button does
    });
    const SaveFileChoice choice = service.saveFile(
        QStringLiteral("Passbild speichern"), dir, QStringLiteral("max_ktv"),
        QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|PDF|*.pdf"),
        QStringLiteral("jpg"));
    QVERIFY(driven);
    QCOMPARE(choice.typePattern, QStringLiteral("*.pdf"));
    QCOMPARE(choice.fileName, dir + QStringLiteral("/bogen.pdf"));
}

PORTRIKA_TEST_MAIN(TestDialogService)
#include "tst_dialogservice.moc"
