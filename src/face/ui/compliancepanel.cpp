#include "face/ui/compliancepanel.h"

#include "sheet/sheetimageops.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor markColour(Compliance::Verdict v)
{
    switch (v) {
    case Compliance::Verdict::Pass:
        return QColor(0x2e, 0xa0, 0x43); // green
    case Compliance::Verdict::Warn:
        return QColor(0xf0, 0xa0, 0x00); // amber
    case Compliance::Verdict::Fail:
        return QColor(0xd0, 0x30, 0x30); // red
    case Compliance::Verdict::Unknown:
        break;
    }
    return QColor(0xa0, 0xa0, 0xa0); // grey
}

QIcon markIcon(Compliance::Verdict v)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(markColour(v).darker(130));
    p.setBrush(markColour(v));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pm);
}

enum Column { ColCheck, ColValue, ColText, ColumnCount };

} // namespace

CompliancePanel::CompliancePanel(QWidget *parent) : QDockWidget(parent)
{
    setObjectName(QStringLiteral("CompliancePanel"));
    setWindowTitle(QStringLiteral("Passbild-Prüfung"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("ComplianceTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Prüfung"), QStringLiteral("Wert"), QStringLiteral("Hinweis")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    // Narrow as a side panel: the hints wrap instead of scrolling sideways.
    m_table->setWordWrap(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The check's name and the value take what they need; the hints get
    // the rest of the panel's width and wrap in it, their rows as high as
    // they need (layoutColumns). A stretched last section would not go
    // below the header's default size and run out of a narrow panel.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_rowsTimer = new QTimer(this);
    m_rowsTimer->setSingleShot(true);
    m_rowsTimer->setInterval(0);
    connect(m_rowsTimer, &QTimer::timeout, this, &CompliancePanel::layoutColumns);
    m_table->viewport()->installEventFilter(this);

    m_heldNote = new QLabel(QStringLiteral("Die Prüfung gilt für das Foto vor dem Zuschneiden; "
                                           "der Bogen wird nicht geprüft."),
                            this);
    m_heldNote->setObjectName(QStringLiteral("ComplianceHeldNote"));
    m_heldNote->setWordWrap(true);
    m_heldNote->setContentsMargins(4, 4, 4, 4);
    m_heldNote->hide();
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("CompliancePlacementProblem"));
    m_problem->setWordWrap(true);
    m_problem->setContentsMargins(4, 4, 4, 4);
    m_problem->hide();
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_heldNote);
    layout->addWidget(m_table);
    layout->addWidget(m_problem);
    setWidget(content);

    // Zero interval: every change of one event-loop turn (a drag's mouse
    // moves arrive compressed, one per turn at most) leads to one evaluation.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &CompliancePanel::evaluateNow);

    evaluateNow(); // the rows exist from the start, all unknown
}

void CompliancePanel::setPhoto(const QImage &photo)
{
    const QSize before = m_input.scaled.isNull()
                             ? QSize()
                             : QSize(qRound(m_input.scaled.width() / m_input.scale),
                                     qRound(m_input.scaled.height() / m_input.scale));
    // The whole photo's brightness, as the crop's warning measures it: on
    // the full photo, not the reduced copy, so that both say the same.
    m_input.photoBrightness = photo.isNull() ? -1 : SheetOps::GetAverageBrightness(photo);
    Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(photo);
    m_input.scaled = std::move(copy.image);
    m_input.scale = copy.scale;
    const QSize after = m_input.scaled.isNull()
                            ? QSize()
                            : QSize(qRound(m_input.scaled.width() / m_input.scale),
                                    qRound(m_input.scaled.height() / m_input.scale));
    if (before != after)
        m_input.face = FaceFind();
    schedule();
}

void CompliancePanel::setOverlay(const QRectF &overlay)
{
    if (m_hasOverlay && overlay == m_input.overlay)
        return;
    m_input.overlay = overlay;
    m_hasOverlay = true;
    schedule();
}

void CompliancePanel::clearOverlay()
{
    if (!m_hasOverlay)
        return;
    m_hasOverlay = false;
    m_input.overlay = QRectF();
    schedule();
}

void CompliancePanel::setZones(const std::optional<TemplateZones> &zones)
{
    m_input.zones = zones;
    schedule();
}

void CompliancePanel::setRules(int headMinTenths, int headMaxTenths, const QStringList &background)
{
    m_input.headMinTenths = headMinTenths;
    m_input.headMaxTenths = headMaxTenths;
    m_input.background = background;
    schedule();
}

void CompliancePanel::setPlacementProblem(const QString &text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

QString CompliancePanel::placementProblem() const { return m_problem->text(); }

void CompliancePanel::setFrameHeightMm(double mm)
{
    if (mm == m_input.frameHeightMm)
        return;
    m_input.frameHeightMm = mm;
    schedule();
}

void CompliancePanel::setFace(const FaceFind &face)
{
    m_input.face = face;
    schedule();
}

void CompliancePanel::layoutColumns()
{
    m_table->resizeColumnToContents(ColCheck);
    m_table->resizeColumnToContents(ColValue);
    // The scroll bar's room is always kept free: whether the rows need it
    // depends on the hints' wrapping, so one width gives one layout.
    const QScrollBar *bar = m_table->verticalScrollBar();
    const int room =
        m_table->viewport()->width() - (bar->isVisible() ? 0 : bar->sizeHint().width());
    const int rest = room - m_table->columnWidth(ColCheck) - m_table->columnWidth(ColValue);
    m_table->setColumnWidth(ColText, std::max(rest, 40));
    m_table->resizeRowsToContents();
}

bool CompliancePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        m_rowsTimer->start();
    return QDockWidget::eventFilter(watched, event);
}

void CompliancePanel::holdForSheet()
{
    m_timer->stop();
    m_held = true;
    m_heldNote->show();
}

void CompliancePanel::releaseSheet()
{
    if (!m_held)
        return;
    m_held = false;
    m_heldNote->hide();
    schedule();
}

void CompliancePanel::schedule()
{
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

void CompliancePanel::evaluateNow()
{
    m_timer->stop();
    if (m_held)
        return;
    Compliance::Input in = m_input;
    if (!m_hasOverlay)
        in.overlay = QRectF();
    m_checks = Compliance::evaluate(in);
    showChecks();
    Q_EMIT evaluated();
}

void CompliancePanel::showChecks()
{
    static const QIcon icons[] = {
        markIcon(Compliance::Verdict::Pass), markIcon(Compliance::Verdict::Warn),
        markIcon(Compliance::Verdict::Fail), markIcon(Compliance::Verdict::Unknown)};
    m_table->setRowCount(int(m_checks.size()));
    for (int row = 0; row < m_checks.size(); ++row) {
        const Compliance::Check &c = m_checks.at(row);
        auto cell = [&](int col) {
            QTableWidgetItem *item = m_table->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, col, item);
            }
            return item;
        };
        QTableWidgetItem *name = cell(ColCheck);
        name->setText(c.name);
        name->setIcon(icons[int(c.verdict)]);
        name->setData(Qt::UserRole, int(c.verdict));
        name->setToolTip(Compliance::verdictName(c.verdict));
        cell(ColValue)->setText(c.valueText);
        cell(ColText)->setText(c.text);
        cell(ColText)->setToolTip(c.text);
    }
    layoutColumns();
}
