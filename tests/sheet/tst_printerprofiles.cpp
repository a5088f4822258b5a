// Printer profile files, the profile index and the print command, against a
// scripted printer.
#include "fakeprintdevice.h"
#include "filesizelimit.h"
#include "platform/dialogservice.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "sheet/printerprofiles.h"
#include "sheet/printersettings.h"
#include "sheet/tprintersetup.h"
#include "testenv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>

namespace {

// This is the one set-up most tests save, and they compare what comes back with a fresh call. Each
// call must therefore return equal values.
PrinterSettings officeLaser()
{
    PrinterSettings s;
    s.printerName = QStringLiteral("Buero_Laser");
    s.makeAndModel = QStringLiteral("Generic PostScript");
    s.pageSizeId = 9; // QPageSize::A5
    // 148 x 210 mm is A5 upright and has to agree with pageSizeId above. The turn to landscape is
    // carried by orientation alone.
    s.paperSizeMm = QSizeF(148, 210);
    s.paperSource = 2;
    s.orientation = 1;
    s.resolution = 600;
    s.colorMode = 0;
    s.duplex = 1;
    s.copies = 2;
    s.collate = false;
    s.pageOrder = 1;
    // The four margins differ, so a swapped edge shows up. 6.25 mm is not a whole number of
    // tenths, which lets the paper margin test see it rounded up to 63.
    s.marginsMm = QMarginsF(3.5, 4, 5, 6.25);
    return s;
}

// Like the system service the program uses: "<3 letters><hex>.tmp", created empty.
QString uniqueName(const QString &prefix, const QString &folder)
{
    // A draw from 1 to 0xFFFF gives one to four hex digits, the shape indexKeepsOrderAndBareNames
    // checks for. If a name is taken the loop draws again, at most 100 times.
    for (int i = 0; i < 100; ++i) {
        const QString name =
            prefix.left(3) +
            QString::number(QRandomGenerator::global()->bounded(1, 0x10000), 16).toUpper() +
            QStringLiteral(".tmp");
        // NewOnly makes the open fail on an existing file, so checking that a name is free and
        // claiming it are one step. The empty file stays behind for the caller to fill.
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    // An empty name means that no file was created, either because 100 draws all failed or because
    // the folder cannot be written to.
    return QString();
}

// Dates the file's last change back to when.
bool touch(const QString &path, const QDateTime &when)
{
    // ReadWrite without Truncate keeps the contents, and setFileTime needs the file to be open.
    // The change must come after the last write to the file, or that write would date it to now
    // again.
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Callers
// have to check the size or compare with known bytes before they read at an offset.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE returns from this helper only. The failure is recorded, but the
// calling test runs on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Empties the named folder and creates it again, so nothing from an earlier data row or run is
// left to disturb checks that list files. Tests need different names to stay apart.
QString freshDir(const QString &name)
{
    const QString dir = testEnv().path(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// The sides differ, 20 x 10, so a print that swapped width and height would fail the size
// comparison in printCommand.
QImage sheet()
{
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a slot ending in _data first, to
// supply the rows of the test with the same name. Tests build their own fake printer and name
// their own folder, so they share no profiles and can be reordered.
class TestPrinterProfiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void calibrationLivesBesideTheProfile();
    void calibrationFactors_data();
    void calibrationFactors();
    void damagedCalibrationPrintsNothing();
    void compensationScalesAboutTheCentre();
    void paperPrintTakesThePrinterMargins();
    void fileIsHeaderPlusBlock();
    void profileRestoresPrinterAfterRestart();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void printerNotInstalledIsRefused();
    void missingFileChangesNothing();
    void blockRoundTripAndVersion();
    void indexKeepsOrderAndBareNames();
    void deleteRemovesFileAndSection();
    void hostileIndexTouchesNoOtherFile();
    void badNamesAreRefused_data();
    void badNamesAreRefused();
    void noPrinterNoProfile();
    void printCommand_data();
    void printCommand();
    void damagedProfilePrintsNothing();
    void savingAgainReplacesTheFile();
    void staleProfileFilesGo_data();
    void staleProfileFilesGo();
    void staleFilesStayWhileTheIndexIsUnreadable();
    void fullDiskNamesTheProfile();
    void failedIndexWriteSaysWhy();
};

// Checks the layout byte by byte: device name at 0, driver name at 66, block length N as a
// little-endian 64-bit number at 200, and the block itself from 208. Files already stored depend
// on these offsets.
void TestPrinterProfiles::fileIsHeaderPlusBlock()
{
    FakeDevice device;
    device.settings = officeLaser();
    // The literal has 39 characters and the y makes 40, eight more than the header keeps. The
    // header must cut the name while the block keeps it whole.
    device.settings.printerName = QStringLiteral("A_Printer_Name_With_Forty_Characters_xx");
    device.settings.printerName += u'y';
    QCOMPARE(device.settings.printerName.size(), 40);
    const QString path = freshDir(QStringLiteral("layout")) + QStringLiteral("/prn1.tmp");
    TPrinterSetup setup;
    setup.SaveToFile(path, device);

    const QByteArray bytes = readAll(path);
    // This has to come before N is read: a missing file gives an empty array, and offset 200 would
    // lie outside it.
    QVERIFY(bytes.size() > 208);
    const qint64 n = qFromLittleEndian<qint64>(bytes.constData() + 200);
    QCOMPARE(qint64(bytes.size()), 208 + n);
    // The block is compared with the uncut settings, so all 40 characters of the name must survive
    // here although the header holds only 32.
    QCOMPARE(bytes.mid(208), DeviceBlock::serialize(device.settings));
    // Device name: 32 code units, then zeros to the end of its 66 bytes.
    const QString stored =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), 32);
    QCOMPARE(stored, device.settings.printerName.left(32));
    // 32 code units of two bytes fill bytes 0 to 63, so bytes 64 and 65 are the terminating zero
    // that even a cut name needs.
    QCOMPARE(bytes.mid(64, 2), QByteArray(2, '\0'));
    QCOMPARE(bytes.mid(198, 2), QByteArray(2, '\0'));
    // Driver name at 66.
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 66), 18),
             QStringLiteral("Generic PostScript"));

    // readFile needs no device, so it shows what the header alone gives back: the name cut to 32
    // characters, not the full one.
    TPrinterSetup read;
    QVERIFY(read.readFile(path));
    QCOMPARE(read.Device, device.settings.printerName.left(32));
    QCOMPARE(read.Driver, QStringLiteral("Generic PostScript"));
    QCOMPARE(read.DeviceMode.size(), n);
}

void TestPrinterProfiles::profileRestoresPrinterAfterRestart()
{
    // The folder is all that the two runs share. The inner scope destroys the first device and
    // profile object, so the settings can only come back from disk.
    const QString dir = freshDir(QStringLiteral("restart"));
    {
        FakeDevice device;
        device.settings = officeLaser();
        PrinterProfiles profiles(dir, device, uniqueName);
        QVERIFY(profiles.save(QStringLiteral("Passbilder A5")));
    }
    // A new run: another printer is current until the profile is loaded.
    FakeDevice device;
    device.settings.printerName = QStringLiteral("Other");
    // The saved printer must be listed here, since a profile for a printer that is not installed
    // is refused.
    device.installed = {QStringLiteral("Other"), QStringLiteral("Buero_Laser")};
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.load(QStringLiteral("Passbilder A5")));
    QCOMPARE(device.applied, 1);
    // Compares the whole structure, so a field that is added to PrinterSettings but not to the
    // stored block is noticed once officeLaser gives it a value other than its default.
    QCOMPARE(device.settings, officeLaser());
}

// The rows start from valid bytes and spoil one thing each. The second column is a piece of the
// expected German message, so a file refused for a different reason still fails the test.
void TestPrinterProfiles::damagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    TPrinterSetup good;
    good.Device = officeLaser().printerName;
    good.DeviceMode = DeviceBlock::serialize(officeLaser());
    const QByteArray valid = good.toBytes();
    // Overwrites only the eight length bytes at 200 and leaves the block as it is, so the stated
    // length no longer fits the real one.
    auto withN = [&](qint64 n) {
        QByteArray b = valid;
        qToLittleEndian<qint64>(n, b.data() + 200);
        return b;
    };
    QTest::newRow("empty") << QByteArray() << "kürzer als ihr Kopf";
    QTest::newRow("short header") << valid.left(150) << "kürzer als ihr Kopf";
    // N still states the full length while one byte is missing at the end.
    QTest::newRow("short block") << valid.left(valid.size() - 1) << "kürzer als angegeben";
    QTest::newRow("trailing bytes") << valid + QByteArray("x") << "weitere Daten";
    QTest::newRow("N negative") << withN(-1) << "unmöglich";
    QTest::newRow("N huge") << withN(qint64(1) << 40) << "unmöglich";
    // 16 MiB plus one byte is the smallest length over the cap. The expected message is the one
    // for an impossible N, not for a short file, so the range has to be checked before N is
    // compared with the file size.
    QTest::newRow("N above cap") << withN(16 * 1024 * 1024 + 1) << "unmöglich";
    // The low 32 bits equal the true block size, so a reader that narrowed N to 32 bits would take
    // this file as valid.
    QTest::newRow("N high bits only")
        << withN((qint64(1) << 32) + good.DeviceMode.size()) << "unmöglich";
    QByteArray foreign = valid;
    // Byte 208 is the first of the block, the P of its PKPR mark.
    foreign[208] = 'X';
    QTest::newRow("foreign block") << foreign << "nicht von diesem Programm";
    QByteArray version = valid;
    // The version is a little-endian 16-bit number at offset 4 of the block, so 208 + 4 = 212 is
    // its low byte.
    version[212] = 2;
    QTest::newRow("unknown version") << version << "Version 2";
    TPrinterSetup cut = good;
    // The block is shortened before toBytes writes the header, so N matches what follows. The
    // damage can then be found only by parsing the block.
    cut.DeviceMode.chop(3);
    QTest::newRow("block cut inside") << cut.toBytes() << "beschädigt";
    TPrinterSetup other = good;
    // The header now names one printer and the block another. Each part is well formed, so only a
    // comparison of the two reveals it.
    other.Device = QStringLiteral("Someone else");
    QTest::newRow("header names another printer") << other.toBytes() << "verschiedene Drucker";
}

void TestPrinterProfiles::damagedFileIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = freshDir(QStringLiteral("damaged")) + QStringLiteral("/prnBAD.tmp");
    writeAll(path, bytes);
    FakeDevice device;
    // The printer is installed, so a refusal cannot be put down to a missing printer.
    device.installed = {officeLaser().printerName};
    TPrinterSetup setup;
    try {
        setup.LoadFromFile(path, device);
        // QFAIL returns from the test and throws nothing the handler below would catch, so a
        // profile that loads is reported as a failure.
        QFAIL("a damaged profile was loaded");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("prnBAD.tmp")));
    }
    // A refusal must come before anything is applied, or a bad file would leave the printer half
    // changed.
    QCOMPARE(device.applied, 0);
}

void TestPrinterProfiles::printerNotInstalledIsRefused()
{
    const QString path = freshDir(QStringLiteral("gone")) + QStringLiteral("/prn2.tmp");
    FakeDevice saving;
    saving.settings = officeLaser();
    // Saving and loading use separate temporary objects and devices, so the name in the message
    // can only have come from the file.
    TPrinterSetup().SaveToFile(path, saving);
    FakeDevice device;
    device.installed = {QStringLiteral("PDF")};
    try {
        TPrinterSetup().LoadFromFile(path, device);
        QFAIL("a profile for a missing printer was loaded");
    } catch (const PortrikaError &e) {
        QVERIFY(e.message().contains(QStringLiteral("\"Buero_Laser\"")));
        QVERIFY(e.message().contains(QStringLiteral("nicht eingerichtet")));
    }
    QCOMPARE(device.applied, 0);
}

void TestPrinterProfiles::missingFileChangesNothing()
{
    FakeDevice device;
    TPrinterSetup setup;
    // A file that does not exist is reported by false, while a damaged one throws. Callers have to
    // handle both.
    QVERIFY(!setup.LoadFromFile(testEnv().path(QStringLiteral("none")) + "/prnX.tmp", device));
    QCOMPARE(device.applied, 0);
}

void TestPrinterProfiles::blockRoundTripAndVersion()
{
    const QByteArray block = DeviceBlock::serialize(officeLaser());
    // Fixes the start of the block: the four mark bytes, then the version at offset 4. The damage
    // rows for a foreign block and an unknown version rely on these positions.
    QCOMPARE(block.left(4), QByteArray("PKPR"));
    QCOMPARE(qFromLittleEndian<quint16>(block.constData() + 4), DeviceBlock::kVersion);
    QString why;
    QCOMPARE(DeviceBlock::parse(block, &why), officeLaser());
    // Every cut of a valid block is refused, none read past its end.
    for (int len = 0; len < block.size(); ++len)
        QVERIFY(!DeviceBlock::parse(block.left(len), &why));
}

void TestPrinterProfiles::indexKeepsOrderAndBareNames()
{
    const QString dir = freshDir(QStringLiteral("order"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    // The names are saved in an order that is not alphabetical, so a sorted list would fail. The
    // umlaut also checks that a section name beyond ASCII survives the index file.
    const QStringList names = {QStringLiteral("Zebra"), QStringLiteral("Ärzte"),
                               QStringLiteral("alpha")};
    for (const QString &n : names)
        QVERIFY(profiles.save(n));
    // The list starts with an entry that must be gone afterwards: the result replaces it and is
    // not added to it.
    QStringList list = {QStringLiteral("stale")};
    list = profiles.profileNames();
    QCOMPARE(list, names);
    QCOMPARE(QFileInfo(profiles.indexPath()).fileName(), QStringLiteral("Printerprofiles42.ini"));
    const IniFile ini(profiles.indexPath());
    // Index entries must be bare file names, prn and one to four upper-case hex digits as
    // uniqueName makes them, with no folder in front.
    static const QRegularExpression shape(QStringLiteral("^prn[0-9A-F]{1,4}\\.tmp$"));
    for (const QString &n : names) {
        const QString file = ini.readString(n, QStringLiteral("Profile"));
        QVERIFY2(shape.match(file).hasMatch(), qPrintable(file));
        const QByteArray bytes = readAll(dir + u'/' + file);
        QCOMPARE(qint64(bytes.size()), 208 + qFromLittleEndian<qint64>(bytes.constData() + 200));
    }
}

void TestPrinterProfiles::deleteRemovesFileAndSection()
{
    const QString dir = freshDir(QStringLiteral("delete"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("A")));
    QVERIFY(profiles.save(QStringLiteral("B")));
    // The file name has to be read before remove, because the index section that holds it is
    // deleted along with the file.
    const QString file = IniFile(profiles.indexPath()).readString("A", "Profile");
    QVERIFY(QFileInfo::exists(dir + u'/' + file));
    profiles.remove(QStringLiteral("a")); // sections ignore case
    QVERIFY(!QFileInfo::exists(dir + u'/' + file));
    QCOMPARE(profiles.profileNames(), QStringList{QStringLiteral("B")});
    // Loading a deleted profile changes nothing.
    QVERIFY(profiles.load(QStringLiteral("A")));
    QCOMPARE(device.applied, 0);
}

void TestPrinterProfiles::hostileIndexTouchesNoOtherFile()
{
    const QString dir = freshDir(QStringLiteral("hostile"));
    // This file lies in a folder next to the profile folder, where the entry with ../ below leads.
    // The second entry names the same file by its full path.
    const QString victim = testEnv().path(QStringLiteral("hostile-outside")) + "/keep.tmp";
    writeAll(victim, "precious");
    // This file lies in the profile folder itself and its entry is a bare name. Looking for path
    // separators would not protect it; the name has to have the form of a profile file.
    writeAll(dir + QStringLiteral("/pkx.ini"), "[mainFm]\n");
    IniFile ini(dir + QStringLiteral("/Printerprofiles42.ini"));
    ini.writeString("Up", "Profile", "../hostile-outside/keep.tmp");
    ini.writeString("Abs", "Profile", victim);
    ini.writeString("Ini", "Profile", "pkx.ini");
    FakeDevice device;
    PrinterProfiles profiles(dir, device, uniqueName);
    for (const QString &s : {QStringLiteral("Up"), QStringLiteral("Abs"), QStringLiteral("Ini")}) {
        // An entry that names no profile file is treated like a missing profile: load reports true
        // and applies nothing. remove then drops the section and leaves the named file alone.
        QVERIFY(profiles.load(s));
        profiles.remove(s);
    }
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/pkx.ini")));
    QCOMPARE(device.applied, 0);
    QVERIFY(profiles.profileNames().isEmpty());
}

void TestPrinterProfiles::badNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blank") << "  ";
    // Profile names become section names in the index. A closing bracket would end the section
    // header early, and a line break would split it in two.
    QTest::newRow("bracket") << "a]b";
    QTest::newRow("line break") << "a\nb";
}

void TestPrinterProfiles::badNamesAreRefused()
{
    QFETCH(QString, name);
    const QString dir = freshDir(QStringLiteral("badname"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY_THROWS_EXCEPTION(PortrikaError, profiles.save(name));
    QVERIFY(profiles.profileNames().isEmpty());
    // No orphaned profile file either.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
}

void TestPrinterProfiles::noPrinterNoProfile()
{
    const QString dir = freshDir(QStringLiteral("noprinter"));
    FakeDevice device; // a machine without any printer
    PrinterProfiles profiles(dir, device, uniqueName);
    try {
        profiles.save(QStringLiteral("Leer"));
        QFAIL("a profile without a printer was stored");
    } catch (const PortrikaError &e) {
        QVERIFY(e.message().contains(QStringLiteral("kein Drucker")));
    }
    QVERIFY(profiles.profileNames().isEmpty());
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
}

// The last two columns are the expected counts of prints and of profiles applied to the printer.
// Only a print with a profile may raise the second one.
void TestPrinterProfiles::printCommand_data()
{
    QTest::addColumn<PrintChoice>("answer");
    QTest::addColumn<bool>("setupAnswer");
    QTest::addColumn<int>("printed");
    QTest::addColumn<int>("applied");
    // The set-up answer is true here, so a dialog shown by mistake would lead to a print and be
    // noticed.
    QTest::newRow("cancel") << PrintChoice::Cancel << true << 0 << 0;
    QTest::newRow("without profile, set-up cancelled")
        << PrintChoice::WithoutProfile << false << 0 << 0;
    QTest::newRow("without profile") << PrintChoice::WithoutProfile << true << 1 << 0;
    QTest::newRow("with profile") << PrintChoice::WithProfile << true << 1 << 1;
}

void TestPrinterProfiles::printCommand()
{
    QFETCH(PrintChoice, answer);
    QFETCH(bool, setupAnswer);
    QFETCH(int, printed);
    QFETCH(int, applied);
    const QString dir = freshDir(QStringLiteral("print"));
    FakeDevice device;
    device.settings = officeLaser();
    // Needed for the row with a profile, since loading refuses a printer that is not in this list.
    device.installed = {officeLaser().printerName};
    device.setupAnswer = setupAnswer;
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("P")));
    // print returns true only if something was printed, so cancelling either question gives false
    // and not an exception.
    QCOMPARE(profiles.print(answer, QStringLiteral("P"), sheet(), 300, 300), printed == 1);
    QCOMPARE(device.printed, printed);
    QCOMPARE(device.applied, applied);
    if (printed)
        QCOMPARE(device.printedSize, sheet().size());
    // The set-up before a print without a profile says it prints.
    if (answer == PrintChoice::WithoutProfile)
        QCOMPARE(device.setupShown, QList{PrintDevice::SetupPurpose::Print});
    else
        QVERIFY(device.setupShown.isEmpty());
}

void TestPrinterProfiles::damagedProfilePrintsNothing()
{
    const QString dir = freshDir(QStringLiteral("printbad"));
    FakeDevice device;
    device.settings = officeLaser();
    device.installed = {officeLaser().printerName};
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("P")));
    const QString file = dir + u'/' + IniFile(profiles.indexPath()).readString("P", "Profile");
    QByteArray bytes = readAll(file);
    // Only the written copy loses two bytes; the variable keeps the full content for the second
    // half of the test.
    writeAll(file, bytes.left(bytes.size() - 2));
    QVERIFY_THROWS_EXCEPTION(PortrikaError,
                             profiles.print(PrintChoice::WithProfile, "P", sheet(), 300, 300));
    // Not installed: also nothing printed, never on another printer.
    writeAll(file, bytes);
    device.installed = {QStringLiteral("Other")};
    QVERIFY_THROWS_EXCEPTION(PortrikaError,
                             profiles.print(PrintChoice::WithProfile, "P", sheet(), 300, 300));
    // Checked after both attempts, so neither the damaged file nor the missing printer led to a
    // print or a change of settings.
    QCOMPARE(device.printed, 0);
    QCOMPARE(device.applied, 0);
}

void TestPrinterProfiles::savingAgainReplacesTheFile()
{
    const QString dir = freshDir(QStringLiteral("again"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("Passbilder")));
    QVERIFY(profiles.save(QStringLiteral("Andere")));
    // The copies go from 2 to 5, which marks the second save of the same name and shows below
    // which version is stored.
    device.settings.copies = 5;
    QVERIFY(profiles.save(QStringLiteral("Passbilder")));
    // One file per profile; the index names the new one.
    const QStringList files = QDir(dir).entryList({QStringLiteral("prn*")}, QDir::Files);
    // Three saves leave two files: the second save of Passbilder removed its first file, and the
    // file of Andere was not touched.
    QCOMPARE(files.size(), 2);
    const IniFile index(profiles.indexPath());
    const QString passbilder = index.readString(QStringLiteral("Passbilder"), "Profile");
    QVERIFY(files.contains(passbilder));
    QVERIFY(files.contains(index.readString(QStringLiteral("Andere"), "Profile")));
    TPrinterSetup stored;
    QVERIFY(stored.readFile(dir + u'/' + passbilder));
    QCOMPARE(DeviceBlock::parse(stored.DeviceMode, nullptr).value_or(PrinterSettings()).copies, 5);
}

// Left-over files are cleared at two moments, as part of a save and by the direct call at start.
// Both rows expect the same files to go.
void TestPrinterProfiles::staleProfileFilesGo_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("before a save") << false;
    QTest::newRow("at start") << true;
}

void TestPrinterProfiles::staleProfileFilesGo()
{
    QFETCH(bool, atStart);
    const QString dir = testEnv().makeDataFolder();
    QVERIFY(!dir.isEmpty());
    // This folder is not emptied by freshDir, so files of an earlier row or test are removed by
    // hand. Otherwise the counts below would be off and NewOnly in leave would fail.
    for (const QString &f : QDir(dir).entryList({QStringLiteral("prn*")}, QDir::Files))
        QFile::remove(dir + u'/' + f);
    QFile::remove(dir + QStringLiteral("/Printerprofiles42.ini"));
    FakeDevice device;
    device.settings = officeLaser();
    {
        PrinterProfiles profiles(dir, device, uniqueName);
        QVERIFY(profiles.save(QStringLiteral("Passbilder")));
    }
    const QString kept = IniFile(dir + QStringLiteral("/Printerprofiles42.ini"))
                             .readString(QStringLiteral("Passbilder"), "Profile");
    // A run killed while saving: the empty file made for the profile, or
    // the whole profile written but not yet entered. One of them is only a
    // minute old and may belong to a save of a second copy running now.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    // The flush must come before setFileTime, because buffered data written on closing would set
    // the time back to now.
    const auto leave = [&](const QString &name, const QByteArray &bytes, const QDateTime &when) {
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        f.write(bytes);
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    leave(QStringLiteral("prnAB12.tmp"), QByteArray(), hourAgo);
    // A complete and valid profile that the index does not name. It has to go as well, so the
    // content of a file does not decide, only its age and the index.
    leave(QStringLiteral("prnCD34.tmp"), readAll(dir + u'/' + kept), hourAgo);
    leave(QStringLiteral("prnEF56.tmp"), QByteArray(), QDateTime::currentDateTime().addSecs(-60));
    // The name begins with prn but does not have the form of a profile file, so it must stay
    // however old it is.
    leave(QStringLiteral("prnote.txt"), QByteArray("fremd"), hourAgo);
    // The saved profile is now as old as the files to be removed, so only its index entry protects
    // it.
    QVERIFY(touch(dir + u'/' + kept, hourAgo));

    if (atStart) {
        // As the program does once its printer is known.
        PrinterProfiles profiles(dir, device, uniqueName);
        profiles.removeStaleProfileFiles();
    } else {
        PrinterProfiles profiles(dir, device, uniqueName);
        // The save clears old files on the way, with no separate call.
        QVERIFY(profiles.save(QStringLiteral("Zweites")));
    }
    const QStringList left = QDir(dir).entryList({QStringLiteral("prn*")}, QDir::Files);
    QVERIFY2(!left.contains(QStringLiteral("prnAB12.tmp")), qPrintable(left.join(u' ')));
    QVERIFY2(!left.contains(QStringLiteral("prnCD34.tmp")), qPrintable(left.join(u' ')));
    QVERIFY(left.contains(QStringLiteral("prnEF56.tmp")));
    QVERIFY(left.contains(QStringLiteral("prnote.txt")));
    QVERIFY(left.contains(kept));
    // At start three files remain: the fresh prnEF56.tmp, prnote.txt and the saved profile. In the
    // other row the file of Zweites makes four.
    QCOMPARE(left.size(), atStart ? 3 : 4);
    for (const QString &f : left)
        QFile::remove(dir + u'/' + f);
}

void TestPrinterProfiles::staleFilesStayWhileTheIndexIsUnreadable()
{
    const QString dir = freshDir(QStringLiteral("noindex"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("Passbilder")));
    const QString file =
        dir + u'/' +
        IniFile(profiles.indexPath()).readString(QStringLiteral("Passbilder"), "Profile");
    // The age alone would allow removal, so the test cannot pass merely because the file is new.
    QVERIFY(touch(file, QDateTime::currentDateTime().addSecs(-3600)));
    // An index that cannot be read names no file; its profiles must stay.
    QVERIFY(QFile::rename(profiles.indexPath(), dir + QStringLiteral("/index.bak")));
    // A folder in place of the index exists but cannot be opened as a file. That differs from an
    // index without entries, under which old files would count as left over.
    QVERIFY(QDir().mkdir(profiles.indexPath()));
    QCOMPARE(profiles.removeStaleProfileFiles(), 0);
    QVERIFY(QFileInfo::exists(file));
}

void TestPrinterProfiles::fullDiskNamesTheProfile()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    const QString dir = freshDir(QStringLiteral("full"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QString message;
    {
        // 64 bytes are fewer than the 208 of the header, so writing the profile breaks off before
        // its block is reached.
        FileSizeLimit full(64);
        try {
            profiles.save(QStringLiteral("Passbilder A5"));
        } catch (const PortrikaError &e) {
            message = e.message();
        }
    }
    // The message stays empty if nothing was thrown, so this check also fails when the save
    // wrongly succeeds.
    QVERIFY2(message.contains(QStringLiteral("\"Passbilder A5\"")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("nicht genügend Platz")), qPrintable(message));
    // The user knows the profile by its name, so the generated file name must not appear in the
    // text.
    QVERIFY2(!message.contains(QStringLiteral(".tmp")), qPrintable(message));
    QVERIFY(profiles.profileNames().isEmpty());
    QCOMPARE(QDir(dir).entryList({QStringLiteral("prn*")}, QDir::Files), QStringList());
}

void TestPrinterProfiles::failedIndexWriteSaysWhy()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    const QString dir = freshDir(QStringLiteral("fullindex"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    // An index longer than a profile file: the disk takes the profile, not
    // the index that grows by its entry.
    for (int i = 0; i < 40; ++i)
        QVERIFY(profiles.setIndexEntry(QStringLiteral("Profil %1").arg(i),
                                       QStringLiteral("prn%1.tmp").arg(i)));
    const qint64 indexSize = QFileInfo(profiles.indexPath()).size();
    QVERIFY(indexSize > 600);
    QString message;
    {
        // The limit is the present size of the index, so the smaller profile file still fits while
        // an index with one more entry does not.
        FileSizeLimit full(indexSize);
        try {
            profiles.save(QStringLiteral("Neu"));
        } catch (const PortrikaError &e) {
            message = e.message();
        }
    }
    QVERIFY2(message.contains(QStringLiteral("\"Neu\"")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("nicht genügend Platz")), qPrintable(message));
    // The failed write must leave the old index whole, with its 40 entries and without Neu.
    QCOMPARE(profiles.profileNames().size(), 40);
    // The profile file was already written when the index failed, so the save has to take it away
    // again.
    QCOMPARE(QDir(dir).entryList({QStringLiteral("prn*")}, QDir::Files), QStringList());
}

void TestPrinterProfiles::calibrationLivesBesideTheProfile()
{
    const QString dir = freshDir(QStringLiteral("calibration"));
    FakeDevice device;
    device.settings = officeLaser();
    device.installed = {device.settings.printerName};
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("Foto")));
    QVERIFY(profiles.save(QStringLiteral("Büro")));
    const QString file = PrinterProfiles::profileFilePath(
        dir, IniFile(profiles.indexPath()).readString(QStringLiteral("Foto"), "Profile"));
    const QByteArray before = readAll(file);

    PrintCalibration c;
    c.across = 0.986;
    c.down = 1.012;
    c.date = QDate(2024, 5, 1);
    profiles.setCalibration(QStringLiteral("Foto"), c);
    // Its own file beside the profile; the profile file keeps its bytes.
    const QString calFile =
        QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".cal");
    QVERIFY(QFileInfo::exists(calFile));
    QCOMPARE(readAll(file), before);
    QCOMPARE(qint64(before.size()), 208 + qFromLittleEndian<qint64>(before.constData() + 200));
    // Only Foto was measured. Büro uses the same printer and settings, so a calibration belongs to
    // a profile and not to a printer.
    QVERIFY(profiles.isCalibrated(QStringLiteral("Foto")));
    QVERIFY(!profiles.isCalibrated(QStringLiteral("Büro")));

    // A later run reads it back; a print through the profile carries it.
    FakeDevice later;
    later.settings = officeLaser();
    later.installed = {later.settings.printerName};
    PrinterProfiles again(dir, later, uniqueName);
    QCOMPARE(again.calibration(QStringLiteral("Foto")), c);
    QVERIFY(again.print(PrintChoice::WithProfile, QStringLiteral("Foto"), sheet(), 300, 300));
    QCOMPARE(later.printedCalibration, c);
    // An uncalibrated profile prints as it always did.
    QVERIFY(again.print(PrintChoice::WithProfile, QStringLiteral("Büro"), sheet(), 300, 300));
    QVERIFY(later.printedCalibration.isIdentity());
    // Puts a calibration back on the device first. Without this print the next check would still
    // see the identity left by Büro and prove nothing.
    QVERIFY(again.print(PrintChoice::WithProfile, QStringLiteral("Foto"), sheet(), 300, 300));
    // Another printer chosen in the set-up dialog: no calibration applies.
    QVERIFY(again.print(PrintChoice::WithoutProfile, QString(), sheet(), 300, 300));
    QVERIFY(later.printedCalibration.isIdentity());
    // Foto, Büro, Foto again and the one without a profile make four prints.
    QCOMPARE(later.printed, 4);

    // Saving the profile anew drops the measurement of the old settings;
    // deleting a profile takes its calibration along.
    profiles.setCalibration(QStringLiteral("Büro"), c);
    QVERIFY(profiles.save(QStringLiteral("Foto")));
    QVERIFY(!profiles.isCalibrated(QStringLiteral("Foto")));
    QVERIFY(!QFileInfo::exists(calFile));
    // The path has to be worked out before remove, since it comes from the index entry that remove
    // deletes.
    const QString buero = CalibrationFile::pathFor(PrinterProfiles::profileFilePath(
        dir, IniFile(profiles.indexPath()).readString(QStringLiteral("Büro"), "Profile")));
    QVERIFY(QFileInfo::exists(buero));
    QVERIFY(profiles.remove(QStringLiteral("Büro")));
    QVERIFY(!QFileInfo::exists(buero));
}

// Two lines of nominally 100 mm are measured, so 98.6 mm gives the factor 0.986. The limits 90 and
// 110 mm are still accepted; 89.9 and 110.1 are not.
void TestPrinterProfiles::calibrationFactors_data()
{
    QTest::addColumn<double>("acrossMm");
    QTest::addColumn<double>("downMm");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("98.6 and 101.2") << 98.6 << 101.2 << true;
    QTest::newRow("limits") << 90.0 << 110.0 << true;
    QTest::newRow("too short") << 89.9 << 100.0 << false;
    QTest::newRow("too long") << 100.0 << 110.1 << false;
    // Any comparison with NaN is false, so a check that only asks whether the value is too small
    // or too large would let it through.
    QTest::newRow("no number") << 100.0 << std::nan("") << false;
}

void TestPrinterProfiles::calibrationFactors()
{
    QFETCH(double, acrossMm);
    QFETCH(double, downMm);
    QFETCH(bool, accepted);
    QString why;
    const std::optional<PrintCalibration> c =
        PrintCalibration::fromMeasured(acrossMm, downMm, QDate(2024, 1, 2), &why);
    QCOMPARE(c.has_value(), accepted);
    if (accepted) {
        QCOMPARE(c->across, acrossMm / 100);
        QCOMPARE(c->down, downMm / 100);
        QVERIFY(c->isCalibrated());
        // What follows applies to the refused rows only.
        return;
    }
    QVERIFY2(why.contains(QStringLiteral("außerhalb des erlaubten Bereichs von 0,9 bis 1,1")),
             qPrintable(why));
    // Nor can such factors be stored.
    const QString dir = freshDir(QStringLiteral("factors"));
    FakeDevice device;
    device.settings = officeLaser();
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("P")));
    // Filled in by hand, without fromMeasured, so setCalibration has to check the factors itself
    // before it writes.
    PrintCalibration bad;
    bad.across = acrossMm / 100;
    bad.down = downMm / 100;
    bad.date = QDate(2024, 1, 2);
    QVERIFY_THROWS_EXCEPTION(PortrikaError, profiles.setCalibration(QStringLiteral("P"), bad));
    QVERIFY(!profiles.isCalibrated(QStringLiteral("P")));
    QCOMPARE(QDir(dir).entryList({QStringLiteral("*.cal")}, QDir::Files).size(), 0);
}

void TestPrinterProfiles::damagedCalibrationPrintsNothing()
{
    const QString dir = freshDir(QStringLiteral("damagedcal"));
    FakeDevice device;
    device.settings = officeLaser();
    device.installed = {device.settings.printerName};
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("P")));
    const QString cal = CalibrationFile::pathFor(PrinterProfiles::profileFilePath(
        dir, IniFile(profiles.indexPath()).readString(QStringLiteral("P"), "Profile")));
    // A factor of 5 never comes from a measurement.
    writeAll(cal, "[Kalibrierung]\r\nQuer=5\r\nHoch=1\r\nDatum=2024-01-01\r\n");
    // A calibration file that cannot be used counts as no calibration here and does not throw,
    // while print below refuses to go on.
    QVERIFY(!profiles.isCalibrated(QStringLiteral("P")));
    const int applied = device.applied;
    try {
        profiles.print(PrintChoice::WithProfile, QStringLiteral("P"), sheet(), 300, 300);
        QFAIL("a damaged calibration was used");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Kalibrierung")), qPrintable(e.message()));
    }
    QCOMPARE(device.printed, 0);
    // An unchanged count means the calibration is read before the profile reaches the printer, so
    // a refusal leaves the settings as they were.
    QCOMPARE(device.applied, applied);
}

void TestPrinterProfiles::compensationScalesAboutTheCentre()
{
    PrintCalibration c;
    c.across = 0.986;
    c.down = 1.012;
    // The page is given in tenths of a millimetre: 210 x 297 mm with its centre at 1050, 1485.
    // Scaling about the centre must leave that point where it is.
    const QSizeF page(2100, 2970);
    const QTransform t = c.compensation(page, false);
    QCOMPARE(t.map(QPointF(1050, 1485)), QPointF(1050, 1485));
    // 100 mm across becomes 100 / 0.986 mm; 100 mm down 100 / 1.012 mm.
    QVERIFY(qAbs(t.map(QLineF(0, 0, 1000, 0)).length() - 1000 / 0.986) < 1e-9);
    QVERIFY(qAbs(t.map(QLineF(0, 0, 0, 1000)).length() - 1000 / 1.012) < 1e-9);
    // A landscape page lies turned on the printer: its width runs down.
    const QTransform l = c.compensation(page.transposed(), true);
    QVERIFY(qAbs(l.map(QLineF(0, 0, 1000, 0)).length() - 1000 / 1.012) < 1e-9);
    QVERIFY(qAbs(l.map(QLineF(0, 0, 0, 1000)).length() - 1000 / 0.986) < 1e-9);
}

void TestPrinterProfiles::paperPrintTakesThePrinterMargins()
{
    const QString dir = freshDir(QStringLiteral("papermargins"));
    FakeDevice device;
    device.settings = officeLaser(); // margins 3.5, 4, 5, 6.25 mm
    device.installed = {device.settings.printerName};
    PrinterProfiles profiles(dir, device, uniqueName);
    QVERIFY(profiles.save(QStringLiteral("P")));
    std::optional<QMargins> seen;
    // printPaper calls this to get the page once the margins are known. It passes none when no
    // profile is used, and the layout then falls back to 50 tenths on each side.
    const auto paperFor = [&](const std::optional<QMargins> &m) {
        seen = m;
        PaperLayout::Request r;
        r.paper = QSize(1000, 1500);
        r.margins = m.value_or(QMargins(50, 50, 50, 50));
        r.first = {QSize(350, 450), 0};
        PaperPage page;
        page.layout = PaperLayout::layout(r);
        page.photos[0] = sheet();
        return page;
    };
    QVERIFY(profiles.printPaper(PrintChoice::WithProfile, QStringLiteral("P"), paperFor));
    // The profile's paper lies landscape with margins 3.5, 4, 5, 6.25 mm:
    // in tenths rounded up 35, 40, 50, 63, turned back upright (its left
    // edge was the upright paper's top).
    QVERIFY(seen);
    // QMargins takes left, top, right, bottom. Turned upright, the bottom margin of 6.25 mm
    // becomes the left one, left becomes top, top becomes right and right becomes bottom.
    QCOMPARE(*seen, QMargins(63, 35, 40, 50));
    QCOMPARE(device.papersPrinted, 1);
    // Without a profile the caller's own margins apply.
    QVERIFY(profiles.printPaper(PrintChoice::WithoutProfile, QString(), paperFor));
    QVERIFY(!seen);
    // 1000 x 1500 less 50 on each side leaves 900 x 1400, starting at 50, 50.
    QCOMPARE(device.printedPaper.layout.area, QRect(50, 50, 900, 1400));
    QVERIFY(!profiles.printPaper(PrintChoice::Cancel, QString(), paperFor));
    // Cancel returned false and added no print to the two before it.
    QCOMPARE(device.papersPrinted, 2);
}

PORTRIKA_TEST_MAIN(TestPrinterProfiles)
#include "tst_printerprofiles.moc"
