#include "tdata.h"

#include "app/clientroutines.h"
#include "platform/dialogservice.h"
#include "template/tmask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TData *Data = nullptr;

namespace {
QString g_selfDirOverride;
}

void TData::setSelfDirOverride(const QString &dir) { g_selfDirOverride = dir; }

TData::TData(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("Data"));
    Data = this;
    DataModuleCreate();
}

TData::~TData()
{
    DataModuleDestroy();
    if (Data == this)
        Data = nullptr;
}

void TData::DataModuleCreate()
{
    Framesize = 25;
    SelfDir = ClientRoutines::ExcludeBackslash(
        g_selfDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_selfDirOverride);
    SaveDir = ClientRoutines::GetDataFolder();
    if (SaveDir.isEmpty()) {
        // Without a data folder every stored file would land at the root of
        // the drive; use a private folder in the temporary location instead.
        const QString fallback = ClientRoutines::GetTempDir() + QStringLiteral("/Portrika-") +
                                 qEnvironmentVariable("USER", QStringLiteral("daten"));
        QDir().mkpath(fallback);
        dialogs().warning(
            QStringLiteral("Der Datenordner von Portrika konnte nicht gefunden oder angelegt "
                           "werden.\nEinstellungen und Positionen werden bis zum Beenden in "
                           "\"%1\" gespeichert.")
                .arg(QDir::toNativeSeparators(fallback)));
        SaveDir = fallback;
    }
    MaskDir = SelfDir + QStringLiteral("/Schablonen");
}

void TData::InitSystem()
{
    CommonCurveSavePath = SaveDir + QStringLiteral("/Curves");
    aSchablonen.clear();
    ClearMask();
    LoadMaskList();
    if (DoInitPropertys)
        DoInitPropertys(this);

    const QString dbDir = SaveDir + QStringLiteral("/Database");
    if (!QFileInfo(dbDir).isDir() && !QDir().mkdir(dbDir)) {
        dialogs().message(
            QStringLiteral("Fehler, das Datenbankverzeichnis konnte nicht erstellt werden."));
        return;
    }
    if (!QFileInfo(CommonCurveSavePath).isDir() && !QDir().mkdir(CommonCurveSavePath)) {
        dialogs().message(
            QStringLiteral("Fehler, das Kurvenverzeichnis konnte nicht erstellt werden."));
        return;
    }
}

void TData::DataModuleDestroy()
{
    ClearMask();
    aSchablonen.clear();
}

QString TData::GetArchivPath() const
{
    return ClientRoutines::RegReadString(RegRoot::CurrentUser, ClientRoutines::kSaveKey,
                                         QStringLiteral("ArchivFilesDir"));
}

void TData::SetArchivPath(const QString &path)
{
    ClientRoutines::RegWriteSaveString(QStringLiteral("ArchivFilesDir"), path);
}

void TData::ClearMask() { aMask.clear(); }
