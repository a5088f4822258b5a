#include "platform/clientroutines.h"

#include "platform/programidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>

namespace ClientRoutines {

QString GetCommonAppDataDir()
{
    QString dir = ExcludeBackslash(
        RegReadString(RegRoot::LocalMachine, kShellFoldersKey, QStringLiteral("Common AppData")));
#ifndef Q_OS_WIN
    // No Windows shell folders here: the user's data location stands in.
    if (dir.isEmpty())
        dir =
            ExcludeBackslash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
    return dir;
}

QString GetDataFolder()
{
    const QString base = GetCommonAppDataDir();
    // Never create the data folder at a file-system root.
    if (base.isEmpty() || QDir(base).isRoot())
        return QString();
    const QString folder = base + u'/' + ProgramIdentity::name();
    if (QFileInfo(folder).isDir())
        return folder;
    // A configured machine-wide folder must exist; only its last level is
    // made. The user's own data location (no machine value) is made whole,
    // as a fresh account may not have it yet.
    const bool configured = !ExcludeBackslash(RegReadString(RegRoot::LocalMachine, kShellFoldersKey,
                                                            QStringLiteral("Common AppData")))
                                 .isEmpty();
    const bool made =
        configured ? QDir(base).mkdir(ProgramIdentity::name()) : QDir().mkpath(folder);
    return made ? folder : QString();
}

QString ExcludeBackslash(const QString &path)
{
    if (path.endsWith(u'\\') || path.endsWith(u'/'))
        return path.left(path.size() - 1);
    return path;
}

QString GetTempDir() { return ExcludeBackslash(QDir::tempPath()); }

QString RegReadString(RegRoot root, const QString &key, const QString &name)
{
    QString value;
    return Registry::readString(root, key, name, &value) ? value : QString();
}

int RegReadInteger(RegRoot root, const QString &key, const QString &name)
{
    int value = 0;
    return Registry::readInteger(root, key, name, &value) ? value : 0;
}

void RegWriteSaveString(const QString &name, const QString &value)
{
    Registry::writeString(RegRoot::CurrentUser, kSaveKey, name, value);
}

void RegWriteSaveInteger(const QString &name, int value)
{
    Registry::writeInteger(RegRoot::CurrentUser, kSaveKey, name, value);
}

QString GetUniqueFileName(const QString &prefix, unsigned unique, const QString &folder,
                          bool fullPath)
{
    const QString stem = prefix.left(3);
    const QString dir = ExcludeBackslash(folder);
    auto nameFor = [&](unsigned n) {
        return stem + QString::number(n & 0xFFFF, 16).toUpper() + QStringLiteral(".tmp");
    };
    if (unique != 0) {
        const QString name = nameFor(unique);
        return fullPath ? dir + u'/' + name : name;
    }
    // Like the system service: start somewhere unpredictable, then count up
    // until an exclusive create succeeds.
    const unsigned start = QRandomGenerator::global()->bounded(1u, 0x10000u);
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        const unsigned n = 1 + (start - 1 + i) % 0xFFFF;
        const QString name = nameFor(n);
        QFile file(dir + u'/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return fullPath ? file.fileName() : name;
        }
        if (!QFileInfo(dir).isDir())
            break;
    }
    return QString();
}

QString ChangeNameSuffix(const QString &fileName, const QString &suffix)
{
    if (fileName.isEmpty())
        return suffix;
    QString name = fileName;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name + suffix;
}

QString GetRandomStr(int count)
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString s;
    for (int i = 0; i < count; ++i)
        s += alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size())));
    return s;
}

QString GetGUIDStr() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString GetArchivSubDir(const QDate &today)
{
    return QString::asprintf("%d/%.2d", today.year(), today.month());
}

QString GetArchivFileName(int number, const QDate &today)
{
    return QString::asprintf("%d_%.2d_%.5d", today.year(), today.month(), number);
}

QString IndexedDataFile(const QString &saveDir, const QString &fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(u':') || !name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return QString();
    return saveDir + u'/' + name;
}

QString GetArchivPath()
{
    return RegReadString(RegRoot::CurrentUser, kSaveKey, QStringLiteral("ArchivFilesDir"));
}

void SetArchivPath(const QString &path)
{
    RegWriteSaveString(QStringLiteral("ArchivFilesDir"), path);
}

QString ShippedFile(const char *envName, const QString &fileName)
{
    const QString fromEnv = qEnvironmentVariable(envName);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return dir + u'/' + fileName;
}

} // namespace ClientRoutines
