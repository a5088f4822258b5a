#pragma once

#include "batch/batchrunner.h"

#include <QString>

#include <cstdio>
#include <vector>

// "0:07", "12:30", "1:02:03" for a duration in ms (whole seconds, rounded up
// from the first millisecond, so a running job never shows "0:00" left).
[[nodiscard]] QString formatBatchDuration(qint64 ms);

// The terminal's progress line: a bar, photos done of all, photos per
// second and the time left, e.g.
// "[##########----------]  5/10  2,5 Fotos/s  noch 0:02". barWidth in
// characters of the bar.
[[nodiscard]] QString batchProgressLine(int done, int total, qint64 elapsedMs, int barWidth = 30);

// Tells the user how the batch goes: on a terminal one progress line
// rewritten in place, with failures printed above it; otherwise one line
// per photo. finish() prints the summary and returns the exit status
// (0 all made, 1 some failed).
class BatchReport
{
public:
    BatchReport(std::FILE *out, std::FILE *err, bool terminal);
    void progress(const BatchProgress &p);
    int finish(const std::vector<BatchItem> &items, qint64 elapsedMs);

private:
    void write(std::FILE *stream, const QString &text);
    void clearBar();

    std::FILE *m_out;
    std::FILE *m_err;
    bool m_terminal;
    bool m_barShown = false;
};
