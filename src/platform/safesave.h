#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Replaces fileName with bytes through a temporary file and a rename, so a
// failed write leaves the old file as it was and no temporary file behind.
// Returns false with Qt's error text when anything fails.
bool saveFileContents(const QString &fileName, const QByteArray &bytes,
                      QString *errorString = nullptr);

// Commits an open QSaveFile only when everything written so far reached
// the disk. QSaveFile::commit() alone renames a short file over the old one
// when the disk fills up after a partial write.
bool commitSaveFile(QSaveFile &file);
