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

// The summary, e.g. "3 von 4 Bögen erstellt, 1 fehlgeschlagen (0:02,
// 1,5 Fotos/s)"; photos per second count the sheets made only.
[[nodiscard]] QString batchSummaryLine(int made, int total, qint64 elapsedMs);

// The progress line for a terminal `columns` characters wide: the bar
// shrinks (to no fewer than 10 characters, then it goes), then the line is
// cut, so that it never reaches the last column: a line that does wraps,
// and every update would begin a new line.
[[nodiscard]] QString batchProgressLineFor(int columns, int done, int total, qint64 elapsedMs);

// The width of the terminal `stream` writes to, in characters; else the
// COLUMNS variable's; else 80.
[[nodiscard]] int terminalColumns(std::FILE *stream);

// Tells the user how the batch goes: on a terminal one progress line
// rewritten in place, with failures printed above it; otherwise one line
// per photo. finish() prints the summary (photos per second counting the
// sheets made) and returns the exit status (0 all made, 1 some failed).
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
