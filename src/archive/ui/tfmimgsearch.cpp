#include "archive/ui/tfmimgsearch.h"

#include "archive/archivemodel.h"
#include "archive/archiveservice.h"
#include "archive/ui/tfmimagetagedit.h"
#include "platform/dialogservice.h"
#include "platform/portrikaerror.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kMinCardWidth = 150;
constexpr int kThumbHeight = 180;
constexpr int kPad = 6;
constexpr int kTagLines = 3;
constexpr int kTemplateLines = 2; // long template names wrap instead of being cut

// One card: time, thumbnail, file name, template, keywords; no captions.
class CardDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int cardHeight(const QFontMetrics &fm)
    {
        return kPad + fm.height() + kPad + kThumbHeight + kPad +
               (1 + kTemplateLines) * fm.height() + kTagLines * fm.lineSpacing() + kPad;
    }

    // Every card has the same size; the window sets the width.
    int cardWidth = kMinCardWidth;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &) const override
    {
        return QSize(cardWidth, cardHeight(option.fontMetrics));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        p->save();
        const QRect card = option.rect.adjusted(2, 2, -2, -2);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        p->setPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));
        p->setBrush(selected ? pal.color(QPalette::Highlight).lighter(170)
                             : pal.color(QPalette::Base));
        p->drawRect(card.adjusted(0, 0, -1, -1));
        p->setPen(pal.color(QPalette::Text));
        const QFontMetrics &fm = option.fontMetrics;
        const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
        int y = inner.top();
        auto line = [&](const QString &text) {
            p->drawText(QRect(inner.left(), y, inner.width(), fm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(text, Qt::ElideRight, inner.width()));
            y += fm.height();
        };
        line(index.data(ArchiveModel::CreatedRole).toString());
        y += kPad;
        const QImage thumb = index.data(ArchiveModel::ThumbnailRole).value<QImage>();
        const QRect thumbBox(inner.left(), y, inner.width(), kThumbHeight);
        if (!thumb.isNull()) {
            const QSize shown = thumb.size().scaled(thumbBox.size(), Qt::KeepAspectRatio);
            const QRect target(
                QPoint(thumbBox.left() + (thumbBox.width() - shown.width()) / 2, thumbBox.top()),
                shown);
            p->drawImage(target, thumb);
        }
        y += kThumbHeight + kPad;
        line(index.data(ArchiveModel::NameRole).toString());
        const QString templ = index.data(ArchiveModel::TemplateRole).toString();
        const QStringList templLines = cardTextLines(templ, fm, inner.width(), kTemplateLines);
        for (const QString &text : templLines)
            line(text);
        y += (kTemplateLines - int(templLines.size())) * fm.height();
        const QStringList tags = index.data(ArchiveModel::TagsRole).toString().split(u'\n');
        for (int i = 0; i < kTagLines && i < tags.size(); ++i) {
            QString text = tags.at(i);
            if (i == kTagLines - 1 && tags.size() > kTagLines)
                text += QStringLiteral(" …");
            p->drawText(QRect(inner.left(), y, inner.width(), fm.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(text, Qt::ElideRight, inner.width()));
            y += fm.lineSpacing();
        }
        p->restore();
    }
};

} // namespace

QStringList cardTextLines(const QString &text, const QFontMetrics &fm, int width, int maxLines)
{
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < maxLines - 1 && fm.horizontalAdvance(rest) > width) {
        // The longest start that fits, ended at a space or separator if
        // there is one, else cut inside the word.
        int fit = 1;
        while (fit < rest.size() && fm.horizontalAdvance(rest.left(fit + 1)) <= width)
            ++fit;
        int cut = fit;
        for (int i = fit; i > 0; --i) {
            const QChar c = rest.at(i - 1);
            if (c.isSpace() || c == u'_' || c == u'-' || c == u'.') {
                cut = i;
                break;
            }
        }
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    if (!rest.isEmpty() || lines.isEmpty())
        lines << fm.elidedText(rest, Qt::ElideRight, width);
    return lines;
}

TfmImgSearch::TfmImgSearch(ArchiveService &archive, TfmImageTagEdit &tagEdit,
                           DialogService &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_archive(archive), m_tagEdit(tagEdit), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("fmImgSearch"));
    setWindowTitle(QStringLiteral("Bild Archiv"));
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    acPrintImg = toolBar->addAction(QStringLiteral("zum Druck öffnen"));
    acPrintImg->setObjectName(QStringLiteral("acPrintImg"));
    acEditTags = toolBar->addAction(QStringLiteral("Tags bearbeiten"));
    acEditTags->setObjectName(QStringLiteral("acEditTags"));
    acClose = toolBar->addAction(QStringLiteral("Fenster schließen"));
    acClose->setObjectName(QStringLiteral("acClose"));
    acClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    acClose->setShortcutContext(Qt::WindowShortcut);
    addAction(acClose);
    connect(acPrintImg, &QAction::triggered, this, [this] { acPrintImgExecute(); });
    connect(acEditTags, &QAction::triggered, this, [this] { acEditTagsExecute(); });
    connect(acClose, &QAction::triggered, this, [this] { acCloseExecute(); });
    layout->addWidget(toolBar);

    findPanel = new QLineEdit(this);
    findPanel->setObjectName(QStringLiteral("FindPanel"));
    findPanel->setPlaceholderText(
        QStringLiteral("Suchen… (Wörter, \"Wortgruppe\", +muss enthalten, -darf nicht)"));
    findPanel->setClearButtonEnabled(true);
    auto *findRow = new QVBoxLayout;
    findRow->setContentsMargins(4, 0, 4, 0);
    findRow->addWidget(findPanel);
    layout->addLayout(findRow);

    m_model = new ArchiveModel(m_archive.store(), this);
    imgGrid = new QListView(this);
    imgGrid->setObjectName(QStringLiteral("imgGrid"));
    imgGrid->setViewMode(QListView::ListMode);
    imgGrid->setFlow(QListView::LeftToRight);
    imgGrid->setWrapping(true);
    imgGrid->setResizeMode(QListView::Adjust);
    imgGrid->setUniformItemSizes(true);
    imgGrid->setMovement(QListView::Static);
    imgGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    imgGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    imgGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Always there, so the width the cards share never changes under them.
    imgGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_cards = new CardDelegate(imgGrid);
    imgGrid->setItemDelegate(m_cards);
    imgGrid->setModel(m_model);
    imgGrid->installEventFilter(this);
    imgGrid->viewport()->installEventFilter(this);
    layout->addWidget(imgGrid, 1);

    connect(imgGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                m_archive.setCurrentId(m_model->idAt(current.isValid() ? current.row() : -1));
            });
    connect(imgGrid, &QListView::doubleClicked, this, [this] { acPrintImgExecute(); });
    connect(findPanel, &QLineEdit::textChanged, this, [this](const QString &text) {
        guarded([&] {
            m_model->setSearchText(text);
            selectRow(0);
        });
    });

    resize(618, 570);
}

void TfmImgSearch::guarded(const std::function<void()> &work)
{
    // Called from the event loop: a database error is shown, never thrown on.
    try {
        work();
    } catch (const PortrikaError &e) {
        m_dialogs.errorWithDetails(e.message(), e.details());
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromLocal8Bit(e.what()));
    }
}

void TfmImgSearch::selectRow(int row)
{
    if (row >= 0 && row < m_model->rowCount()) {
        imgGrid->setCurrentIndex(m_model->index(row));
    } else {
        imgGrid->setCurrentIndex(QModelIndex());
        m_archive.setCurrentId(0);
    }
}

int TfmImgSearch::ShowEx(const QString &aImagePath)
{
    ImagePath = aImagePath;
    const qint64 previous = m_archive.currentId();
    guarded([&] {
        const QSignalBlocker quiet(findPanel);
        findPanel->clear();
        m_model->setSearchText(QString());
        const int row = m_model->rowOf(previous);
        selectRow(row >= 0 ? row : 0);
        if (row >= 0)
            imgGrid->scrollTo(m_model->index(row));
    });
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    findPanel->setFocus(Qt::OtherFocusReason);
    return exec();
}

void TfmImgSearch::acPrintImgExecute() { done(QDialog::Accepted); }

void TfmImgSearch::acCloseExecute() { done(QDialog::Rejected); }

void TfmImgSearch::acEditTagsExecute()
{
    guarded([&] {
        const qint64 id = m_archive.currentId();
        const std::optional<ArchiveRecord> record =
            id > 0 ? m_archive.store().record(id) : std::nullopt;
        if (!record)
            return; // empty archive: nothing to edit
        if (m_tagEdit.ShowEx(record->tags) != QDialog::Accepted)
            return;
        m_archive.editTags(ImagePath, m_tagEdit.keyWords(), m_tagEdit.firstLine());
        m_model->refreshRecord(id);
    });
}

void TfmImgSearch::deleteCurrentRecord()
{
    const QModelIndex current = imgGrid->currentIndex();
    if (!current.isValid())
        return;
    if (!m_dialogs.confirm(QStringLiteral("Datensatz löschen?")))
        return;
    guarded([&] {
        const int row = current.row();
        m_model->removeRecord(row);
        selectRow(qMin(row, m_model->rowCount() - 1));
    });
}

void TfmImgSearch::layoutCards()
{
    // As many cards of at least 150 px as fit, widened to fill the width.
    // The list wraps a card that reaches the last pixel column.
    const int width = imgGrid->viewport()->width() - 1;
    const int columns = qMax(1, width / kMinCardWidth);
    const QSize grid(qMax(kMinCardWidth, width / columns),
                     CardDelegate::cardHeight(imgGrid->fontMetrics()));
    if (imgGrid->gridSize() == grid)
        return;
    static_cast<CardDelegate *>(m_cards)->cardWidth = grid.width();
    imgGrid->setGridSize(grid); // lays the cards out again
}

bool TfmImgSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgGrid->viewport() && event->type() == QEvent::Resize)
        layoutCards();
    if (watched == imgGrid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            deleteCurrentRecord();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
