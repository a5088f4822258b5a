#pragma once

#include "settings/settingsvalues.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LayerStack;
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
    // (declared by the sheet code)

    // --- settings profiles
    // (declared by the settings code)

    // --- saving
    // (declared by the output code)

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
    bool databaseFolderOk = false; // "Database" exists after InitSystem
};

// The one instance, set while it exists.
extern TData *Data;
