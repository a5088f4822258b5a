#include "platform/dialogservice.h"
#include "scripteddialogs.h"
#include "settings/profileservice.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstore.h"
#include "settings/storedsettings.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(SettingsValues)

namespace {

using Sections = QMap<QByteArray, QByteArray>; // control -> its lines

// A profile file as the format describes it, written out by hand: UTF-8 with
// a byte-order mark, CR LF, "[Main]" with "Version=2", then one section per
// control in store order, each followed by an empty line. changes replaces
// the lines of some controls' sections; the others hold the defaults.
QByteArray profileFile(const Sections &changes)
{
    static const QList<QPair<QByteArray, QByteArray>> defaults{
        {"AutoWhiteBalance", "Checked=\"False\""},
        {"FileNameEd", "Text=\"Bildname\""},
        {"FileTypCombo", "ItemIndex=0"},
        {"FileVarCombo", "ItemIndex=0"},
        {"FrameSize", "Text=\"25\""},
        {"ImageAutoSave", "Checked=\"False\""},
        {"ImageAutoSave2", "Checked=\"False\""},
        {"ImageCount", "ItemIndex=0"},
        {"ImageSaveDir", "Text=\"\""},
        {"ImgAutoRotate", "Checked=\"True\""},
        {"ImgRotateLeft", "Checked=\"False\""},
        {"ImgRotateRight", "Checked=\"False\""},
        {"PrintAfterCrop", "Checked=\"False\""},
        {"PrintProfileBox", "ItemIndex=-1\r\nText=\"\""},
        {"RotateBeforeTileImg", "Checked=\"False\""},
        {"ScaleImageCk", "Checked=\"False\""},
        {"SchabloneBox", "ItemIndex=-1\r\nText=\"\""},
        {"ShowBlackWhite", "Checked=\"False\""},
        {"ShowGradation", "Checked=\"False\""},
        {"ShowRotate", "Checked=\"False\""},
        {"WhiteBalancePipette", "Checked=\"False\""},
    };
    QByteArray out = "\xEF\xBB\xBF[Main]\r\nVersion=2\r\n\r\n";
    for (const auto &[control, lines] : defaults)
        out += '[' + control + ": TcxPropertiesStoreComponent]\r\n" +
               changes.value(control, lines) + "\r\n\r\n";
    return out;
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kTemplates{QStringLiteral("Pass"), QStringLiteral("Visum")};
const QStringList kPrinters{QStringLiteral("Labor"), QStringLiteral("Büro")};

} // namespace

// The settings store alone, without a window: the model's values go into a
// profile file and come back into another model.
class TestSettingsStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void roundTrip_data();
    void roundTrip();
    void keptSelectionWrittenBack();
    void restoreFollowsRules_data();
    void restoreFollowsRules();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedDialogs m_dialogs;
};

void TestSettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dialogs.reset();
}

void TestSettingsStore::roundTrip_data()
{
    QTest::addColumn<SettingsValues>("values");
    QTest::addColumn<Sections>("sections");
    const auto row = [](const char *name, const std::function<void(SettingsValues &)> &set,
                        const Sections &sections) {
        SettingsValues v;
        set(v);
        QTest::newRow(name) << v << sections;
    };
    row("defaults", [](SettingsValues &) {}, {});
    row("AutoWhiteBalance", [](SettingsValues &v) { v.AutoWhiteBalance = true; },
        {{"AutoWhiteBalance", "Checked=\"True\""}});
    row("FileNameEd", [](SettingsValues &v) { v.FileNameEd = QStringLiteral("Pass\\foto\nB\tÄ"); },
        {{"FileNameEd", "Text=\"Pass\\\\foto\\nB\\t\xC3\x84\""}});
    row("FileTypCombo", [](SettingsValues &v) { v.FileTypCombo = 1; },
        {{"FileTypCombo", "ItemIndex=1"}});
    row("FileVarCombo", [](SettingsValues &v) { v.FileVarCombo = 5; },
        {{"FileVarCombo", "ItemIndex=5"}});
    row("FrameSize", [](SettingsValues &v) { v.FrameSize = QStringLiteral("40"); },
        {{"FrameSize", "Text=\"40\""}});
    row("ImageAutoSave", [](SettingsValues &v) { v.ImageAutoSave = true; },
        {{"ImageAutoSave", "Checked=\"True\""}});
    row("ImageAutoSave2", [](SettingsValues &v) { v.ImageAutoSave2 = true; },
        {{"ImageAutoSave2", "Checked=\"True\""}});
    row("ImageCount", [](SettingsValues &v) { v.ImageCount = 7; }, {{"ImageCount", "ItemIndex=7"}});
    row("ImageSaveDir", [](SettingsValues &v) { v.ImageSaveDir = QStringLiteral("/srv/Bü \"x\""); },
        {{"ImageSaveDir", "Text=\"/srv/B\xC3\xBC \"x\"\""}});
    row("ImgRotateLeft",
        [](SettingsValues &v) {
            v.ImgAutoRotate = false;
            v.ImgRotateLeft = true;
        },
        {{"ImgAutoRotate", "Checked=\"False\""}, {"ImgRotateLeft", "Checked=\"True\""}});
    row("ImgRotateRight",
        [](SettingsValues &v) {
            v.ImgAutoRotate = false;
            v.ImgRotateRight = true;
        },
        {{"ImgAutoRotate", "Checked=\"False\""}, {"ImgRotateRight", "Checked=\"True\""}});
    row("PrintAfterCrop", [](SettingsValues &v) { v.PrintAfterCrop = true; },
        {{"PrintAfterCrop", "Checked=\"True\""}});
    row("PrintProfileBox", [](SettingsValues &v) { v.PrintProfileBoxIndex = 1; },
        {{"PrintProfileBox", "ItemIndex=1\r\nText=\"B\xC3\xBCro\""}});
    row("RotateBeforeTileImg", [](SettingsValues &v) { v.RotateBeforeTileImg = true; },
        {{"RotateBeforeTileImg", "Checked=\"True\""}});
    row("ScaleImageCk", [](SettingsValues &v) { v.ScaleImageCk = true; },
        {{"ScaleImageCk", "Checked=\"True\""}});
    row("SchabloneBox", [](SettingsValues &v) { v.SchabloneBoxIndex = 0; },
        {{"SchabloneBox", "ItemIndex=0\r\nText=\"Pass\""}});
    row("ShowBlackWhite", [](SettingsValues &v) { v.ShowBlackWhite = true; },
        {{"ShowBlackWhite", "Checked=\"True\""}});
    row("ShowGradation", [](SettingsValues &v) { v.ShowGradation = true; },
        {{"ShowGradation", "Checked=\"True\""}});
    row("ShowRotate", [](SettingsValues &v) { v.ShowRotate = true; },
        {{"ShowRotate", "Checked=\"True\""}});
    row("WhiteBalancePipette", [](SettingsValues &v) { v.WhiteBalancePipette = true; },
        {{"WhiteBalancePipette", "Checked=\"True\""}});
    row("all at once",
        [](SettingsValues &v) {
            v.AutoWhiteBalance = true;
            v.FileNameEd = QStringLiteral("x");
            v.FileTypCombo = 1;
            v.FileVarCombo = 2;
            v.FrameSize = QStringLiteral("0");
            v.ImageAutoSave = true;
            v.ImageAutoSave2 = true;
            v.ImageCount = 6;
            v.ImageSaveDir = QStringLiteral("C:\\Bilder");
            v.ImgAutoRotate = false;
            v.ImgRotateRight = true;
            v.PrintAfterCrop = true;
            v.PrintProfileBoxIndex = 0;
            v.RotateBeforeTileImg = true;
            v.ScaleImageCk = true;
            v.SchabloneBoxIndex = 1;
            v.ShowBlackWhite = true;
            v.ShowGradation = true;
            v.ShowRotate = true;
            v.WhiteBalancePipette = true;
        },
        {{"AutoWhiteBalance", "Checked=\"True\""},
         {"FileNameEd", "Text=\"x\""},
         {"FileTypCombo", "ItemIndex=1"},
         {"FileVarCombo", "ItemIndex=2"},
         {"FrameSize", "Text=\"0\""},
         {"ImageAutoSave", "Checked=\"True\""},
         {"ImageAutoSave2", "Checked=\"True\""},
         {"ImageCount", "ItemIndex=6"},
         {"ImageSaveDir", "Text=\"C:\\\\Bilder\""},
         {"ImgAutoRotate", "Checked=\"False\""},
         {"ImgRotateRight", "Checked=\"True\""},
         {"PrintAfterCrop", "Checked=\"True\""},
         {"PrintProfileBox", "ItemIndex=0\r\nText=\"Labor\""},
         {"RotateBeforeTileImg", "Checked=\"True\""},
         {"ScaleImageCk", "Checked=\"True\""},
         {"SchabloneBox", "ItemIndex=1\r\nText=\"Visum\""},
         {"ShowBlackWhite", "Checked=\"True\""},
         {"ShowGradation", "Checked=\"True\""},
         {"ShowRotate", "Checked=\"True\""},
         {"WhiteBalancePipette", "Checked=\"True\""}});
}

void TestSettingsStore::roundTrip()
{
    QFETCH(SettingsValues, values);
    QFETCH(Sections, sections);
    ProfileService profiles(m_dir->path(), m_dialogs);

    SettingsModel model;
    model.setChoices(StoredSettings::Choices::Templates, kTemplates);
    model.setChoices(StoredSettings::Choices::PrintProfiles, kPrinters);
    model.setValues(values);
    SettingsStore store(model, profiles, m_dialogs);
    QVERIFY(store.saveNewProfile(QStringLiteral("Probe")));
    QVERIFY2(store.store(), qPrintable(store.errorString()));
    QCOMPARE(read(store.StorageName()), profileFile(sections));

    SettingsModel fresh;
    fresh.setChoices(StoredSettings::Choices::Templates, kTemplates);
    fresh.setChoices(StoredSettings::Choices::PrintProfiles, kPrinters);
    SettingsStore reader(fresh, profiles, m_dialogs);
    reader.loadProfile(QStringLiteral("probe"));
    QCOMPARE(reader.StorageName(), store.StorageName());
    QCOMPARE(reader.restore(), 23);
    for (const StoredSettings::Field &f : StoredSettings::fields()) {
        QCOMPARE(StoredSettings::storedValue(fresh.values(), f),
                 StoredSettings::storedValue(model.values(), f));
    }
    QVERIFY(fresh.values() == model.values());
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestSettingsStore::keptSelectionWrittenBack()
{
    // Written by the other installation, where a printer profile "Foto" and
    // a fifth template exist; here the lists lack them.
    const QString path = m_dir->filePath(QStringLiteral("pro1.tmp"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(profileFile({{"PrintProfileBox", "ItemIndex=1\r\nText=\"Foto\""},
                             {"SchabloneBox", "ItemIndex=4\r\nText=\"\""}}));
    }
    ProfileService profiles(m_dir->path(), m_dialogs);
    QVERIFY(profiles.setIndexEntry(QStringLiteral("Fremd"), QStringLiteral("pro1.tmp")));
    SettingsModel model;
    model.setChoices(StoredSettings::Choices::Templates, kTemplates);
    model.setChoices(StoredSettings::Choices::PrintProfiles, kPrinters);
    SettingsStore store(model, profiles, m_dialogs);
    store.loadProfile(QStringLiteral("Fremd"));
    QCOMPARE(store.restore(), 23);
    // Nothing is selected that the profile did not mean ...
    QCOMPARE(model.values().PrintProfileBoxIndex, -1);
    QCOMPARE(model.values().SchabloneBoxIndex, -1);
    QCOMPARE(model.values().PrintProfileBoxText, QString());
    // ... and the profile is written back as it was.
    const QByteArray before = read(path);
    QVERIFY(store.store());
    QCOMPARE(read(path), before);

    // Once the list has the entry, it is selected by its name.
    model.setChoices(StoredSettings::Choices::PrintProfiles,
                     {QStringLiteral("Labor"), QStringLiteral("Büro"), QStringLiteral("Foto")});
    QCOMPARE(model.values().PrintProfileBoxIndex, 2);
    QCOMPARE(model.values().PrintProfileBoxText, QStringLiteral("Foto"));
    QVERIFY(store.store());
    QCOMPARE(read(path), profileFile({{"PrintProfileBox", "ItemIndex=2\r\nText=\"Foto\""},
                                      {"SchabloneBox", "ItemIndex=4\r\nText=\"\""}}));
}

void TestSettingsStore::restoreFollowsRules_data()
{
    QTest::addColumn<SettingsValues>("before");
    QTest::addColumn<Sections>("sections");
    QTest::addColumn<SettingsValues>("after");
    SettingsValues pipetteOff;
    pipetteOff.WhiteBalancePipette = true;
    SettingsValues autoBalance = pipetteOff;
    autoBalance.AutoWhiteBalance = true;
    // The automatic white balance comes first: the pipette cannot be
    // switched back on after it.
    QTest::newRow("pipette stays off")
        << pipetteOff << Sections{{"AutoWhiteBalance", "Checked=\"True\""}} << autoBalance;
    // The checked radio button cannot be unchecked alone; the last checked one wins.
    SettingsValues left;
    left.ImgAutoRotate = false;
    left.ImgRotateLeft = true;
    QTest::newRow("rotation: none checked")
        << left
        << Sections{{"ImgAutoRotate", "Checked=\"False\""}, {"ImgRotateLeft", "Checked=\"False\""}}
        << left;
    SettingsValues right;
    right.ImgAutoRotate = false;
    right.ImgRotateRight = true;
    QTest::newRow("rotation: two checked")
        << SettingsValues()
        << Sections{{"ImgRotateLeft", "Checked=\"True\""}, {"ImgRotateRight", "Checked=\"True\""}}
        << right;
}

void TestSettingsStore::restoreFollowsRules()
{
    QFETCH(SettingsValues, before);
    QFETCH(Sections, sections);
    QFETCH(SettingsValues, after);
    const QString path = m_dir->filePath(QStringLiteral("pro2.tmp"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(profileFile(sections));
    }
    ProfileService profiles(m_dir->path(), m_dialogs);
    QVERIFY(profiles.setIndexEntry(QStringLiteral("Hand"), QStringLiteral("pro2.tmp")));
    SettingsModel model;
    model.setValues(before);
    SettingsStore store(model, profiles, m_dialogs);
    store.loadProfile(QStringLiteral("Hand"));
    store.restore();
    const SettingsValues &s = model.values();
    QCOMPARE(s.AutoWhiteBalance, after.AutoWhiteBalance);
    QCOMPARE(s.WhiteBalancePipette, after.WhiteBalancePipette);
    QCOMPARE(s.ImgAutoRotate, after.ImgAutoRotate);
    QCOMPARE(s.ImgRotateLeft, after.ImgRotateLeft);
    QCOMPARE(s.ImgRotateRight, after.ImgRotateRight);
}

PORTRIKA_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
