#include "settingschecks.h"

#include "platform/imagecount.h"
#include "settingsvalues.h"

#include <QFileInfo>

namespace SettingsChecks {

namespace {

QString folderProblem(const QString &dir)
{
    if (dir.isEmpty())
        return QStringLiteral("Bitte geben Sie ein Verzeichnis an!");
    if (!QFileInfo(dir).isDir())
        return QStringLiteral("Das Verzeichnis ist ungültig!");
    return {};
}

} // namespace

QString autoSaveProblem(const SettingsValues &values)
{
    return folderProblem(values.ImageDestinationDir);
}

QString autoSave2Problem(const SettingsValues &values)
{
    if (QString problem = folderProblem(values.ImageSaveDir); !problem.isEmpty())
        return problem;
    if (!isOneByOne(values.ImageCount))
        return QStringLiteral("Die Bildanzahl muss 1x1 betragen!");
    if (values.FileNameEd.isEmpty())
        return QStringLiteral("Geben Sie einen Dateinamen an!");
    return {};
}

QString browseStart(const QString &folder)
{
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace SettingsChecks
