#include "savecommands.h"

#include "app/clientroutines.h"
#include "app/tdata.h"
#include "platform/layerstack.h"

#include <QFileInfo>

namespace SaveCommands {

QString saveFolder(const SettingsValues &settings, const QString &lastSaveDir,
                   const QString &saveDir)
{
    // A trailing "\" is a separator in folder texts written on Windows.
    if (!settings.ImageSaveDir.isEmpty() &&
        QFileInfo(ClientRoutines::ExcludeBackslash(settings.ImageSaveDir)).isDir())
        return settings.ImageSaveDir;
    if (!lastSaveDir.isEmpty())
        return lastSaveDir;
    return saveDir;
}

void acSaveExecute(LayerStack &view)
{
    Q_ASSERT(Data);
    Data->SaveImage(view, saveFolder(Data->settings, Data->LastSaveDir, Data->SaveDir), QString(),
                    false);
}

void acSaveImageFastExecute(LayerStack &view)
{
    Q_ASSERT(Data);
    const SettingsValues &s = Data->settings;
    Data->SaveImage(view, saveFolder(s, Data->LastSaveDir, Data->SaveDir),
                    Data->GetFileName(s.FileNameEd, s.FileVarCombo, s.FileTypCombo),
                    s.ScaleImageCk);
}

void autoSaveAfterCrop(LayerStack &view)
{
    Q_ASSERT(Data);
    if (Data->settings.ImageAutoSave2)
        acSaveImageFastExecute(view);
}

ActionState acSaveImageFastUpdate(bool isCrop, int comboIndex, bool printAfterCrop)
{
    return ActionState{isCrop && comboIndex == kOneByOne, !printAfterCrop};
}

} // namespace SaveCommands
