#pragma once

#include "platform/layerpos.h"
#include "template/tmask.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ArchiveService;
class CorrectionService;
class CurvePresets;
class DialogService;
class FaceService;
class LayerPositions;
class LayerStack;
class PaperModel;
class PrintDevice;
class PrinterProfiles;
class ProfileService;
class PropertiesStore;
class SaveService;
class SettingsModel;
class SettingsStore;
class SheetBuilder;
class TemplateStore;
class UpdateService;

// The central data module: the storage folders of the run and the services
// of the subsystems, under the operation names the rest of the program is
// written against. Each operation only forwards to its service. The main
// window owns the one instance.
class TData : public QObject
{
    Q_OBJECT
public:
    explicit TData(DialogService &dialogs, QObject *parent = nullptr);
    ~TData() override;

    // --- the services
    [[nodiscard]] SettingsModel &settings() { return *m_settings; }
    [[nodiscard]] const SettingsModel &settings() const { return *m_settings; }
    [[nodiscard]] TemplateStore &templates() { return *m_templates; }
    [[nodiscard]] const TemplateStore &templates() const { return *m_templates; }
    [[nodiscard]] LayerPositions &positions() { return *m_positions; }
    [[nodiscard]] ProfileService &profiles() { return *m_profiles; }
    [[nodiscard]] SettingsStore &settingsStore() { return *m_settingsStore; }
    [[nodiscard]] const SheetBuilder &sheet() const { return *m_sheet; }
    [[nodiscard]] SaveService &saving() { return *m_saving; }
    [[nodiscard]] CorrectionService &corrections() { return *m_corrections; }
    [[nodiscard]] UpdateService &updates() { return *m_updates; }
    [[nodiscard]] CurvePresets &curvePresets() { return *m_curvePresets; }
    [[nodiscard]] ArchiveService &archive() { return *m_archive; }
    [[nodiscard]] FaceService &face() { return *m_face; }
    // Photo paper ("Druckbogen"), read from "pkx.ini" at creation.
    [[nodiscard]] PaperModel &paper() { return *m_paper; }
    [[nodiscard]] DialogService &dialogs() { return m_dialogs; }

    // --- start-up and storage
    void DataModuleCreate();
    void InitSystem();
    void DataModuleDestroy();
    [[nodiscard]] QString GetArchivPath() const;
    void SetArchivPath(const QString &path);
    [[nodiscard]] QString pkxIniPath() const { return SaveDir + QStringLiteral("/pkx.ini"); }
    // Test hook: the program folder (normally the folder of the executable).
    static void setSelfDirOverride(const QString &dir);

    // --- template list and elements
    bool LoadMaskList();
    [[nodiscard]] QStringList GetSchablonenList() const;
    [[nodiscard]] QString GetMaskFileName(int index) const;
    bool MaskLoadFromFile(const QString &fileName);
    void ClearMask();
    [[nodiscard]] const std::vector<TMask> &aMask() const;
    [[nodiscard]] QString MaskName() const;
    [[nodiscard]] qint32 CurrentMaskWidth() const;
    [[nodiscard]] qint32 CurrentMaskHeight() const;

    // --- overlay layer and stored positions
    void DrawMask(LayerStack &view);
    // True when a stored position for this template and photo size was applied.
    bool LoadLayer(LayerStack &view);
    [[nodiscard]] TLayerPos ReadLayerPosFromIni(const QString &section) const;
    void SaveLayerPosToIni(const QString &section, const TLayerPos &p);

    // --- crop and sheet
    bool CropImage(LayerStack &view, int tileIndex);
    void TileImage(LayerStack &view, int tileIndex);

    // --- settings profiles
    [[nodiscard]] QString profilesIniPath() const
    {
        return SaveDir + QStringLiteral("/Profiles.ini");
    }
    void LoadProfile(const QString &name, PropertiesStore &store);
    bool SaveNewProfile(const QString &name, PropertiesStore &store); // throws PortrikaError
    bool SaveProfileToIni(const QString &section, const QString &value);
    void DeleteProfile(const QString &section);

    // --- printer profiles (sheet/printerprofiles.h)
    // The program's printer; set once by the main window before anything prints.
    void setPrintDevice(PrintDevice &device);
    // The profile list is printerProfiles().profileNames().
    [[nodiscard]] PrinterProfiles &printerProfiles() const;
    bool SavePrinterProfileToIni(const QString &Section, const QString &Value);
    bool SavePrintProfile(const QString &Name);        // throws PortrikaError
    bool LoadPrintProfile(const QString &Name);        // throws PortrikaError
    bool DeletePrinterProfile(const QString &Section); // throws PortrikaError

    // --- saving
    [[nodiscard]] QString GetFileName(const QString &aName, int aVar, int aExt,
                                      const QDateTime &now = QDateTime::currentDateTime()) const;
    void SaveImage(LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                   bool aScaleImg);
    void SaveIptcToImage(LayerStack &view, const QString &aFirstLine, const QString &aKeyWords);
    bool RewriteIptcToImage(const QString &aFileName, const QString &aFirstLine,
                            const QString &aKeyWords);

    // --- update check (update/updateservice.h): starts it in the background
    void Check4Updates();

    // --- image archive (archive/archiveservice.h)
    bool ConnectDB(const QString &aDatabasePath); // throws PortrikaError
    bool CreateDB();                              // throws PortrikaError
    // Connects the archive as the user's settings say (embedded database in
    // the data folder, or the server) and brings its schema up to date. A
    // failure is shown; the program then works without the archive.
    void ConnectArchive();
    // The folder of the embedded archive's database.
    [[nodiscard]] QString archiveDatabaseDir() const
    {
        return SaveDir + QStringLiteral("/Database");
    }
    void SaveImageToArchiv(LayerStack &view, const QString &aSaveDir, const QString &aKeyWords,
                           const QString &aFirstLine);
    [[nodiscard]] QString GetFileNameFromRecord(const QString &aSaveDir) const;

    // Fields, in the order the data module declares them.
    QString SaveDir; // the data folder, fixed for the run
    QString SelfDir; // folder of the program file
    QString MaskDir; // SelfDir + "/Schablonen"
    QString CommonCurveSavePath;

    // The photo as opened (kept by the save service for its proposals; the
    // photo document tells it).
    [[nodiscard]] QString OrgFileName() const;
    void setOrgFileName(const QString &fileName);

signals:
    // Raised once by InitSystem to let the settings bind and restore the
    // stored profile.
    void DoInitPropertys();

private:
    DialogService &m_dialogs;
    std::unique_ptr<SettingsModel> m_settings;
    std::unique_ptr<TemplateStore> m_templates;
    std::unique_ptr<LayerPositions> m_positions;
    std::unique_ptr<ProfileService> m_profiles;
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<SheetBuilder> m_sheet;
    std::unique_ptr<SaveService> m_saving;
    std::unique_ptr<PrinterProfiles> m_printerProfiles;
    std::unique_ptr<CorrectionService> m_corrections;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<CurvePresets> m_curvePresets;
    std::unique_ptr<ArchiveService> m_archive;
    std::unique_ptr<FaceService> m_face;
    std::unique_ptr<PaperModel> m_paper;
};
