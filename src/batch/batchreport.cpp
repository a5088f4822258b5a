#include "batch/batchreport.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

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

QString batchProgressLine(int done, int total, qint64 elapsedMs, int barWidth)
{
    const int filled = total > 0 ? int(qint64(barWidth) * done / total) : barWidth;
    QString line = u'[' + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
    const int digits = int(QString::number(total).size());
    line += QStringLiteral("  %1/%2").arg(done, digits).arg(total);
    line += QStringLiteral("  %1 Fotos/s").arg(rateText(done, elapsedMs));
    if (done > 0 && done < total) {
        const qint64 left = elapsedMs * (total - done) / done;
        line += QStringLiteral("  noch ") + formatBatchDuration(left);
    } else if (done == 0) {
        line += QStringLiteral("  noch ?");
    }
    return line;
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
        write(m_out,
              u'\r' + batchProgressLine(p.done, p.total, p.elapsedMs) + QStringLiteral("\033[K"));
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
    write(m_out, QStringLiteral("%1 von %2 Bögen erstellt, %3 fehlgeschlagen (%4, %5 Fotos/s).\n")
                     .arg(made)
                     .arg(items.size())
                     .arg(failed)
                     .arg(formatBatchDuration(elapsedMs), rateText(int(items.size()), elapsedMs)));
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
