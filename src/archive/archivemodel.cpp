#include "archive/archivemodel.h"

#include "archive/archiveservice.h"
#include "archive/archivestore.h"

#include <QBuffer>
#include <QImageReader>

namespace {

constexpr int kPage = 64;             // records read at once
constexpr int kMaxCachedTexts = 4096; // pages are dropped beyond this
constexpr int kMaxCachedThumbs = 400;
// A thumbnail is a few kilobytes; anything larger is not one of ours.
constexpr qsizetype kMaxThumbBytes = qsizetype(1) << 20;

QImage decodeThumbnail(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxThumbBytes)
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 4096 || size.height() > 1024)
        return QImage();
    return reader.read();
}

} // namespace

ArchiveModel::ArchiveModel(ArchiveStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_thumbnails(kMaxCachedThumbs)
{
}

int ArchiveModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

void ArchiveModel::setSearchText(const QString &text)
{
    beginResetModel();
    m_searchText = text;
    m_ids.clear();
    m_records.clear();
    try {
        // A server connection lost since the last search is made again, an
        // embedded database locked at start is opened; one that cannot be
        // reached is reported (German), the list stays empty.
        if (m_store.reconnect())
            m_ids = m_store.search(text);
    } catch (...) {
        m_ids.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

qint64 ArchiveModel::idAt(int row) const
{
    return (row >= 0 && row < m_ids.size()) ? m_ids.at(row) : 0;
}

int ArchiveModel::rowOf(qint64 id) const { return int(m_ids.indexOf(id)); }

const ArchiveRecord *ArchiveModel::fetch(int row) const
{
    const qint64 id = idAt(row);
    if (id == 0)
        return nullptr;
    auto it = m_records.constFind(id);
    if (it != m_records.constEnd())
        return &it.value();
    if (m_records.size() > kMaxCachedTexts)
        m_records.clear();
    const int first = row - row % kPage;
    const QList<qint64> page = m_ids.mid(first, kPage);
    for (const ArchiveRecord &r : m_store.records(page))
        m_records.insert(r.id, r);
    it = m_records.constFind(id);
    return it != m_records.constEnd() ? &it.value() : nullptr;
}

QVariant ArchiveModel::data(const QModelIndex &index, int role) const
{
    // Asked while painting: a database that fails now shows empty cards
    // instead of taking the program down.
    try {
        return cardData(index, role);
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant ArchiveModel::cardData(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return QVariant();
    const qint64 id = m_ids.at(index.row());
    if (role == IdRole)
        return id;
    if (role == ThumbnailRole) {
        if (const QImage *cached = m_thumbnails.object(id))
            return *cached;
        ++m_decoded;
        auto *image = new QImage(decodeThumbnail(m_store.thumbnail(id)));
        const QImage result = *image;
        m_thumbnails.insert(id, image);
        return result;
    }
    const ArchiveRecord *r = nullptr;
    switch (role) {
    case CreatedRole:
    case NameRole:
    case TemplateRole:
    case TagsRole:
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        r = fetch(index.row());
        break;
    default:
        return QVariant();
    }
    if (!r)
        return QVariant();
    switch (role) {
    case CreatedRole:
        return archiveTimeText(r->created);
    case NameRole:
    case Qt::DisplayRole:
        return r->name;
    case TemplateRole:
        return r->templateName;
    case TagsRole:
    case Qt::ToolTipRole:
        return QString(r->tags).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
    default:
        return QVariant();
    }
}

void ArchiveModel::removeRecord(int row)
{
    const qint64 id = idAt(row);
    if (id == 0)
        return;
    m_store.remove(id);
    beginRemoveRows(QModelIndex(), row, row);
    m_ids.removeAt(row);
    m_records.remove(id);
    m_thumbnails.remove(id);
    endRemoveRows();
}

void ArchiveModel::refreshRecord(qint64 id)
{
    m_records.remove(id);
    const int row = rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}
