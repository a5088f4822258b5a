#pragma once

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

// Runs work(y0, y1) on bands of the rows [0, rows) on the available cores
// and waits for all of them. Pictures below about a megapixel stay on the
// calling thread. `work` must only touch its own rows (or its own band's
// results, indexed by the band number given as third argument).
namespace ParallelRows {

[[nodiscard]] inline int bandCount(qint64 pixels, int rows)
{
    if (pixels < 1000000 || rows < 2)
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, std::min(8, rows));
}

template <typename Work> void run(int rows, int bands, Work work)
{
    if (bands <= 1) {
        work(0, rows, 0);
        return;
    }
    const int band = (rows + bands - 1) / bands;
    std::vector<std::thread> workers;
    workers.reserve(size_t(bands - 1));
    for (int t = 1; t < bands; ++t) {
        const int y0 = std::min(rows, t * band), y1 = std::min(rows, (t + 1) * band);
        workers.emplace_back([&work, y0, y1, t] { work(y0, y1, t); });
    }
    work(0, std::min(rows, band), 0);
    for (auto &w : workers)
        w.join();
}

} // namespace ParallelRows
