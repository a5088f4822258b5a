#pragma once

#include <QByteArray>
#include <QString>

#include "platform/safesave.h"

// Replaces fileName by bytes through saveFileContents(): the old file stays
// untouched and no temporary file is left when anything fails. A file marked read-only
// is refused. On failure: false and a German reason in *error. With
// ExistingFile::Keep an existing file is never replaced (reason: it exists).
[[nodiscard]] bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *error,
                               ExistingFile existing = ExistingFile::Replace);

// The same for a file made piece by piece (see saveFileStreamed()).
[[nodiscard]] bool replaceFileStreamed(const QString &fileName, const FileProducer &produce,
                                       QString *error,
                                       ExistingFile existing = ExistingFile::Replace);
