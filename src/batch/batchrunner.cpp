#include "batch/batchrunner.h"

#include "platform/imagebuffer.h"
#include "platform/safesave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

QStringList collectPhotos(const QStringList &inputs, QStringList *missing)
{
    QStringList photos;
    for (const QString &input : inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            QDir dir(input);
            const QFileInfoList files =
                dir.entryInfoList(QDir::Files, QDir::Name | QDir::LocaleAware);
            for (const QFileInfo &f : files) {
                if (f.fileName().contains(QLatin1String(kTemporaryFileMarker)))
                    continue;
                photos << f.absoluteFilePath();
            }
        } else if (info.exists()) {
            photos << info.absoluteFilePath();
        } else if (missing) {
            *missing << input;
        }
    }
    return photos;
}

QString batchOutputName(const SaveService &naming, const QString &photo, const QString &base,
                        int variable, const QString &suffix)
{
    QString stem = base;
    stem.replace(u'*', QFileInfo(photo).completeBaseName());
    // -1: no extension from the quick save's two types; ours follows.
    return naming.fileName(stem, variable, -1) + u'.' + suffix;
}

namespace {

// Failures that need no work: the name is taken, or would replace the photo.
void refuseTakenNames(std::vector<BatchItem> &items, const QString &outputDir, bool overwrite)
{
    QHash<QString, QString> given; // output name (case folded) -> photo
    for (BatchItem &item : items) {
        if (!item.outcome.reason.isEmpty())
            continue; // failed already, without a name
        const QString target = QDir(outputDir).absoluteFilePath(item.outputName);
        const QString key = item.outputName.toCaseFolded();
        if (const auto earlier = given.constFind(key); earlier != given.constEnd()) {
            item.outcome.reason =
                QStringLiteral("Der Dateiname \"%1\" ist in diesem Lauf schon für \"%2\" "
                               "vergeben.")
                    .arg(item.outputName, QDir::toNativeSeparators(*earlier));
            continue;
        }
        given.insert(key, item.photo);
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            if (existing.canonicalFilePath() == QFileInfo(item.photo).canonicalFilePath())
                item.outcome.reason =
                    QStringLiteral("Der Bogen hätte denselben Namen wie das Foto selbst.");
            else if (!overwrite)
                item.outcome.reason =
                    QStringLiteral("Die Datei \"%1\" ist bereits vorhanden; sie wird nur mit "
                                   "--overwrite ersetzt.")
                        .arg(QDir::toNativeSeparators(target));
        }
    }
}

} // namespace

void runBatch(std::vector<BatchItem> &items, const PhotoJobSetup &setup, const QString &outputDir,
              int jobs, const std::function<void(const BatchProgress &)> &progress)
{
    refuseTakenNames(items, outputDir, setup.overwrite);

    QElapsedTimer clock;
    clock.start();
    const int total = int(items.size());

    std::mutex lock;
    std::condition_variable wake;
    std::deque<int> finished; // indices, in the order the workers finished them
    std::atomic<int> next{0};

    auto work = [&] {
        // Built here, so that its objects belong to this thread.
        std::unique_ptr<PhotoJob> job;
        for (int i = next++; i < total; i = next++) {
            BatchItem &item = items[size_t(i)];
            if (item.outcome.reason.isEmpty()) {
                if (!job)
                    job = std::make_unique<PhotoJob>(setup);
                item.outcome = job->makeSheet(item.photo, outputDir, item.outputName);
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                finished.push_back(i);
            }
            wake.notify_one();
        }
    };

    const int workers = std::clamp(jobs, 1, std::max(1, total));
    // Each worker's next photo decodes into the memory of its last one.
    ImageBuffer::setSpareCount(workers);
    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(work);

    int done = 0;
    while (done < total) {
        std::deque<int> batch;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(200), [&] { return !finished.empty(); });
            batch.swap(finished);
        }
        if (batch.empty()) {
            progress(BatchProgress{done, total, clock.elapsed(), nullptr});
            continue;
        }
        for (const int i : batch) {
            ++done;
            progress(BatchProgress{done, total, clock.elapsed(), &items[size_t(i)]});
        }
    }
    for (std::thread &t : threads)
        t.join();
}
