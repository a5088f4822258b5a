#include "registry.h"

#include "inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

QString normalisedKey(const QString &key)
{
    QString k = key;
    k.replace(u'/', u'\\');
    while (k.endsWith(u'\\'))
        k.chop(1);
    return k;
}

#ifdef Q_OS_WIN
// The Win32 registry directly: QSettings would create a key that is only
// read, and writes every value as a string.

HKEY rootKey(RegRoot root)
{
    return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

LPCWSTR wide(const QString &text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

// Our values are short; a larger one was not written by us.
constexpr DWORD kMaxValueBytes = 64 * 1024;

// One value's type and raw bytes; false when key or value is missing.
// The key is opened for querying only, never created.
bool queryValue(RegRoot root, const QString &key, const QString &name, DWORD *type,
                QByteArray *data)
{
    const QString path = normalisedKey(key);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(rootKey(root), wide(path), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(handle, wide(name), nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS && size > kMaxValueBytes)
        rc = ERROR_MORE_DATA;
    if (rc == ERROR_SUCCESS) {
        data->resize(qsizetype(size));
        rc = RegQueryValueExW(handle, wide(name), nullptr, type,
                              reinterpret_cast<LPBYTE>(data->data()), &size);
        data->resize(qsizetype(std::min<DWORD>(size, DWORD(data->size()))));
    }
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

// REG_SZ and REG_EXPAND_SZ as text (the stored terminator dropped),
// REG_DWORD as its decimal text; other types are not ours.
bool valueAsText(DWORD type, const QByteArray &data, QString *text)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()),
                                       data.size() / 2);
        const qsizetype end = s.indexOf(QChar(u'\0'));
        if (end >= 0)
            s.truncate(end);
        *text = s;
        return true;
    }
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD v = 0;
        std::memcpy(&v, data.constData(), sizeof v);
        *text = QString::number(qint32(v));
        return true;
    }
    return false;
}

// Opens (creating if needed) a key of the current user for setting values.
HKEY openForWriting(const QString &key)
{
    HKEY handle = nullptr;
    const QString path = normalisedKey(key);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return handle;
}
#endif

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
    DWORD type = 0;
    QByteArray data;
    return queryValue(root, key, name, &type, &data) && valueAsText(type, data, value);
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
    // A DWORD comes back as its decimal text, a string value (as older
    // versions wrote it) as itself; both parse the same way here.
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
    if (root == RegRoot::LocalMachine)
        return false;
#ifdef Q_OS_WIN
    HKEY handle = openForWriting(key);
    if (!handle)
        return false;
    // REG_SZ with its terminating null, counted in bytes.
    const LONG rc =
        RegSetValueExW(handle, wide(name), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.utf16()),
                       DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
#else
    const QString file = storeFile(root);
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    IniFile ini(file);
    return ini.writeString(normalisedKey(key), name, value);
#endif
}

bool Registry::writeInteger(RegRoot root, const QString &key, const QString &name, int value)
{
#ifdef Q_OS_WIN
    if (root == RegRoot::LocalMachine)
        return false;
    HKEY handle = openForWriting(key);
    if (!handle)
        return false;
    const DWORD v = DWORD(value); // REG_DWORD, as other programs read it
    const LONG rc = RegSetValueExW(handle, wide(name), 0, REG_DWORD,
                                   reinterpret_cast<const BYTE *>(&v), sizeof v);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
#else
    return writeString(root, key, name, QString::number(value));
#endif
}
