// The settings profile reader, and storing what it read.
#include "fuzzsupport.h"

#include "settings/propertiesstore.h"
#include "settings/settingsvalues.h"
#include "settings/storedsettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

QVariantList valuesOf(const PropertiesStore &store)
{
    QVariantList out;
    for (const PropertiesStore::Property &p : store.properties())
        out << p.get();
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    QByteArray full("\xEF\xBB\xBF[Main]\r\nVersion=2\r\n\r\n");
    full += "[FileNameEd: TcxPropertiesStoreComponent]\r\nText=\"Bild\\\\name\\n2\\t\"\r\n\r\n"
            "[FileTypCombo: TcxPropertiesStoreComponent]\r\nItemIndex=2\r\n\r\n"
            "[ImageAutoSave: TcxPropertiesStoreComponent]\r\nChecked=\"True\"\r\n\r\n"
            "[SchabloneBox: TcxPropertiesStoreComponent]\r\nItemIndex=1\r\n"
            "Text=\"Visum_35x45.pkx\"\r\n\r\n"
            "[FrameSize: TcxPropertiesStoreComponent]\r\nText=25\r\n\r\n";
    return {
        full,
        QByteArray("[ImageCount: TcxPropertiesStoreComponent]\nItemIndex=99999999999\n"
                   "[ShowRotate: TcxPropertiesStoreComponent]\nChecked=1.5\n"),
        QByteArray("[FrameSize: TcxPropertiesStoreComponent]\rText=\"unterminated\r"),
        QByteArray(""),
        QByteArray("not a profile at all\n"),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    static const QString path = fuzzScratchPath(QStringLiteral("profil.ini"));
    static const QString copy = fuzzScratchPath(QStringLiteral("kopie.ini"));
    fuzzWriteFile(path, bytes);

    SettingsValues values;
    PropertiesStore store(fuzzDialogs());
    StoredSettings::bindValues(store, values);
    store.setStorageName(path);
    (void)store.RestoreFrom();
    // A damaged file is set aside under a new name; keep the folder small.
    const QDir scratch = QFileInfo(path).dir();
    for (const QString &name : scratch.entryList({QStringLiteral("profil.ini.defekt*")}))
        QFile::remove(scratch.filePath(name));

    // Whatever was restored is stored and restored again unchanged.
    store.setStorageName(copy);
    if (!store.StoreTo())
        qFatal("storing failed: %s", qPrintable(store.errorString()));
    SettingsValues again;
    PropertiesStore reread(fuzzDialogs());
    StoredSettings::bindValues(reread, again);
    reread.setStorageName(copy);
    (void)reread.RestoreFrom();
    if (valuesOf(reread) != valuesOf(store))
        qFatal("a stored profile reads back differently");
}
