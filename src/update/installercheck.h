#pragma once

#include <QByteArray>
#include <QString>

// The check a downloaded installer must pass before it runs: a detached
// CMS (PKCS#7) signature over the file's bytes, made with a certificate for
// code signing that chains to a trusted root.
namespace InstallerCheck {

// Empty when `signature` (DER or PEM) is a valid detached signature of the
// file at filePath whose signers all chain to a root in rootsFile (PEM; empty:
// the system trust store) and are allowed to sign code; otherwise a short
// English reason for the log of a test.
[[nodiscard]] QString verifySignature(const QString &filePath, const QByteArray &signature,
                                      const QString &rootsFile);

// Makes the folder at path (and its parents) if it is missing and lets
// only the current user enter it (mode 0700). False when something else
// stands there: a file, a link, or a folder of another user.
[[nodiscard]] bool preparePrivateFolder(const QString &path);

// Copies the file into a new folder under parentDir that only the current
// user may enter (mode 0700) and makes the copy executable for its owner.
// Returns the copy's path, empty on failure; *folder receives the new folder
// (also on failure, when it was made) so the caller can remove it.
[[nodiscard]] QString copyToPrivateFolder(const QString &filePath, const QString &parentDir,
                                          QString *folder);

} // namespace InstallerCheck
