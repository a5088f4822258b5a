#pragma once

#include <QString>

// Stand-in for the Windows registry. On Windows the real registry is used;
// elsewhere each root is one INI file whose sections are key paths:
//   current user:  $PORTRIKA_REGISTRY_USER, else <config home>/Portrika/registry.ini
//   local machine: $PORTRIKA_REGISTRY_MACHINE, else /etc/portrika/registry.ini
// The local-machine store is read-only for the program.
enum class RegRoot { CurrentUser, LocalMachine };

namespace Registry {

// Empty when there is no place for the store (no home folder).
[[nodiscard]] QString storeFile(RegRoot root);

// Reads never create a key. Missing key or value: std::nullopt-like empty.
[[nodiscard]] bool readString(RegRoot root, const QString &key, const QString &name,
                              QString *value);
[[nodiscard]] bool readInteger(RegRoot root, const QString &key, const QString &name, int *value);
// Writes create the key; false when it cannot be opened for writing.
bool writeString(RegRoot root, const QString &key, const QString &name, const QString &value);
bool writeInteger(RegRoot root, const QString &key, const QString &name, int value);

} // namespace Registry
