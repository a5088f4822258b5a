#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Every file this program replaces goes through here: the bytes are written
// to a temporary file beside the target, "<name>.portrika-tmp-XXXXXX", flushed
// to the disk and only then renamed over the target. A failed write leaves
// the old file as it was and no temporary file behind; a temporary file
// found later (the program was killed in between) is recognisably ours and
// can be removed with removeStaleTemporaryFiles().
//
// On failure: false and *errorString holds a German sentence naming the
// first real cause (no space left, read-only disk, no permission).
//
// ExistingFile::Keep never replaces anything: the rename itself refuses a
// target that exists by then (also one created after any check of the
// caller), and the temporary file goes again.
enum class ExistingFile { Replace, Keep };
bool saveFileContents(const QString &fileName, const QByteArray &bytes,
                      QString *errorString = nullptr,
                      ExistingFile existing = ExistingFile::Replace);

// The same road for a file made piece by piece: produce() hands each piece
// to `write` in order (false from `write`: the disk refused, stop) and
// returns false with a German reason in *why when it cannot make the file.
// Nothing but the temporary file ever holds the whole content.
using FileWriteFunction = std::function<bool(const char *data, qsizetype size)>;
using FileProducer = std::function<bool(const FileWriteFunction &write, QString *why)>;
bool saveFileStreamed(const QString &fileName, const FileProducer &produce,
                      QString *errorString = nullptr,
                      ExistingFile existing = ExistingFile::Replace);

// The marker in our temporary files' names.
inline constexpr char kTemporaryFileMarker[] = ".portrika-tmp-";

// Removes temporary files of ours that a killed process left in folder (not
// below it). Files younger than minimumAgeSeconds are left alone: they may
// belong to a save of a second running copy of the program. Returns how
// many were removed.
int removeStaleTemporaryFiles(const QString &folder, qint64 minimumAgeSeconds = 600);

// The same, the first time this process asks for folder only: for the
// folder a save writes into, which a batch may write thousands of times.
// What earlier runs left goes with the first save; listing the folder again
// for every photo would cost more than all the saves. Safe from several
// threads at once. Returns how many were removed.
int removeStaleTemporaryFilesOnce(const QString &folder);

// The German text for a failed write with the system's error number.
[[nodiscard]] QString writeErrorText(int systemError);
