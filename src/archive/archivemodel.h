#pragma once

#include "archive/archiverecord.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>

class ArchiveStore;

// The archive as a list of cards, newest first. Only the record numbers are
// read up front; texts are fetched in pages and thumbnails decoded when a
// card is first shown, so a list of 100 000 records opens at once.
class ArchiveModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CreatedRole, // the creation time as the card shows it
        NameRole,
        TemplateRole,
        TagsRole,
        ThumbnailRole, // QImage, decoded on first request
    };

    explicit ArchiveModel(ArchiveStore &store, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // Reads the records matching the search box text (all for an empty text).
    // On the server, connects again first when the connection was lost;
    // throws PortrikaError (German) when it cannot, leaving the list empty.
    void setSearchText(const QString &text);
    [[nodiscard]] QString searchText() const { return m_searchText; }
    [[nodiscard]] qint64 idAt(int row) const;
    [[nodiscard]] int rowOf(qint64 id) const;
    // Deletes the record of row from the store (its file stays).
    void removeRecord(int row);
    // Reads a record again after it was changed.
    void refreshRecord(qint64 id);

    // Thumbnails decoded since the model was made.
    [[nodiscard]] int decodedThumbnails() const { return m_decoded; }

private:
    [[nodiscard]] QVariant cardData(const QModelIndex &index, int role) const;
    const ArchiveRecord *fetch(int row) const;

    ArchiveStore &m_store;
    QString m_searchText;
    QList<qint64> m_ids;
    mutable QHash<qint64, ArchiveRecord> m_records; // texts of pages read so far
    mutable QCache<qint64, QImage> m_thumbnails;
    mutable int m_decoded = 0;
};
