// The program's logic runs without widgets: this program links only the
// core libraries and Qt's Core and Gui, starts no QApplication, and walks
// the road of a photo through them (read, sheet, save, keywords, profile).
#include "testenv.h"

#include "output/imagewriter.h"
#include "output/iptcrecords.h"
#include "platform/imagereader.h"
#include "platform/portrikaerror.h"
#include "platform/silentdialogs.h"
#include "settings/propertiesstore.h"
#include "settings/settingsvalues.h"
#include "settings/storedsettings.h"
#include "sheet/sheetimageops.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data feeds
// rows to the slot of the same name, so the two must be renamed together. A failed QVERIFY or
// QCOMPARE returns from its slot at once, and later lines rely on that when they dereference an
// optional.
class tst_CoreWithoutWidgets : public QObject
{
    Q_OBJECT

private slots:
    void noWidgetLibraryLoaded();
    void photoToSavedSheet_data();
    void photoToSavedSheet();
    void keywordsIntoSavedJpeg();
    void profileRoundTrip();
};

namespace {

// Left half red, right half blue.
QImage twoColourPhoto(int width, int height)
{
    // Format_RGB32 stores one 32-bit QRgb per pixel, which is what makes the scanLine cast below
    // valid.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // With width 64, columns 0 to 31 are red and 32 to 63 blue. An odd width gives the extra
        // column to blue.
        for (int x = 0; x < width; ++x)
            line[x] = x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
    }
    return image;
}

// JPEG is lossy, so colours are compared per channel: a difference of 23 passes, 24 fails. Alpha
// is ignored.
bool nearly(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 &&
           qAbs(qBlue(a) - qBlue(b)) < 24;
}

} // namespace

void tst_CoreWithoutWidgets::noWidgetLibraryLoaded()
{
    // The class is checked by name, which needs no widget header here.
    QVERIFY(!QCoreApplication::instance()->inherits("QApplication"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // This shows that the map was really read. With empty contents the two negative checks below
    // would pass without proving anything.
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY2(!mapped.contains("libQt6Widgets"), "the core pulled in Qt Widgets");
    QVERIFY(!mapped.contains("libQt6PrintSupport"));
}

void tst_CoreWithoutWidgets::photoToSavedSheet_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("jpg") << "jpg";
    QTest::newRow("tif") << "tif";
    QTest::newRow("bmp") << "bmp";
}

void tst_CoreWithoutWidgets::photoToSavedSheet()
{
    QFETCH(QString, suffix);
    const QString photoPath = testEnv().path(QStringLiteral("road")) + "/foto." + suffix;
    const std::optional<ImageFileFormat> format = formatForSuffix(suffix);
    QVERIFY(format);
    ImageWriteOptions options;
    options.dpiX = options.dpiY = 300;
    writeImageFile(photoPath, twoColourPhoto(64, 48), *format, options);

    const LoadResult loaded = loadImageFile(photoPath);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.size(), QSize(64, 48));
    QCOMPARE(loaded.image.format(), QImage::Format_RGB32);

    // 2 x 3 cells of the right half, 4 px white gap around each.
    const QImage sheet = SheetOps::buildSheet(loaded.image, 32, 0, 32, 48, 4, 2, 3);
    // Each cell takes 32 + 4 by 48 + 4 pixels, so 2 columns and 3 rows give 72 x 156.
    QCOMPARE(sheet.size(), QSize(2 * 36, 3 * 52));
    // The 4 px gap is split, 2 px on each side, so the first cell's centre is (18, 26) and the
    // last one's (54, 130). Both show photo column 48, well away from the red edge where JPEG
    // could blend the colours.
    QVERIFY(nearly(sheet.pixel(2 + 16, 2 + 24), qRgb(0, 0, 255)));
    QVERIFY(nearly(sheet.pixel(36 + 2 + 16, 2 * 52 + 2 + 24), qRgb(0, 0, 255)));
    // White can be compared exactly because the sheet has not been through a file yet.
    QCOMPARE(sheet.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(sheet.pixel(sheet.width() - 1, sheet.height() - 1), qRgb(255, 255, 255));

    const QString sheetPath = testEnv().path(QStringLiteral("road")) + "/bogen." + suffix;
    writeImageFile(sheetPath, sheet, *format, options);
    const LoadResult again = loadImageFile(sheetPath);
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(again.image.size(), sheet.size());
}

void tst_CoreWithoutWidgets::keywordsIntoSavedJpeg()
{
    QString why;
    const std::optional<QByteArray> jpeg = encodeJpeg(twoColourPhoto(16, 16), 90, 300, 300, &why);
    QVERIFY2(jpeg, qPrintable(why));
    const QByteArray iim =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Müller"), QStringLiteral("Pass\r\nVisum"));
    const std::optional<QByteArray> tagged = Iptc::replaceJpegIptc(*jpeg, iim, &why);
    QVERIFY2(tagged, qPrintable(why));

    const QString path = testEnv().path(QStringLiteral("iptc")) + QStringLiteral("/foto.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(*tagged), tagged->size());
    // Closing flushes the buffered bytes, so the loader below sees the whole file.
    file.close();
    const LoadResult loaded = loadImageFile(path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    const QList<Iptc::Record> records = Iptc::parseRecords(loaded.params.iptc);
    // The ü is expected as the single byte FC, not as UTF-8. The hex escape ends at the l, which
    // is no hex digit; a letter from a to f there would be read as part of it.
    QVERIFY(records.contains(Iptc::Record{2, Iptc::kObjectName, QByteArray("M\xFCller")}));
    // The line break between the two keywords comes back as a comma inside one record.
    QVERIFY(records.contains(Iptc::Record{2, Iptc::kKeywords, QByteArray("Pass,Visum")}));
}

void tst_CoreWithoutWidgets::profileRoundTrip()
{
    const QString path = testEnv().path(QStringLiteral("profile")) + QStringLiteral("/p.ini");
    SettingsValues values;
    // Holds a tab, a non-ASCII letter and a backslash followed by n. The last pair must come back
    // as two characters, not as a line feed.
    values.FileNameEd = QStringLiteral("Passbild\tÄ\\n");
    values.ImageCount = 3;
    values.ScaleImageCk = true;
    SilentDialogs dialogs;
    PropertiesStore store(dialogs);
    StoredSettings::bindValues(store, values);
    store.setStorageName(path);
    QVERIFY2(store.StoreTo(), qPrintable(store.errorString()));

    // A second set of values with its own store, so that what is compared below can only have come
    // from the file.
    SettingsValues restored;
    PropertiesStore reader(dialogs);
    StoredSettings::bindValues(reader, restored);
    reader.setStorageName(path);
    // The number restored must equal the number of properties bound for writing, so a property
    // lost on the way fails here even if it is not compared below.
    QCOMPARE(reader.RestoreFrom(), store.properties().size());
    QCOMPARE(restored.FileNameEd, values.FileNameEd);
    QCOMPARE(restored.ImageCount, 3);
    QCOMPARE(restored.ScaleImageCk, true);
    // Both stores share this dialogs object, so the check covers writing and reading.
    QVERIFY(dialogs.shown.isEmpty());
}

PORTRIKA_CORE_TEST_MAIN(tst_CoreWithoutWidgets)
#include "tst_corewithoutwidgets.moc"
