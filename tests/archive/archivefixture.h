#pragma once

#include "archive/archiveservice.h"
#include "archive/archivestore.h"
#include "output/saveservice.h"
#include "platform/archiveconnection.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

// An archive service on a fresh database (the embedded one in its own folder,
// or a fresh database on a server) and a fresh archive folder.
struct ArchiveFixture
{
    QTemporaryDir dir{testEnv().tempDir() + QStringLiteral("/archive-XXXXXX")};
    SettingsModel settings;
    ScriptedDialogs dialogs;
    SaveService saving{dir.path(), settings, dialogs};
    ArchiveService service{saving, dialogs};
    std::optional<ArchiveConnection> server;

    explicit ArchiveFixture(std::optional<ArchiveConnection> onServer = std::nullopt)
        : server(std::move(onServer))
    {
        QDir().mkpath(databaseDir());
        QDir().mkpath(archiveDir());
        connect(service);
        service.createSchema();
    }
    // Connects a service (this one again, or another) to the same database.
    void connect(ArchiveService &s) const
    {
        if (server)
            s.connectServer(*server);
        else
            s.connectEmbedded(databaseDir());
    }
    // The same for a bare store.
    void open(ArchiveStore &store) const
    {
        if (server)
            store.openServer(*server);
        else
            store.open(databaseDir());
    }
    [[nodiscard]] bool onServer() const { return server.has_value(); }
    [[nodiscard]] QString databaseDir() const { return dir.path() + QStringLiteral("/Database"); }
    [[nodiscard]] QString archiveDir() const { return dir.path() + QStringLiteral("/Archiv"); }
    ArchiveStore &store() { return service.store(); }
};
