#include "filesizelimit.h"
#include "platform/dialogservice.h"
#include "scripteddialogs.h"
#include "settings/profilevalue.h"
#include "settings/propertiesstore.h"
#include "settings/settingsvalues.h"
#include "settings/storedsettings.h"
#include "testenv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestProfileFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_dialogs.reset(); }
    void storeOrder();
    void goldenDefaults();
    void escapesRoundTrip_data();
    void escapesRoundTrip();
    void escapedForm();
    void parse_data();
    void parse();
    void windowsFiles_data();
    void windowsFiles();
    void restoresOnlyWhatFileHolds();
    void wrongKindsLeaveValues();
    void damagedFile_data();
    void damagedFile();
    void fullDiskKeepsProfile();

private:
    QString file(const QString &name, const QByteArray &bytes = {})
    {
        const QString path = testEnv().path(QStringLiteral("profiles")) + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    ScriptedDialogs m_dialogs;
};

void TestProfileFile::storeOrder()
{
    SettingsValues values;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    QStringList order;
    for (const PropertiesStore::Property &p : store.properties()) {
        if (order.isEmpty() || order.last() != p.component)
            order << p.component;
    }
    const QStringList expected{"AutoWhiteBalance", "FileNameEd",      "FileTypCombo",
                               "FileVarCombo",     "FrameSize",       "ImageAutoSave",
                               "ImageAutoSave2",   "ImageCount",      "ImageSaveDir",
                               "ImgAutoRotate",    "ImgRotateLeft",   "ImgRotateRight",
                               "PrintAfterCrop",   "PrintProfileBox", "RotateBeforeTileImg",
                               "ScaleImageCk",     "SchabloneBox",    "ShowBlackWhite",
                               "ShowGradation",    "ShowRotate",      "WhiteBalancePipette"};
    QCOMPARE(expected.size(), 21);
    QCOMPARE(order, expected);
}

void TestProfileFile::goldenDefaults()
{
    SettingsValues values;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    store.setStorageName(file(QStringLiteral("golden.tmp")));
    QVERIFY(store.StoreTo());

    const auto section = [](const char *control, const char *body) {
        return QByteArray("[") + control + ": TcxPropertiesStoreComponent]\r\n" + body + "\r\n";
    };
    QByteArray expected = "\xEF\xBB\xBF[Main]\r\nVersion=2\r\n\r\n";
    expected += section("AutoWhiteBalance", "Checked=\"False\"\r\n");
    expected += section("FileNameEd", "Text=\"Bildname\"\r\n");
    expected += section("FileTypCombo", "ItemIndex=0\r\n");
    expected += section("FileVarCombo", "ItemIndex=0\r\n");
    expected += section("FrameSize", "Text=\"25\"\r\n");
    expected += section("ImageAutoSave", "Checked=\"False\"\r\n");
    expected += section("ImageAutoSave2", "Checked=\"False\"\r\n");
    expected += section("ImageCount", "ItemIndex=0\r\n");
    expected += section("ImageSaveDir", "Text=\"\"\r\n");
    expected += section("ImgAutoRotate", "Checked=\"True\"\r\n");
    expected += section("ImgRotateLeft", "Checked=\"False\"\r\n");
    expected += section("ImgRotateRight", "Checked=\"False\"\r\n");
    expected += section("PrintAfterCrop", "Checked=\"False\"\r\n");
    expected += section("PrintProfileBox", "ItemIndex=-1\r\nText=\"\"\r\n");
    expected += section("RotateBeforeTileImg", "Checked=\"False\"\r\n");
    expected += section("ScaleImageCk", "Checked=\"False\"\r\n");
    expected += section("SchabloneBox", "ItemIndex=-1\r\nText=\"\"\r\n");
    expected += section("ShowBlackWhite", "Checked=\"False\"\r\n");
    expected += section("ShowGradation", "Checked=\"False\"\r\n");
    expected += section("ShowRotate", "Checked=\"False\"\r\n");
    expected += section("WhiteBalancePipette", "Checked=\"False\"\r\n");
    QCOMPARE(read(store.StorageName()), expected);
}

void TestProfileFile::escapesRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("backslash") << QStringLiteral("C:\\Bilder\\Pass");
    QTest::newRow("line break") << QStringLiteral("eins\nzwei");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("escape-like text") << QStringLiteral("\\n is no break, \\\\t neither");
    QTest::newRow("trailing backslash") << QStringLiteral("Ordner\\");
    QTest::newRow("quotes and blanks") << QStringLiteral("  \"zitiert\" = ja  ");
    QTest::newRow("umlauts") << QStringLiteral("Größe ß €");
    QTest::newRow("brackets") << QStringLiteral("[Main]\nVersion=3");
}

void TestProfileFile::escapesRoundTrip()
{
    QFETCH(QString, text);
    SettingsValues values;
    values.FileNameEd = text;
    values.ImageSaveDir = text;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    store.setStorageName(file(QStringLiteral("escape.tmp")));
    QVERIFY(store.StoreTo());

    SettingsValues back;
    back.FileNameEd.clear();
    PropertiesStore reader(m_dialogs);
    StoredSettings::bindValues(reader, back);
    reader.setStorageName(store.StorageName());
    QCOMPARE(reader.RestoreFrom(), 23);
    QCOMPARE(back.FileNameEd, text);
    QCOMPARE(back.ImageSaveDir, text);
    QCOMPARE(back.ImageCount, 0); // nothing after the odd text was lost
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestProfileFile::escapedForm()
{
    QCOMPARE(ProfileValue::format(QStringLiteral("a\\b\r\nc\td")),
             QStringLiteral("\"a\\\\b\\nc\\td\""));
    QCOMPARE(ProfileValue::format(true), QStringLiteral("\"True\""));
    QCOMPARE(ProfileValue::format(-1), QStringLiteral("-1"));
    // Windows writes a line break as \n and reads it back as its own CR LF.
    QCOMPARE(ProfileValue::unescape(QStringLiteral("a\\\\b\\nc\\td\\x")),
             QStringLiteral("a\\b\nc\td\\x"));
}

void TestProfileFile::parse_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("quoted") << "\"25\"" << QVariant(QStringLiteral("25"));
    QTest::newRow("empty quoted") << "\"\"" << QVariant(QString());
    QTest::newRow("integer") << "7" << QVariant(qlonglong(7));
    QTest::newRow("negative") << "-1" << QVariant(qlonglong(-1));
    QTest::newRow("float") << "1.5" << QVariant(1.5);
    QTest::newRow("date and time")
        << "2024-03-01T10:20:30" << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    QTest::newRow("lone quote") << "\"" << QVariant();
    QTest::newRow("word") << "True" << QVariant();
}

void TestProfileFile::parse()
{
    QFETCH(QString, raw);
    QFETCH(QVariant, expected);
    QCOMPARE(ProfileValue::parse(raw), expected);
}

void TestProfileFile::windowsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray body =
        "[Main]\nVersion=2\n\n"
        "[AutoWhiteBalance: TcxPropertiesStoreComponent]\nChecked=\"True\"\n\n"
        "[FileNameEd: TcxPropertiesStoreComponent]\nText=\"Pass\\\\foto\\nB\xC3\xBCro\"\n\n"
        "[ImageCount: TcxPropertiesStoreComponent]\nItemIndex=6\n\n"
        "[SchabloneBox: TcxPropertiesStoreComponent]\nItemIndex=2\n"
        "Properties.Items=\"\"\nText=\"Visum\"\n\n"
        "[Other: TcxPropertiesStoreComponent]\nText=\"ignored\"\n";
    QByteArray crlf = body;
    crlf.replace("\n", "\r\n");
    QTest::newRow("LF, BOM") << QByteArray("\xEF\xBB\xBF" + body);
    QTest::newRow("LF, no BOM") << body;
    QTest::newRow("CR LF, BOM") << QByteArray("\xEF\xBB\xBF" + crlf);
    QTest::newRow("CR LF, no BOM") << crlf;
}

void TestProfileFile::windowsFiles()
{
    QFETCH(QByteArray, bytes);
    // The template list of this installation.
    const auto names = [](StoredSettings::Choices) {
        return QStringList{QStringLiteral("Pass"), QStringLiteral("Kind"), QStringLiteral("Visum")};
    };
    SettingsValues values;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values, names);
    store.setStorageName(file(QStringLiteral("windows.tmp"), bytes));
    QCOMPARE(store.RestoreFrom(), 5);
    QCOMPARE(values.AutoWhiteBalance, true);
    QCOMPARE(values.FileNameEd, QStringLiteral("Pass\\foto\nBüro"));
    QCOMPARE(values.ImageCount, 6);
    QCOMPARE(values.SchabloneBoxIndex, 2);
    QCOMPARE(values.SchabloneBoxText, QStringLiteral("Visum"));

    // Written back, it reads the same again.
    QVERIFY(store.StoreTo());
    SettingsValues again;
    PropertiesStore reader(m_dialogs);
    StoredSettings::bindValues(reader, again, names);
    reader.setStorageName(store.StorageName());
    reader.RestoreFrom();
    QCOMPARE(again.FileNameEd, values.FileNameEd);
    QCOMPARE(again.SchabloneBoxIndex, 2);
    QCOMPARE(again.SchabloneBoxText, values.SchabloneBoxText);
    QCOMPARE(again.ImageCount, 6);
}

void TestProfileFile::restoresOnlyWhatFileHolds()
{
    // Setters run in store order, and only for what the file holds.
    const QString path =
        file(QStringLiteral("partial.tmp"),
             "\xEF\xBB\xBF[Main]\r\nVersion=2\r\n\r\n"
             "[ImageSaveDir: TcxPropertiesStoreComponent]\r\nText=\"/x\"\r\n"
             "[ImageAutoSave2: TcxPropertiesStoreComponent]\r\nChecked=\"True\"\r\n"
             "[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=6\r\n");
    QStringList calls;
    PropertiesStore store(m_dialogs);
    const SettingsValues defaults;
    for (const StoredSettings::Field &f : StoredSettings::fields()) {
        const QVariant like = StoredSettings::storedValue(defaults, f);
        store.addProperty({f.control, f.key, [like] { return like; },
                           [&calls, name = f.control](const QVariant &) { calls << name; }});
    }
    store.setStorageName(path);
    QCOMPARE(store.RestoreFrom(), 3);
    QCOMPARE(calls, (QStringList{"ImageAutoSave2", "ImageCount", "ImageSaveDir"}));
}

void TestProfileFile::wrongKindsLeaveValues()
{
    SettingsValues values;
    values.ImageCount = 3;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    store.setStorageName(
        file(QStringLiteral("kinds.tmp"),
             "[AutoWhiteBalance: TcxPropertiesStoreComponent]\nChecked=\"vielleicht\"\n"
             "[ImageCount: TcxPropertiesStoreComponent]\nItemIndex=\"x\"\n"
             "[FileTypCombo: TcxPropertiesStoreComponent]\nItemIndex=99999999999\n"
             "[ShowRotate: TcxPropertiesStoreComponent]\nChecked=1\n"
             "[FrameSize: TcxPropertiesStoreComponent]\nText=30\n"));
    QCOMPARE(store.RestoreFrom(), 2);
    QCOMPARE(values.AutoWhiteBalance, false);
    QCOMPARE(values.ImageCount, 3);
    QCOMPARE(values.FileTypCombo, 0);
    QCOMPARE(values.ShowRotate, true);
    QCOMPARE(values.FrameSize, QStringLiteral("30"));
}

void TestProfileFile::damagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary += char((i * 37 + 11) & 0xFF);
    QTest::newRow("binary") << binary;
    static const char withNul[] = "[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=6\0\0\0";
    QTest::newRow("NUL inside") << QByteArray(withNul, sizeof withNul - 1);
    QTest::newRow("text without sections") << QByteArray("ImageCount=6\r\nhello\r\n");
    QTest::newRow("too large")
        << QByteArray("[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=6\r\n") +
               QByteArray(1100 * 1024, ' ');
}

void TestProfileFile::damagedFile()
{
    QFETCH(QByteArray, bytes);
    const QString dir = testEnv().path(QStringLiteral("damaged-") + QTest::currentDataTag());
    const QString path = dir + QStringLiteral("/pro1A2B.tmp");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    SettingsValues values;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    store.setStorageName(path);
    store.ProfileName = QStringLiteral("Reise");
    QCOMPARE(store.RestoreFrom(), 0);
    QCOMPARE(values.ImageCount, 0);
    QCOMPARE(m_dialogs.warnings.size(), 1);
    QVERIFY(m_dialogs.warnings.first().contains(QStringLiteral("\"Reise\" ist beschädigt")));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(read(path + QStringLiteral(".defekt")), bytes);

    // The next store writes a fresh file and leaves the damaged one alone.
    QVERIFY(store.StoreTo());
    QVERIFY(read(path).startsWith("\xEF\xBB\xBF[Main]"));
    QCOMPARE(read(path + QStringLiteral(".defekt")), bytes);
}

void TestProfileFile::fullDiskKeepsProfile()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    SettingsValues values;
    PropertiesStore store(m_dialogs);
    StoredSettings::bindValues(store, values);
    const QString path = file(QStringLiteral("voll.tmp"));
    store.setStorageName(path);
    QVERIFY(store.StoreTo());
    const QByteArray before = read(path);

    // A file-size limit stands in for a full disk; the profile is small
    // enough to stay in the write buffer until the rename.
    values.FileNameEd = QStringLiteral("anders");
    bool stored = true;
    {
        FileSizeLimit full(256);
        QVERIFY(full.active());
        stored = store.StoreTo();
    }
    QVERIFY(!stored);
    QVERIFY(!store.errorString().isEmpty());
    QCOMPARE(read(path), before);
    const QStringList left = QDir(QFileInfo(path).absolutePath())
                                 .entryList({QStringLiteral("voll*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("voll.tmp")});
}

PORTRIKA_TEST_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
