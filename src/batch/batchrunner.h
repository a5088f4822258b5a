#pragma once

#include "batch/photojob.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One photo of a batch and what became of it.
struct BatchItem
{
    QString photo;      // absolute path
    QString outputName; // bare file name in the output folder
    PhotoOutcome outcome;
};

// The photos named by the arguments: files as given, folders with the files
// directly inside them (sorted by name, hidden files and our temporary files
// left out). Each path that is neither goes into *missing.
[[nodiscard]] QStringList collectPhotos(const QStringList &inputs, QStringList *missing);

// The output name of a photo: base with "*" replaced by the photo's name
// without extension, then the naming variable of the quick save, then
// "." + suffix.
[[nodiscard]] QString batchOutputName(const SaveService &naming, const QString &photo,
                                      const QString &base, int variable, const QString &suffix);

// Runs the photos through up to `jobs` workers (each with a PhotoJob of its
// own, so at most that many photos are in memory). Items that come with a
// reason have failed already and are only reported. Photos whose output
// name repeats one of this run, names the photo itself or names an existing
// file (unless setup.overwrite) fail before any work. progress runs on the
// calling thread after every photo and, while work goes on, about every
// 200 ms with no photo (to move the clock on).
struct BatchProgress
{
    int done = 0; // photos finished so far
    int total = 0;
    qint64 elapsedMs = 0;
    const BatchItem *finished = nullptr; // the photo just finished, or none (a tick)
};
void runBatch(std::vector<BatchItem> &items, const PhotoJobSetup &setup, const QString &outputDir,
              int jobs, const std::function<void(const BatchProgress &)> &progress);
