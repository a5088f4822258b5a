#include "listselection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

void showCurrentOnlyWhenSelected(QAbstractItemView *view)
{
    QItemSelectionModel *selection = view->selectionModel();
    Q_ASSERT(selection);
    // Later, not at once: a mouse press makes a row current before it
    // selects it, within one event.
    const auto settleLater = [view] {
        QMetaObject::invokeMethod(
            view,
            [view] {
                QItemSelectionModel *s = view->selectionModel();
                if (!s)
                    return;
                const QModelIndex current = s->currentIndex();
                if (current.isValid() && !s->isSelected(current))
                    s->clearCurrentIndex();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(selection, &QItemSelectionModel::currentChanged, view, settleLater);
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, view, settleLater);
}
