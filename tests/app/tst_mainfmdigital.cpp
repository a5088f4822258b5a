// "Digitales Passbild speichern" in the main window: offered for a template
// whose office publishes a digital form, from the placed overlay and from
// the finished sheet alike.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "document/photodocument.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "template/ui/tschablonefm.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {

// Picks template `pick` whenever the picker is shown.
class PickerAnswer : public QObject
{
public:
    int pick = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *picker = qobject_cast<TSchabloneFm *>(watched);
            picker && event->type() == QEvent::Show) {
            QTimer::singleShot(0, picker, [this, picker] {
                picker->setItemIndex(pick);
                picker->done(QDialog::Accepted);
            });
        }
        return false;
    }
};

// A program folder with two 35 x 45 mm templates: "Digital" (its office
// asks for 300 x 300 to 600 x 600 px, JPEG, at most 60 kB) and "Papier".
void installTemplates()
{
    const QString self = testEnv().path(QStringLiteral("program"));
    const QString dir = self + QStringLiteral("/Schablonen");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QByteArray file(4 + 59, '\0');
    auto put = [&file](int offset, qint32 v) { qToLittleEndian(v, file.data() + offset); };
    put(0, 1);            // one element: the frame
    put(4 + 4, 0xFFFFFF); // white
    put(4 + 12, 1);       // pen width
    put(4 + 16, 350);     // X1
    put(4 + 24, 450);     // Y1
    for (const char *name : {"digital.pkx", "papier.pkx"}) {
        QFile f(dir + u'/' + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QFile zones(dir + QStringLiteral("/digital.zones"));
    QVERIFY(zones.open(QIODevice::WriteOnly));
    zones.write("[Digital]\r\nPixel=300 300 600 600\r\nFormat=JPEG\r\nMaxKB=60\r\n");
    QFile list(dir + QStringLiteral("/MaskList.pkx"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("Digital=digital.pkx\r\nPapier=papier.pkx\r\n");
    TData::setSelfDirOverride(self);
}

// A photo with fine detail everywhere, so that the file size limit binds.
QString makePhoto(const QString &name, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    quint32 state = 99;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int n = int(state >> 26);
            img.setPixel(x, y, qRgb(80 + n + x % 50, 60 + n + y % 70, 120 + n));
        }
    const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
    img.save(path, "PNG");
    return path;
}

} // namespace

class TestMainFmDigital : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void savedFromPlacedAndCut();

private:
    ScriptedDialogs m_dialogs;
    PickerAnswer m_picker;
};

void TestMainFmDigital::initTestCase()
{
    qApp->installEventFilter(&m_picker);
    installTemplates();
}

void TestMainFmDigital::cleanupTestCase() { TData::setSelfDirOverride(QString()); }

void TestMainFmDigital::savedFromPlacedAndCut()
{
    TmainFm fm(m_dialogs);
    QAction *save = fm.action(QStringLiteral("acSaveDigital"));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Digitales Passbild speichern"));
    // In the Datei menu, right after "Speichern".
    const QList<QAction *> datei = fm.menuBar()->actions().constFirst()->menu()->actions();
    QCOMPARE(datei.indexOf(save), datei.indexOf(fm.acSave) + 1);
    QVERIFY(!save->isEnabled()); // no photo

    const QString out = testEnv().path(QStringLiteral("digital-out"));
    m_picker.pick = 0;
    fm.OpenPhoto(makePhoto(QStringLiteral("pass.png"), QSize(900, 1200)));
    QVERIFY(save->isEnabled());
    // The overlay over 700 x 900 px of the photo: made smaller to 600 px high.
    fm.document().placeAt(QRectF(50, 60, 699, 899));
    m_dialogs.reset();
    m_dialogs.fileAnswers.enqueue(out + QStringLiteral("/platziert.jpg"));
    save->trigger();
    QCOMPARE(m_dialogs.lastProposal, QStringLiteral("pass_digital"));
    QVERIFY2(m_dialogs.errors.isEmpty(), qPrintable(m_dialogs.errors.join(u'\n')));
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY2(m_dialogs.messages.constFirst().startsWith(
                 QStringLiteral("Das digitale Passbild wurde unter %1 gespeichert (467 x 600 Pixel")
                     .arg(QDir::toNativeSeparators(out + QStringLiteral("/platziert.jpg")))),
             qPrintable(m_dialogs.messages.constFirst()));
    const QImage placed(out + QStringLiteral("/platziert.jpg"));
    QCOMPARE(placed.size(), QSize(467, 600));
    QVERIFY(QFileInfo(out + QStringLiteral("/platziert.jpg")).size() <= 60 * 1024);
    QCOMPARE(fm.document().stage(), PhotoDocument::Stage::Placed); // nothing cut

    // After "Passbilder erstellen" the view holds the sheet; the digital
    // photo is still the single cut.
    fm.acCrop->trigger();
    QCOMPARE(fm.document().stage(), PhotoDocument::Stage::Sheet);
    QVERIFY(save->isEnabled());
    m_dialogs.reset();
    m_dialogs.fileAnswers.enqueue(out + QStringLiteral("/bogen.jpg"));
    save->trigger();
    QVERIFY2(m_dialogs.errors.isEmpty(), qPrintable(m_dialogs.errors.join(u'\n')));
    const QImage cut(out + QStringLiteral("/bogen.jpg"));
    QCOMPARE(cut.size(), QSize(467, 600));
    // The same pixels as from the placed overlay (up to the JPEG's noise).
    qint64 difference = 0;
    for (int y = 0; y < cut.height(); y += 13)
        for (int x = 0; x < cut.width(); x += 11)
            difference += std::abs(qGray(cut.pixel(x, y)) - qGray(placed.pixel(x, y)));
    QVERIFY2(difference < 3 * (cut.height() / 13 + 1) * (cut.width() / 11 + 1),
             qPrintable(QString::number(difference)));

    // Too few pixels: told why, no name asked, nothing written.
    m_picker.pick = 0;
    fm.OpenPhoto(makePhoto(QStringLiteral("klein.png"), QSize(250, 320)));
    fm.document().placeAt(QRectF(0, 0, 199, 256));
    m_dialogs.reset();
    m_dialogs.lastProposal.clear();
    save->trigger();
    QCOMPARE(m_dialogs.lastProposal, QString());
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY2(m_dialogs.errors.constFirst().contains(
                 QStringLiteral("Der Ausschnitt hat nur 200 x 257 Pixel. Für das digitale Passbild "
                                "verlangt die Stelle mindestens 300 x 300 Pixel; das Bild wird "
                                "nicht hochgerechnet.")),
             qPrintable(m_dialogs.errors.constFirst()));

    // A template without a digital form offers none.
    m_picker.pick = 1;
    fm.OpenPhoto(makePhoto(QStringLiteral("papier.png"), QSize(900, 1200)));
    QCOMPARE(fm.document().templateIndex(), 1);
    QVERIFY(!save->isEnabled());
    QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{"bogen.jpg", "platziert.jpg"}));
}

PORTRIKA_TEST_MAIN(TestMainFmDigital)
#include "tst_mainfmdigital.moc"
