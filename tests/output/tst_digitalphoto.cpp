// The digital passport photo: the single cut photo made to the digital form
// an office publishes (pixel size, format, colour space, largest file).
#include "output/digitalphoto.h"
#include "output/imagewriter.h"
#include "output/saveservice.h"
#include "platform/portrikaerror.h"
#include "platform/silentdialogs.h"
#include "settings/settingsmodel.h"
#include "template/templaterules.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace {

// A portrait-like picture with fine detail everywhere, so that the JPEG
// file grows clearly with the quality: gradients and a fixed noise.
QImage detailedPhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int((state >> 24) % 48) - 24;
            const auto c = [noise](int v) { return std::clamp(v + noise, 0, 255); };
            line[x] = qRgb(c(60 + 150 * x / size.width()), c(40 + 170 * y / size.height()),
                           c(90 + ((x / 7 + y / 5) % 9) * 12));
        }
    }
    return img;
}

DigitalForm form(int minW, int minH, int maxW, int maxH, const QString &format, int maxKB,
                 const QString &colours)
{
    return DigitalForm{minW, minH, maxW, maxH, format, maxKB, colours};
}

int dpiOf(const QImage &image) { return int(std::lround(image.dotsPerMeterX() * 0.0254)); }

QString folder() { return testEnv().path(QStringLiteral("digital")); }

QString shippedDir() { return binaryDir() + QStringLiteral("/src/Schablonen"); }

} // namespace

Q_DECLARE_METATYPE(DigitalForm)

class TestDigitalPhoto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qualitySearch_data();
    void qualitySearch();
    void fileMeetsTheForm_data();
    void fileMeetsTheForm();
    void tooSmallIsNeverEnlarged_data();
    void tooSmallIsNeverEnlarged();
    void shippedTemplateWithSizeLimit_data();
    void shippedTemplateWithSizeLimit();

private:
    SettingsModel m_settings;
    SilentDialogs m_dialogs;
};

void TestDigitalPhoto::qualitySearch_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("240 kB") << qint64(240 * 1024) << 1 << 100;
    QTest::newRow("500 kB") << qint64(500 * 1024) << 1 << 100;
    QTest::newRow("limit on a size exactly") << qint64(50000 + 57 * 57 * 90) << 1 << 100;
    QTest::newRow("everything fits") << qint64(10 << 20) << 20 << 90;
    QTest::newRow("nothing fits") << qint64(1000) << 20 << 90;
    QTest::newRow("one quality only") << qint64(500 * 1024) << 40 << 40;
}

void TestDigitalPhoto::qualitySearch()
{
    QFETCH(qint64, limit);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    // A file that grows with the quality, faster towards the top.
    const auto size = [](int q) { return qint64(50000) + qint64(q) * q * 90; };
    std::optional<int> expected;
    for (int q = lowest; q <= highest; ++q) // the plain way: try them all
        if (size(q) <= limit)
            expected = q;
    int asked = 0;
    const std::optional<int> found = searchJpegQuality(limit, lowest, highest, [&](int q) {
        ++asked;
        return size(q);
    });
    QCOMPARE(found.value_or(-1), expected.value_or(-1));
    QVERIFY2(asked <= int(std::log2(highest - lowest + 1)) + 1, qPrintable(QString::number(asked)));
}

void TestDigitalPhoto::fileMeetsTheForm_data()
{
    QTest::addColumn<QSize>("cut");
    QTest::addColumn<QSize>("frame"); // tenths of a millimetre
    QTest::addColumn<DigitalForm>("form");
    QTest::addColumn<QSize>("pixels"); // of the file, as published
    QTest::addColumn<int>("dpi");      // pixels across the frame's width
    QTest::addColumn<bool>("grey");
    QTest::addColumn<bool>("limitBinds"); // the user's quality would be too large

    // 1200 px across 50.8 mm: 600 dpi.
    QTest::newRow("240 kB, made smaller to the largest size")
        << QSize(1500, 1500) << QSize(508, 508)
        << form(600, 600, 1200, 1200, QStringLiteral("JPEG"), 240, QStringLiteral("sRGB"))
        << QSize(1200, 1200) << 600 << false << true;
    // Within the range the cut keeps its pixels: 1000 px across 35 mm.
    QTest::newRow("500 kB, size kept")
        << QSize(1000, 1286) << QSize(350, 450)
        << form(600, 600, 0, 0, QStringLiteral("JPEG"), 500, QString()) << QSize(1000, 1286) << 726
        << false << true;
    QTest::newRow("no limit") << QSize(800, 1029) << QSize(350, 450)
                              << form(413, 531, 0, 0, QString(), 0, QStringLiteral("RGB"))
                              << QSize(800, 1029) << 581 << false << false;
    // Exactly 400 x 514 px from 700 x 900: 400 px across 35 mm.
    QTest::newRow("exact size") << QSize(700, 900) << QSize(350, 450)
                                << form(400, 514, 400, 514, QStringLiteral("JPEG"), 2048, QString())
                                << QSize(400, 514) << 290 << false << false;
    // Another aspect: the centred 1496 of 1600 columns (32.725 mm) become
    // 1440 px.
    QTest::newRow("exact size of another aspect, grey")
        << QSize(1600, 2057) << QSize(350, 450)
        << form(1440, 1980, 1440, 1980, QStringLiteral("JPEG"), 0, QStringLiteral("Gray"))
        << QSize(1440, 1980) << 1118 << true << false;
}

void TestDigitalPhoto::fileMeetsTheForm()
{
    QFETCH(QSize, cut);
    QFETCH(QSize, frame);
    QFETCH(DigitalForm, form);
    QFETCH(QSize, pixels);
    QFETCH(int, dpi);
    QFETCH(bool, grey);
    QFETCH(bool, limitBinds);

    SaveService saving(testEnv().dataFolder(), m_settings, m_dialogs);
    const QString name = QStringLiteral("%1.jpg").arg(QTest::currentDataTag()).replace(u' ', u'_');
    QFile::remove(folder() + u'/' + name);
    const DigitalPhoto written = saving.saveDigitalAs(detailedPhoto(cut), frame, ImageParams{},
                                                      form, folder(), name, ExistingFile::Replace);
    const QString path = folder() + u'/' + name;

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    QCOMPARE(back.size(), pixels);
    QCOMPARE(dpiOf(back), dpi);
    const qint64 bytes = QFileInfo(path).size();
    QCOMPARE(bytes, written.bytes); // the estimate is the file
    const int quality = written.options.jpegQuality;
    if (form.maxKilobytes > 0) {
        const qint64 limit = qint64(form.maxKilobytes) * 1024;
        QVERIFY2(bytes <= limit, qPrintable(QString::number(bytes)));
        // The highest quality that fits: one step more is too large, as
        // the writer itself writes it.
        QCOMPARE(quality < m_settings.values().JpegQuality, limitBinds);
        if (limitBinds) {
            ImageWriteOptions more = written.options;
            more.jpegQuality = quality + 1;
            const QString probe = folder() + QStringLiteral("/probe.jpg");
            writeImageFile(probe, written.image, ImageFileFormat::Jpeg, more);
            QVERIFY2(QFileInfo(probe).size() > limit, qPrintable(QString::number(quality)));
            QFile::remove(probe);
        }
    } else {
        QCOMPARE(quality, m_settings.values().JpegQuality);
    }
    if (grey) {
        for (int y = 0; y < back.height(); y += 97)
            for (int x = 0; x < back.width(); x += 89) {
                const QRgb p = back.pixel(x, y);
                QVERIFY(std::abs(qRed(p) - qGreen(p)) <= 1 && std::abs(qGreen(p) - qBlue(p)) <= 1);
            }
    }
}

void TestDigitalPhoto::tooSmallIsNeverEnlarged_data()
{
    QTest::addColumn<QSize>("cut");
    QTest::addColumn<DigitalForm>("form");
    QTest::addColumn<QString>("says");

    QTest::newRow("below the least size")
        << QSize(500, 643)
        << form(600, 600, 1200, 1200, QStringLiteral("JPEG"), 240, QStringLiteral("sRGB"))
        << QStringLiteral("Der Ausschnitt hat nur 500 x 643 Pixel. Für das digitale Passbild "
                          "verlangt die Stelle mindestens 600 x 600 Pixel; das Bild wird nicht "
                          "hochgerechnet.");
    QTest::newRow("below an exact size")
        << QSize(380, 489) << form(400, 514, 400, 514, QStringLiteral("JPEG"), 2048, QString())
        << QStringLiteral("verlangt die Stelle genau 400 x 514 Pixel; das Bild wird nicht "
                          "hochgerechnet.");
    QTest::newRow("least height only")
        << QSize(700, 700) << form(0, 750, 0, 0, QStringLiteral("JPEG"), 0, QString())
        << QStringLiteral("mindestens 750 Pixel Höhe");
    // No size with this aspect lies between least and most.
    QTest::newRow("aspect out of range")
        << QSize(3000, 700) << form(600, 600, 1200, 1200, QString(), 0, QString())
        << QStringLiteral("ohne sein Seitenverhältnis zu ändern");
}

void TestDigitalPhoto::tooSmallIsNeverEnlarged()
{
    QFETCH(QSize, cut);
    QFETCH(DigitalForm, form);
    QFETCH(QString, says);
    SaveService saving(testEnv().dataFolder(), m_settings, m_dialogs);
    const QString refused = testEnv().path(QStringLiteral("refused"));
    const QString name = QStringLiteral("klein.jpg");
    try {
        saving.saveDigitalAs(detailedPhoto(cut), QSize(350, 450), ImageParams{}, form, refused,
                             name, ExistingFile::Replace);
        QFAIL("saved");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        QVERIFY(e.message().startsWith(QStringLiteral("Das digitale Passbild wurde nicht "
                                                      "gespeichert.")));
    }
    // Nothing at all: no file, no temporary left behind.
    QCOMPARE(QDir(refused).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDigitalPhoto::shippedTemplateWithSizeLimit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("cut");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<int>("limitKB");
    // The numbers the offices publish, written out here.
    QTest::newRow("USA visa") << QStringLiteral("USA_Visum_2x2in.pkx") << QSize(1400, 1400)
                              << QSize(508, 508) << QSize(1200, 1200) << 240;
    QTest::newRow("Singapore") << QStringLiteral("Singapur_Pass_35x45.pkx") << QSize(800, 1029)
                               << QSize(350, 450) << QSize(400, 514) << 2048;
}

void TestDigitalPhoto::shippedTemplateWithSizeLimit()
{
    if (!QFileInfo::exists(shippedDir() + QStringLiteral("/MaskList.pkx")))
        QSKIP("the generated templates are not built");
    QFETCH(QString, file);
    QFETCH(QSize, cut);
    QFETCH(QSize, frame);
    QFETCH(QSize, pixels);
    QFETCH(int, limitKB);
    QString problem;
    const std::optional<TemplateRules> rules =
        readTemplateRules(shippedDir() + u'/' + file, &problem);
    QVERIFY2(rules && rules->digital, qPrintable(problem));

    SaveService saving(testEnv().dataFolder(), m_settings, m_dialogs);
    const QString name = file.section(u'.', 0, 0) + QStringLiteral(".jpg");
    saving.saveDigitalAs(detailedPhoto(cut), frame, ImageParams{}, *rules->digital, folder(), name,
                         ExistingFile::Replace);
    const QString path = folder() + u'/' + name;
    QCOMPARE(QImage(path).size(), pixels);
    QVERIFY(QFileInfo(path).size() <= qint64(limitKB) * 1024);
    QVERIFY(QFileInfo(path).size() > 0);
    QFile::remove(path);
}

PORTRIKA_TEST_MAIN(TestDigitalPhoto)
#include "tst_digitalphoto.moc"
