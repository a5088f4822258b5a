#include "batch/batchreport.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#elif defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

QString oneLine(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
}

QString rateText(int done, qint64 elapsedMs)
{
    const double perSecond = elapsedMs > 0 ? done * 1000.0 / double(elapsedMs) : 0.0;
    return QLocale(QLocale::German).toString(perSecond, 'f', perSecond < 10 ? 1 : 0);
}

} // namespace

QString formatBatchDuration(qint64 ms)
{
    const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

// Everything after the bar: "  5/10  2,5 Fotos/s  noch 0:02".
QString progressFigures(int done, int total, qint64 elapsedMs)
{
    const int digits = int(QString::number(total).size());
    QString text = QStringLiteral("  %1/%2").arg(done, digits).arg(total);
    text += QStringLiteral("  %1 Fotos/s").arg(rateText(done, elapsedMs));
    if (done > 0 && done < total) {
        const qint64 left = elapsedMs * (total - done) / done;
        text += QStringLiteral("  noch ") + formatBatchDuration(left);
    } else if (done == 0) {
        text += QStringLiteral("  noch ?");
    }
    return text;
}

QString progressBar(int done, int total, int barWidth)
{
    const int filled = total > 0 ? int(qint64(barWidth) * done / total) : barWidth;
    return u'[' + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
}

} // namespace

QString batchProgressLine(int done, int total, qint64 elapsedMs, int barWidth)
{
    return progressBar(done, total, barWidth) + progressFigures(done, total, elapsedMs);
}

QString batchProgressLineFor(int columns, int done, int total, qint64 elapsedMs)
{
    constexpr int kWidestBar = 30;
    constexpr int kNarrowestBar = 10;
    const int room = std::max(0, columns - 1);
    const QString figures = progressFigures(done, total, elapsedMs);
    const int barWidth = std::min(kWidestBar, room - int(figures.size()) - 2); // 2: the brackets
    if (barWidth >= kNarrowestBar)
        return progressBar(done, total, barWidth) + figures;
    return figures.mid(2).left(room); // without the bar's two blanks
}

int terminalColumns(std::FILE *stream)
{
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (console != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(console, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#elif defined(Q_OS_UNIX)
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(stream);
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

QString batchSummaryLine(int made, int total, qint64 elapsedMs)
{
    return QStringLiteral("%1 von %2 %3 erstellt, %4 fehlgeschlagen (%5, %6 Fotos/s).")
        .arg(made)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("Bogen") : QStringLiteral("Bögen"))
        .arg(total - made)
        .arg(formatBatchDuration(elapsedMs), rateText(made, elapsedMs));
}

BatchReport::BatchReport(std::FILE *out, std::FILE *err, bool terminal)
    : m_out(out), m_err(err), m_terminal(terminal)
{
}

void BatchReport::write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void BatchReport::clearBar()
{
    if (m_barShown)
        write(m_out, QStringLiteral("\r\033[K"));
    m_barShown = false;
}

void BatchReport::progress(const BatchProgress &p)
{
    if (p.finished && !p.finished->outcome.made) {
        clearBar();
        write(m_err, QStringLiteral("[%1/%2] %3: Fehler: %4\n")
                         .arg(p.done)
                         .arg(p.total)
                         .arg(QDir::toNativeSeparators(p.finished->photo),
                              oneLine(p.finished->outcome.reason)));
    } else if (p.finished && !m_terminal) {
        write(m_out, QStringLiteral("[%1/%2] %3 -> %4\n")
                         .arg(p.done)
                         .arg(p.total)
                         .arg(QDir::toNativeSeparators(p.finished->photo), p.finished->outputName));
    }
    if (p.finished && p.finished->outcome.made && !p.finished->outcome.notes.isEmpty()) {
        clearBar();
        for (const QString &note : p.finished->outcome.notes)
            write(m_out, QStringLiteral("%1: %2\n")
                             .arg(QDir::toNativeSeparators(p.finished->photo), oneLine(note)));
    }
    if (m_terminal) {
        // Asked each time: the terminal may be resized while the batch runs.
        const QString line =
            batchProgressLineFor(terminalColumns(m_out), p.done, p.total, p.elapsedMs);
        write(m_out, u'\r' + line + QStringLiteral("\033[K"));
        m_barShown = true;
    }
}

int BatchReport::finish(const std::vector<BatchItem> &items, qint64 elapsedMs)
{
    if (m_barShown) {
        write(m_out, QStringLiteral("\n"));
        m_barShown = false;
    }
    const auto made = std::count_if(items.begin(), items.end(),
                                    [](const BatchItem &i) { return i.outcome.made; });
    const qsizetype failed = qsizetype(items.size()) - made;
    write(m_out, batchSummaryLine(int(made), int(items.size()), elapsedMs) + u'\n');
    if (failed == 0)
        return 0;
    write(m_err, QStringLiteral("Fehlgeschlagen:\n"));
    for (const BatchItem &item : items) {
        if (!item.outcome.made)
            write(m_err,
                  QStringLiteral("  %1: %2\n")
                      .arg(QDir::toNativeSeparators(item.photo), oneLine(item.outcome.reason)));
    }
    return 1;
}
