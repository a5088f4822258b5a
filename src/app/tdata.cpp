#include "tdata.h"

#include "archive/archiveservice.h"
#include "corrections/correctionservice.h"
#include "corrections/curvepresets.h"
#include "face/faceservice.h"
#include "output/saveservice.h"
#include "platform/archiveconnection.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/portrikaerror.h"
#include "platform/safesave.h"
#include "settings/papermodel.h"
#include "settings/profileservice.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstore.h"
#include "sheet/papersettings.h"
#include "sheet/printerprofiles.h"
#include "sheet/sheetbuilder.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"
#include "update/updateservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_selfDirOverride;
}

void TData::setSelfDirOverride(const QString &dir) { g_selfDirOverride = dir; }

TData::TData(DialogService &dialogs, QObject *parent) : QObject(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Data"));
    DataModuleCreate();
}

TData::~TData() { DataModuleDestroy(); }

void TData::DataModuleCreate()
{
    SelfDir = ClientRoutines::ExcludeBackslash(
        g_selfDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_selfDirOverride);
    SaveDir = ClientRoutines::GetDataFolder();
    if (SaveDir.isEmpty()) {
        // Without a data folder every stored file would land at the root of
        // the drive; use a private folder in the temporary location instead.
        const QString fallback = ClientRoutines::GetTempDir() + QStringLiteral("/Portrika-") +
                                 qEnvironmentVariable("USER", QStringLiteral("daten"));
        QDir().mkpath(fallback);
        m_dialogs.warning(
            QStringLiteral("Der Datenordner von Portrika konnte nicht gefunden oder angelegt "
                           "werden.\nEinstellungen und Positionen werden bis zum Beenden in "
                           "\"%1\" gespeichert.")
                .arg(QDir::toNativeSeparators(fallback)));
        SaveDir = fallback;
    }
    MaskDir = SelfDir + QStringLiteral("/Schablonen");

    m_settings = std::make_unique<SettingsModel>();
    m_templates = std::make_unique<TemplateStore>(MaskDir, m_dialogs);
    m_positions = std::make_unique<LayerPositions>(pkxIniPath(), m_dialogs);
    m_profiles = std::make_unique<ProfileService>(SaveDir, m_dialogs);
    m_settingsStore = std::make_unique<SettingsStore>(*m_settings, *m_profiles, m_dialogs);
    m_sheet = std::make_unique<SheetBuilder>(*m_templates, *m_positions, *m_settings, m_dialogs);
    m_saving = std::make_unique<SaveService>(SaveDir, *m_settings, m_dialogs);
    // Left by a run that was killed while replacing "pkx.ini" or a profile.
    removeStaleTemporaryFiles(SaveDir);
    m_corrections = std::make_unique<CorrectionService>();
    m_updates = std::make_unique<UpdateService>(
        UpdateSettings::read(pkxIniPath(), UpdateSettings::userTempFolder()), m_dialogs);
    CommonCurveSavePath = SaveDir + QStringLiteral("/Curves"); // made by InitSystem
    m_curvePresets = std::make_unique<CurvePresets>(CommonCurveSavePath, m_dialogs);
    m_archive = std::make_unique<ArchiveService>(*m_saving, m_dialogs);
    m_face = std::make_unique<FaceService>(pkxIniPath());
    m_paper = std::make_unique<PaperModel>(PaperSettings::choices());
    PaperStore::restore(*m_paper, pkxIniPath());
}

void TData::InitSystem()
{
    m_templates->setListLines({});
    ClearMask();
    LoadMaskList();
    emit DoInitPropertys();

    const QString dbDir = archiveDatabaseDir();
    if (!QFileInfo(dbDir).isDir() && !QDir().mkdir(dbDir)) {
        m_dialogs.message(
            QStringLiteral("Fehler, das Datenbankverzeichnis konnte nicht erstellt werden."));
        return;
    }
    if (!QFileInfo(CommonCurveSavePath).isDir() && !QDir().mkdir(CommonCurveSavePath)) {
        m_dialogs.message(
            QStringLiteral("Fehler, das Kurvenverzeichnis konnte nicht erstellt werden."));
        return;
    }
    ConnectArchive();
}

void TData::ConnectArchive()
{
    // Without its database the program still works; archiving and the
    // browser then say that the archive is not available.
    try {
        const ArchiveConnection server = ClientRoutines::GetArchivConnection();
        if (server.server ? m_archive->connectServer(server) : ConnectDB(archiveDatabaseDir()))
            CreateDB();
    } catch (const PortrikaError &e) {
        m_archive->store().close();
        m_dialogs.errorWithDetails(e.message(), e.details());
    }
}

void TData::DataModuleDestroy()
{
    if (!m_templates)
        return;
    ClearMask();
    m_templates->setListLines({});
}

QString TData::GetArchivPath() const { return ClientRoutines::GetArchivPath(); }

void TData::SetArchivPath(const QString &path) { ClientRoutines::SetArchivPath(path); }

// --- template list and elements

bool TData::LoadMaskList() { return m_templates->loadList(); }

QStringList TData::GetSchablonenList() const { return m_templates->names(); }

QString TData::GetMaskFileName(int index) const { return m_templates->fileName(index); }

bool TData::MaskLoadFromFile(const QString &fileName) { return m_templates->load(fileName); }

void TData::ClearMask() { m_templates->clear(); }

const std::vector<TMask> &TData::aMask() const { return m_templates->elements(); }

QString TData::MaskName() const { return m_templates->maskName(); }

qint32 TData::CurrentMaskWidth() const { return m_templates->frameSize().width(); }

qint32 TData::CurrentMaskHeight() const { return m_templates->frameSize().height(); }

// --- overlay layer and stored positions

void TData::DrawMask(LayerStack &view) { m_templates->drawMask(view); }

bool TData::LoadLayer(LayerStack &view) { return m_templates->loadLayer(view, *m_positions); }

TLayerPos TData::ReadLayerPosFromIni(const QString &section) const
{
    return m_positions->read(section);
}

void TData::SaveLayerPosToIni(const QString &section, const TLayerPos &p)
{
    m_positions->save(section, p);
}

// --- crop and sheet

bool TData::CropImage(LayerStack &view, int tileIndex)
{
    return m_sheet->crop(view, {.tileIndex = tileIndex}).made;
}

void TData::TileImage(LayerStack &view, int tileIndex) { m_sheet->tile(view, tileIndex); }

// --- settings profiles

void TData::LoadProfile(const QString &name, PropertiesStore &store)
{
    m_profiles->bind(name, store);
}

bool TData::SaveNewProfile(const QString &name, PropertiesStore &store)
{
    return m_profiles->create(name, store);
}

bool TData::SaveProfileToIni(const QString &section, const QString &value)
{
    return m_profiles->setIndexEntry(section, value);
}

void TData::DeleteProfile(const QString &section) { m_profiles->remove(section); }

// --- saving

QString TData::GetFileName(const QString &aName, int aVar, int aExt, const QDateTime &now) const
{
    return m_saving->fileName(aName, aVar, aExt, now);
}

void TData::SaveImage(LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                      bool aScaleImg)
{
    m_saving->saveImage(view, aSaveDir, aFileName, aScaleImg);
}

void TData::SaveIptcToImage(LayerStack &view, const QString &aFirstLine, const QString &aKeyWords)
{
    m_saving->writeIptc(view, aFirstLine, aKeyWords);
}

bool TData::RewriteIptcToImage(const QString &aFileName, const QString &aFirstLine,
                               const QString &aKeyWords)
{
    return m_saving->rewriteIptc(aFileName, aFirstLine, aKeyWords);
}

QString TData::OrgFileName() const { return m_saving->originalFileName(); }

void TData::setOrgFileName(const QString &fileName) { m_saving->setOriginalFileName(fileName); }

// --- image archive

bool TData::ConnectDB(const QString &aDatabasePath)
{
    return m_archive->connectEmbedded(aDatabasePath);
}

bool TData::CreateDB() { return m_archive->createSchema(); }

void TData::SaveImageToArchiv(LayerStack &view, const QString &aSaveDir, const QString &aKeyWords,
                              const QString &aFirstLine)
{
    m_archive->archiveImage(view, aSaveDir, aKeyWords, aFirstLine, MaskName());
}

QString TData::GetFileNameFromRecord(const QString &aSaveDir) const
{
    return m_archive->fileNameFromRecord(aSaveDir);
}

// --- printer profiles

void TData::setPrintDevice(PrintDevice &device)
{
    m_printerProfiles = std::make_unique<PrinterProfiles>(
        SaveDir, device, [](const QString &prefix, const QString &folder) {
            return ClientRoutines::GetUniqueFileName(prefix, 0, folder, false);
        });
    // Left by a run that was killed while saving a printer profile.
    m_printerProfiles->removeStaleProfileFiles();
}

PrinterProfiles &TData::printerProfiles() const
{
    Q_ASSERT(m_printerProfiles);
    return *m_printerProfiles;
}

bool TData::SavePrinterProfileToIni(const QString &Section, const QString &Value)
{
    return printerProfiles().setIndexEntry(Section, Value);
}

bool TData::SavePrintProfile(const QString &Name) { return printerProfiles().save(Name); }

bool TData::LoadPrintProfile(const QString &Name) { return printerProfiles().load(Name); }

bool TData::DeletePrinterProfile(const QString &Section)
{
    return printerProfiles().remove(Section);
}

void TData::Check4Updates() { m_updates->startCheck(); }
