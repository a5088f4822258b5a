#include "textfilecheck.h"

#include "platform/inifile.h"
#include "platform/readablefile.h"

#include <QFile>
#include <QFileInfo>

namespace TextFileCheck {

State check(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return State::Missing;
    if (!info.isFile() || info.size() > maxBytes)
        return State::Damaged;
    QFile file(path);
    if (ReadableFile::open(file) != ReadableFile::Status::Ok)
        return State::Damaged;
    const QByteArray bytes = ReadableFile::readAtMost(file, maxBytes);
    if (bytes.size() > maxBytes)
        return State::Damaged;
    const QString text = IniFile::decodeText(bytes);
    bool blank = true;
    bool section = false;
    bool lineStart = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F || u == 0xFFFD)
            return State::Damaged;
        if (u == u'\r' || u == u'\n') {
            lineStart = true;
            continue;
        }
        if (c.isSpace())
            continue;
        blank = false;
        if (lineStart && u == u'[')
            section = true;
        lineStart = false;
    }
    return blank || section ? State::Ok : State::Damaged;
}

QString setAside(const QString &path)
{
    QString target = path + QStringLiteral(".defekt");
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = path + QStringLiteral(".defekt") + QString::number(n);
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        return QString();
    return target;
}

} // namespace TextFileCheck
