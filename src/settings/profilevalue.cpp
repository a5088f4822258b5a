#include "profilevalue.h"

#include <QDateTime>
#include <QLocale>

namespace ProfileValue {

QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c == u'\r') {
            // A raw CR or LF would end the INI line; every break becomes \n.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += QLatin1String("\\n");
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else {
            out += c;
        }
    }
    return out;
}

QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == u'\\')
            out += u'\\';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else {
            out += c;
            out += next;
        }
        ++i;
    }
    return out;
}

QString format(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return QString::number(value.toLongLong());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("\"True\"") : QStringLiteral("\"False\"");
    default:
        return u'"' + escape(value.toString()) + u'"';
    }
}

QVariant parse(const QString &raw)
{
    if (raw.size() >= 2 && raw.startsWith(u'"') && raw.endsWith(u'"'))
        return unescape(raw.mid(1, raw.size() - 2));
    bool ok = false;
    const qlonglong i = raw.toLongLong(&ok);
    if (ok)
        return i;
    // The Windows side writes numbers in the invariant format.
    const double d = QLocale::c().toDouble(raw, &ok);
    if (ok)
        return d;
    for (const Qt::DateFormat f : {Qt::ISODate, Qt::RFC2822Date}) {
        const QDateTime dt = QDateTime::fromString(raw, f);
        if (dt.isValid())
            return dt;
    }
    const QDateTime german = QLocale(QLocale::German).toDateTime(raw, QLocale::ShortFormat);
    if (german.isValid())
        return german;
    return {};
}

QVariant convertTo(const QVariant &value, const QString &raw, const QVariant &like)
{
    if (!value.isValid())
        return {};
    switch (like.typeId()) {
    case QMetaType::Bool: {
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                return true;
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                return false;
            return {};
        }
        if (value.typeId() == QMetaType::LongLong)
            return value.toLongLong() != 0;
        return {};
    }
    case QMetaType::Int: {
        bool ok = false;
        qlonglong i = 0;
        if (value.typeId() == QMetaType::LongLong) {
            i = value.toLongLong();
            ok = true;
        } else if (value.typeId() == QMetaType::QString) {
            i = value.toString().trimmed().toLongLong(&ok);
        }
        if (!ok || i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return {};
        return int(i);
    }
    case QMetaType::QString:
        // A bare number or date where text is stored: the text as written.
        return value.typeId() == QMetaType::QString ? value.toString() : raw;
    default:
        return {};
    }
}

} // namespace ProfileValue
