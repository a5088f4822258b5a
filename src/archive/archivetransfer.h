#pragma once

#include <functional>

class ArchiveStore;

// "Archiv übertragen": copies the records of one archive (the embedded one)
// into another (the server's), thumbnails included, oldest first, one
// transaction per batch. A record whose folder and file name the target
// already holds is skipped, so running it again copies nothing twice and a
// cancelled or broken run can simply be started again. The photo files stay
// where they are: the target's archive folder must hold them (the studio
// copies the folder tree once).
struct ArchiveTransferResult
{
    int total = 0;   // records in the source
    int copied = 0;  // records added to the target
    int skipped = 0; // already there
    bool cancelled = false;
};

// progress(done, total) after every batch; returning false stops after that
// batch (everything copied so far stays). Throws PortrikaError when a batch
// cannot be read or stored; the batches before it stay copied.
ArchiveTransferResult transferArchive(const ArchiveStore &from, ArchiveStore &to,
                                      const std::function<bool(int done, int total)> &progress,
                                      int batchSize = 200);
