#pragma once

#include "settings/settingsvalues.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LayerStack;
class PropertiesStore;
struct TMask;

// Rectangle of the overlay in photo pixels; in "pkx.ini" section "mainFm"
// it also carries the main window's placement (PosX = top, PosY = left).
struct TLayerPos
{
    qint32 PosX = 0;
    qint32 PosY = 0;
    qint32 Width = 0;
    qint32 Height = 0;
};

using TOnInitPropertyEvent = std::function<void(QObject *sender)>;

// The central data module: storage folders, the current template and the
// operations on the photo view that several windows share. One instance,
// Data, lives as long as the main window.
class TData : public QObject
{
    Q_OBJECT
public:
    explicit TData(QObject *parent = nullptr);
    ~TData() override;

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

    // --- overlay layer and stored positions
    void DrawMask(LayerStack &view);
    void LoadLayer(LayerStack &view);
    [[nodiscard]] TLayerPos ReadLayerPosFromIni(const QString &section) const;
    void SaveLayerPosToIni(const QString &section, const TLayerPos &p);

    // --- crop and sheet
    // Stores the overlay's rectangle, cuts the photo to it, removes the
    // overlay and builds the sheet. False (after telling the user) when no
    // template is placed; nothing is cut then. Throws PortrikaError.
    bool CropImage(LayerStack &view, int tileIndex);
    // Turns the cut photo (layer 0) into the sheet. Throws PortrikaError.
    void TileImage(LayerStack &view, int tileIndex);
    // Archive step of TileImage, run with the bordered single photo when
    // settings.ImageAutoSave is on; unset until the archive is wired.
    std::function<void(LayerStack &view)> ArchiveTileImage;

    // --- settings profiles
    [[nodiscard]] QString profilesIniPath() const
    {
        return SaveDir + QStringLiteral("/Profiles.ini");
    }
    void GetProfileList(QStringList &list) const;
    void LoadProfile(const QString &name, PropertiesStore &store);
    bool SaveNewProfile(const QString &name, PropertiesStore &store); // throws PortrikaError
    bool SaveProfileToIni(const QString &section, const QString &value);
    void DeleteProfile(const QString &section);

    // --- saving
    // Generated file name (no folder): base + naming variable + extension.
    // now is taken once; tests pass a fixed moment.
    [[nodiscard]] QString GetFileName(const QString &aName, int aVar, int aExt,
                                      const QDateTime &now = QDateTime::currentDateTime()) const;
    // Saves the photo of the view. Empty aFileName: the save dialog; otherwise
    // aSaveDir/aFileName directly (413 x 531 px first when aScaleImg). Throws
    // PortrikaError when the file cannot be written; the target stays as it was.
    void SaveImage(LayerStack &view, const QString &aSaveDir, const QString &aFileName,
                   bool aScaleImg);
    // Sets IPTC 2:5 (title) and 2:25 (keywords) in the photo's metadata.
    void SaveIptcToImage(LayerStack &view, const QString &aFirstLine, const QString &aKeyWords);
    // Replaces the IPTC block of an existing JPEG by exactly 2:5 and 2:25.
    // False when the file is missing (nothing happens) or the rewrite failed
    // (message shown, file unchanged).
    bool RewriteIptcToImage(const QString &aFileName, const QString &aFirstLine,
                            const QString &aKeyWords);
    QString LastSaveDir; // folder of the last manual save, for this run only

    // Fields, in the order the data module declares them.
    std::vector<std::unique_ptr<TMask>> aMask; // elements of the current template
    QStringList aSchablonen;                   // the template list, "Name=FileName"
    qint32 CurrentMaskWidth = 0;
    qint32 CurrentMaskHeight = 0;
    QString OpenDir; // folder of the photo opened last, with trailing separator
    QString SaveDir; // the data folder, fixed for the run
    QString SelfDir; // folder of the program file
    QString MaskDir; // SelfDir + "/Schablonen"
    QString MaskName;
    QString OrgFileName;
    QString CommonCurveSavePath;
    qint32 Framesize = 25; // gap between tiles in px
    TOnInitPropertyEvent DoInitPropertys;

    SettingsValues settings; // mirror of the settings window's stored controls
};

// The one instance, set while it exists.
extern TData *Data;
