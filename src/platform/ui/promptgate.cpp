#include "promptgate.h"

#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>
#include <QWindow>

namespace {

bool isPartOf(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (p == window)
            return true;
    }
    return false;
}

} // namespace

PromptGate::PromptGate(QWidget *mainWindow, QObject *parent, int settleMs)
    : QObject(parent), m_main(mainWindow)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &PromptGate::deliver);
}

PromptGate::~PromptGate() { watch(false); }

void PromptGate::post(QObject *context, std::function<void()> prompt)
{
    Q_ASSERT(prompt);
    m_pending.append(Pending{context, context != nullptr, std::move(prompt)});
    watch(true);
    recheck();
}

PromptGate::Poster PromptGate::poster()
{
    return [gate = QPointer<PromptGate>(this)](QObject *context, std::function<void()> prompt) {
        if (gate)
            gate->post(context, std::move(prompt));
    };
}

bool PromptGate::userIsFree() const
{
    if (!m_main || !m_main->isVisible() || QApplication::activeWindow() != m_main)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
        QGuiApplication::modalWindow())
        return false;
    // A dialog shown by the platform counts as open too: its widget stays
    // "visible" while the system's window is up. Tool windows of the main
    // window (a floating panel) are part of it.
    QSet<const QWindow *> widgetWindows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget *w : widgets) {
        widgetWindows.insert(w->windowHandle());
        if (w == m_main || !w->isVisible() || w->windowType() == Qt::ToolTip)
            continue;
        if (w->windowType() == Qt::Tool && isPartOf(w, m_main))
            continue;
        return false;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow *w : windows) {
        if (!widgetWindows.contains(w) && w->isVisible() && w->type() != Qt::ToolTip)
            return false;
    }
    return true;
}

void PromptGate::watch(bool on)
{
    if (on == m_watching)
        return;
    m_watching = on;
    // Only while something waits: every window's showing, hiding and
    // activation may set the user free.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool PromptGate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
    case QEvent::WindowStateChange:
    case QEvent::ApplicationStateChange:
        if (watched->isWindowType() ||
            (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) ||
            watched == qApp)
            // After the event: a hiding window is still visible during it.
            QMetaObject::invokeMethod(this, &PromptGate::recheck, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

void PromptGate::recheck()
{
    if (m_delivering || m_pending.isEmpty())
        return;
    if (!userIsFree())
        m_settle.stop(); // started again when the user is free
    else if (!m_settle.isActive())
        m_settle.start();
}

void PromptGate::deliver()
{
    if (m_delivering || !userIsFree())
        return; // the next change of windows looks again
    while (!m_pending.isEmpty() && m_pending.constFirst().bound && !m_pending.constFirst().context)
        m_pending.removeFirst();
    if (m_pending.isEmpty()) {
        watch(false);
        return;
    }
    const Pending next = m_pending.takeFirst();
    m_delivering = true;
    next.prompt(); // may show a modal box of its own
    m_delivering = false;
    if (m_pending.isEmpty())
        watch(false);
    else
        recheck();
}
