#include "archive/archivetransfer.h"

#include "archive/archivestore.h"

#include <algorithm>

ArchiveTransferResult transferArchive(const ArchiveStore &from, ArchiveStore &to,
                                      const std::function<bool(int done, int total)> &progress,
                                      int batchSize)
{
    ArchiveTransferResult result;
    QList<qint64> ids = from.allIds(); // newest first
    std::reverse(ids.begin(), ids.end());
    result.total = int(ids.size());
    batchSize = std::max(1, batchSize);
    for (qsizetype first = 0; first < ids.size(); first += batchSize) {
        const QList<qint64> batch = ids.mid(first, batchSize);
        QList<ArchiveRecord> records = from.recordsWithThumbnails(batch);
        // In the source's order, so the target's numbers follow its order.
        std::sort(records.begin(), records.end(),
                  [](const ArchiveRecord &a, const ArchiveRecord &b) { return a.id < b.id; });
        const int copied = to.copyRecords(records);
        result.copied += copied;
        result.skipped += int(records.size()) - copied;
        const int done = int(std::min<qsizetype>(first + batchSize, ids.size()));
        if (progress && !progress(done, result.total) && done < result.total) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}
