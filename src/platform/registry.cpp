#include "registry.h"

#include "inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
QString nativePath(RegRoot root, const QString &key)
{
    return (root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER\\")
                                         : QStringLiteral("HKEY_LOCAL_MACHINE\\")) +
           key;
}
#endif

QString normalisedKey(const QString &key)
{
    QString k = key;
    k.replace(u'/', u'\\');
    while (k.endsWith(u'\\'))
        k.chop(1);
    return k;
}

} // namespace

QString Registry::storeFile(RegRoot root)
{
    if (root == RegRoot::CurrentUser) {
        const QString env = qEnvironmentVariable("PORTRIKA_REGISTRY_USER");
        if (!env.isEmpty())
            return env;
        // Without a home (HOME unset or "/") the config folder would be made
        // at the file-system root; then there is no store and writes fail.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QFileInfo configInfo(config);
        if (config.isEmpty() ||
            (!configInfo.exists() && QFileInfo(configInfo.absolutePath()).isRoot()))
            return QString();
        return config + QStringLiteral("/Portrika/registry.ini");
    }
    const QString env = qEnvironmentVariable("PORTRIKA_REGISTRY_MACHINE");
    if (!env.isEmpty())
        return env;
    return QStringLiteral("/etc/portrika/registry.ini");
}

bool Registry::readString(RegRoot root, const QString &key, const QString &name, QString *value)
{
#ifdef Q_OS_WIN
    QSettings reg(nativePath(root, key), QSettings::NativeFormat);
    if (!reg.contains(name))
        return false;
    *value = reg.value(name).toString();
    return true;
#else
    const QString file = storeFile(root);
    if (file.isEmpty())
        return false;
    const IniFile ini(file);
    const QString section = normalisedKey(key);
    if (!ini.valueExists(section, name))
        return false;
    *value = ini.readString(section, name);
    return true;
#endif
}

bool Registry::readInteger(RegRoot root, const QString &key, const QString &name, int *value)
{
    QString text;
    if (!readString(root, key, name, &text))
        return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

bool Registry::writeString(RegRoot root, const QString &key, const QString &name,
                           const QString &value)
{
#ifdef Q_OS_WIN
    QSettings reg(nativePath(root, key), QSettings::NativeFormat);
    reg.setValue(name, value);
    reg.sync();
    return reg.status() == QSettings::NoError;
#else
    if (root == RegRoot::LocalMachine)
        return false;
    const QString file = storeFile(root);
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    IniFile ini(file);
    return ini.writeString(normalisedKey(key), name, value);
#endif
}

bool Registry::writeInteger(RegRoot root, const QString &key, const QString &name, int value)
{
    return writeString(root, key, name, QString::number(value));
}
