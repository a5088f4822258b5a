#pragma once

#include "archive/archiveservice.h"
#include "archive/archivestore.h"
#include "output/saveservice.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

// An archive service on a fresh database folder and archive folder.
struct ArchiveFixture
{
    QTemporaryDir dir{testEnv().tempDir() + QStringLiteral("/archive-XXXXXX")};
    SettingsModel settings;
    ScriptedDialogs dialogs;
    SaveService saving{dir.path(), settings, dialogs};
    ArchiveService service{saving, dialogs};

    ArchiveFixture()
    {
        QDir().mkpath(databaseDir());
        QDir().mkpath(archiveDir());
        service.ConnectDB(databaseDir());
        service.CreateDB();
    }
    [[nodiscard]] QString databaseDir() const { return dir.path() + QStringLiteral("/Database"); }
    [[nodiscard]] QString archiveDir() const { return dir.path() + QStringLiteral("/Archiv"); }
    ArchiveStore &store() { return service.store(); }
};
