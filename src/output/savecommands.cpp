#include "savecommands.h"

#include "platform/clientroutines.h"
#include "platform/imagecount.h"
#include "settings/settingsvalues.h"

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

ActionState acSaveImageFastUpdate(bool isCrop, int comboIndex, bool printAfterCrop)
{
    return ActionState{isCrop && isOneByOne(comboIndex), !printAfterCrop};
}

} // namespace SaveCommands
