#include "template/ui/tschablonefm.h"

#include "platform/dialogservice.h"
#include "platform/ui/fixedrowdelegate.h"
#include "platform/ui/listselection.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kItemHeight = 17;
constexpr int kDesignedWidth = 272;
constexpr int kDesignedHeight = 263;
// The template list line of an entry row; -1 on a heading row.
constexpr int kIndexRole = Qt::UserRole + 1;

// Country headings: bold, in the list's normal colours although they cannot
// be chosen (not enabled, so the keyboard passes over them).
class PickerRowDelegate : public FixedRowDelegate
{
public:
    using FixedRowDelegate::FixedRowDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        FixedRowDelegate::initStyleOption(option, index);
        if (index.data(kIndexRole).toInt() < 0) {
            option->font.setBold(true);
            option->state |= QStyle::State_Enabled;
        }
    }
};

QPushButton *rotateButton(QWidget *parent, const QString &name, const QString &icon,
                          const QString &hint, int tag)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setIcon(QIcon(icon));
    b->setToolTip(hint);
    b->setFixedSize(41, 25);
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("tag", tag);
    return b;
}

} // namespace

TSchabloneFm::TSchabloneFm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SchabloneFm"));
    setWindowTitle(QStringLiteral("Schablonen"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setFixedSize(kDesignedWidth, kDesignedHeight);

    lbSchablonen = new QListWidget(this);
    lbSchablonen->setObjectName(QStringLiteral("lbSchablonen"));
    lbSchablonen->setItemDelegate(new PickerRowDelegate(kItemHeight, lbSchablonen));
    lbSchablonen->setUniformItemSizes(true);
    lbSchablonen->setSelectionMode(QAbstractItemView::SingleSelection);
    showCurrentOnlyWhenSelected(lbSchablonen);
    lbSchablonen->installEventFilter(this);

    // After the list in the focus chain: the list keeps the focus when the
    // picker opens, and typing there goes on here.
    edSuche = new QLineEdit(this);
    edSuche->setObjectName(QStringLiteral("edSuche"));
    edSuche->setPlaceholderText(QStringLiteral("Suchen: Land, Dokument oder Name"));
    edSuche->setClearButtonEnabled(true);
    edSuche->setToolTip(QStringLiteral("Zeigt nur die Schablonen, deren Name, Land oder Dokument "
                                       "alle eingegebenen Wörter enthält"));
    edSuche->installEventFilter(this);

    btnRotateLeft = rotateButton(this, QStringLiteral("btnRotateLeft"),
                                 QStringLiteral(":/icons/rotate-left.png"),
                                 QStringLiteral("Nach Links drehen"), 1);
    btnRotateRight = rotateButton(this, QStringLiteral("btnRotateRight"),
                                  QStringLiteral(":/icons/rotate-right.png"),
                                  QStringLiteral("Nach rechts drehen"), 2);
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setFixedSize(75, 25);
    btnOk->setDefault(true);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(500);
    Timer->setSingleShot(false);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    bar->addWidget(btnRotateLeft);
    bar->addWidget(btnRotateRight);
    bar->addStretch(1);
    bar->addWidget(btnOk);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setSpacing(7);
    layout->addWidget(edSuche);
    layout->addWidget(lbSchablonen, 1);
    layout->addLayout(bar);

    connect(btnRotateLeft, &QPushButton::clicked, this, [this] { RotateClick(btnRotateLeft); });
    connect(btnRotateRight, &QPushButton::clicked, this, [this] { RotateClick(btnRotateRight); });
    connect(btnOk, &QPushButton::clicked, this, &TSchabloneFm::btnOkClick);
    connect(Timer, &QTimer::timeout, this, &TSchabloneFm::TimerTimer);
    connect(lbSchablonen, &QListWidget::itemDoubleClicked, this,
            &TSchabloneFm::lbSchablonenDblClick);
    connect(lbSchablonen, &QListWidget::activated, this, &TSchabloneFm::lbSchablonenActivated);
    connect(edSuche, &QLineEdit::textChanged, this, &TSchabloneFm::filterTemplates);
    updateOkHint();
}

int TSchabloneFm::ItemIndex() const
{
    const QListWidgetItem *item = lbSchablonen->currentItem();
    return (item && item->isSelected() && !item->isHidden()) ? item->data(kIndexRole).toInt() : -1;
}

int TSchabloneFm::rowOf(int index) const
{
    if (index < 0)
        return -1;
    for (int row = 0; row < lbSchablonen->count(); ++row)
        if (lbSchablonen->item(row)->data(kIndexRole).toInt() == index)
            return row;
    return -1;
}

void TSchabloneFm::setItemIndex(int index)
{
    const int row = rowOf(index);
    // A template the search hides is shown again when it is chosen.
    if (row >= 0 && lbSchablonen->item(row)->isHidden())
        edSuche->clear();
    if (row >= 0) {
        lbSchablonen->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        lbSchablonen->scrollToItem(lbSchablonen->item(row));
    } else {
        lbSchablonen->clearSelection();
        lbSchablonen->setCurrentRow(-1);
    }
}

void TSchabloneFm::setTemplateNames(const QStringList &names, const QStringList &toolTips)
{
    setTemplateEntries(entriesForNames(names, toolTips));
}

void TSchabloneFm::setTemplateEntries(const QList<TemplateEntry> &entries)
{
    m_entries = entries;
    edSuche->blockSignals(true);
    edSuche->clear();
    edSuche->blockSignals(false);
    lbSchablonen->clear();
    for (const PickerRow &row : pickerRows(entries)) {
        auto *item = new QListWidgetItem(row.text, lbSchablonen);
        item->setData(kIndexRole, row.index);
        if (row.isHeading()) {
            item->setFlags(Qt::NoItemFlags);
            continue;
        }
        // Without a description the whole name still shows where it is cut.
        const QString tip = entries.at(row.index).toolTip;
        item->setToolTip(tip.isEmpty() ? row.text : tip);
    }
    fitWidthToNames();
    updateOkHint();
}

void TSchabloneFm::filterTemplates(const QString &text)
{
    // Whoever searches is choosing: the standard template does not confirm
    // itself under their hands.
    Timer->stop();
    QListWidgetItem *heading = nullptr;
    bool headingUsed = false;
    QListWidgetItem *onlyOne = nullptr;
    int shown = 0;
    for (int row = 0; row < lbSchablonen->count(); ++row) {
        QListWidgetItem *item = lbSchablonen->item(row);
        const int index = item->data(kIndexRole).toInt();
        if (index < 0) {
            if (heading)
                heading->setHidden(!headingUsed);
            heading = item;
            headingUsed = false;
            continue;
        }
        const bool match = templateMatches(m_entries.at(index), text);
        item->setHidden(!match);
        if (match) {
            headingUsed = true;
            onlyOne = item;
            ++shown;
        } else if (item->isSelected()) {
            // A hidden template must not be confirmed unseen.
            lbSchablonen->clearSelection();
            lbSchablonen->setCurrentRow(-1);
        }
    }
    if (heading)
        heading->setHidden(!headingUsed);
    if (shown == 1 && !text.trimmed().isEmpty())
        lbSchablonen->setCurrentItem(onlyOne, QItemSelectionModel::ClearAndSelect);
}

bool TSchabloneFm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (watched == edSuche && (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)) {
        // From the search into the list, at the first template shown.
        lbSchablonen->setFocus(Qt::TabFocusReason);
        if (ItemIndex() < 0) {
            for (int row = 0; row < lbSchablonen->count(); ++row) {
                QListWidgetItem *item = lbSchablonen->item(row);
                if (!item->isHidden() && item->data(kIndexRole).toInt() >= 0) {
                    lbSchablonen->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
                    break;
                }
            }
        }
        return true;
    }
    if (watched == lbSchablonen && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // Typing in the list searches instead of jumping to a first letter.
        edSuche->setFocus(Qt::OtherFocusReason);
        edSuche->insert(key->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSchabloneFm::fitWidthToNames()
{
    // Names, a scroll bar, the list's frame and item margins, the dialog's
    // margins; never narrower than designed, never wider than the screen.
    int longest = 0;
    const QFontMetrics metrics(lbSchablonen->font());
    for (int i = 0; i < lbSchablonen->count(); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(lbSchablonen->item(i)->text()));
    const int chrome = 2 * lbSchablonen->frameWidth() +
                       lbSchablonen->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * 7 + 16;
    int width = std::max(kDesignedWidth, longest + chrome);
    if (const QScreen *screen = this->screen())
        width = std::min(width, std::max(kDesignedWidth, screen->availableGeometry().width() - 40));
    setFixedSize(width, kDesignedHeight);
}

void TSchabloneFm::lbSchablonenActivated(const QModelIndex &index)
{
    // Enter on the row with the focus frame picks that row; the default
    // button then confirms it, as it confirms a selected row.
    if (index.isValid() && index.data(kIndexRole).toInt() >= 0)
        lbSchablonen->setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
}

void TSchabloneFm::updateOkHint()
{
    btnOk->setToolTip(m_entries.isEmpty()
                          ? QStringLiteral("Keine Schablonen vorhanden: ohne Schablone fortfahren")
                          : QStringLiteral("Schablone übernehmen"));
}

void TSchabloneFm::showEvent(QShowEvent *event)
{
    if (QWidget *owner = parentWidget()) {
        const QRect g = owner->window()->frameGeometry();
        move(g.center() - rect().center());
    }
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

QDialog::DialogCode TSchabloneFm::ChooseForOpenPhoto(int current)
{
    // The turn buttons belong to the opening; the open photo and its
    // overlay are turned with the main window's commands.
    m_forOpenPhoto = true;
    m_preselect = current;
    btnRotateLeft->setVisible(false);
    btnRotateRight->setVisible(false);
    const int result = exec();
    btnRotateLeft->setVisible(true);
    btnRotateRight->setVisible(true);
    m_forOpenPhoto = false;
    return result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void TSchabloneFm::FormShow()
{
    // Each showing starts with the whole list.
    edSuche->clear();
    if (m_forOpenPhoto) {
        setItemIndex(m_preselect);
        return;
    }
    const PickerStart s = StartOptions ? StartOptions() : PickerStart{};
    setItemIndex(s.itemIndex);
    // The turn after opening; automatic turning adds none of its own, the
    // camera's orientation is applied while loading.
    if (s.turnLeft)
        btnRotateLeft->click();
    if (s.turnRight)
        btnRotateRight->click();
    if (ItemIndex() >= 0)
        Timer->start();
}

void TSchabloneFm::TimerTimer()
{
    Timer->stop();
    btnOk->click();
}

void TSchabloneFm::RotateClick(QObject *sender)
{
    if (!sender)
        return;
    const int tag = sender->property("tag").toInt();
    if (tag == 1)
        emit OnRotateImage(90);
    else if (tag == 2)
        emit OnRotateImage(-90);
}

void TSchabloneFm::lbSchablonenDblClick() { done(QDialog::Accepted); }

void TSchabloneFm::btnOkClick()
{
    // With no templates installed the picker could never be confirmed; "Ok"
    // then goes on without a template.
    done(m_entries.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

bool TSchabloneFm::FormCloseQuery() const { return ItemIndex() >= 0 || m_entries.isEmpty(); }

void TSchabloneFm::done(int result)
{
    // For an open photo, going back without a choice keeps what it has.
    const bool cancelled = result != QDialog::Accepted;
    if (!FormCloseQuery() && !(m_forOpenPhoto && cancelled))
        return;
    Timer->stop();
    // Escape (reject) means going on without a template.
    QDialog::done(cancelled ? QDialog::Rejected : QDialog::Accepted);
}
