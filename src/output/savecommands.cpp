#include "savecommands.h"

#include "platform/clientroutines.h"
#include "platform/imagecount.h"
#include "settings/settingsvalues.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

QString dialogFolder(const SettingsValues &settings, const QString &lastSaveDir)
{
    QString fallback = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (fallback.isEmpty() || !QFileInfo(fallback).isDir())
        fallback = QDir::homePath();
    return saveFolder(settings, lastSaveDir, fallback);
}

ActionState acSaveImageFastUpdate(bool isCrop, int comboIndex, bool printAfterCrop)
{
    return ActionState{isCrop && isOneByOne(comboIndex), !printAfterCrop};
}

} // namespace SaveCommands
