#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

// Holds back what work finishing in the background wants to tell or ask
// until the user is free for it: the main window is the active window and
// no other window of the program is open (no modal dialog, no menu, no
// other top-level window but the main window's own tool windows), and has
// stayed so for a moment. A box popping
// up over an open dialog, or between two dialogs of one command, would
// take the keys typed for them.
class PromptGate : public QObject
{
public:
    // The function services are given to hand their prompts to a gate; it
    // does nothing once the gate is gone.
    using Poster = std::function<void(QObject *context, std::function<void()> prompt)>;

    // settleMs: how long the user must have been free before a prompt comes.
    explicit PromptGate(QWidget *mainWindow, QObject *parent = nullptr, int settleMs = 300);
    ~PromptGate() override;

    // Runs prompt on this thread once the user is free (never inside this
    // call). Dropped when a context is given and destroyed before.
    void post(QObject *context, std::function<void()> prompt);
    [[nodiscard]] Poster poster();

    [[nodiscard]] bool userIsFree() const;
    [[nodiscard]] int pendingCount() const { return int(m_pending.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pending
    {
        QPointer<QObject> context;
        bool bound = false; // a context was given: the prompt goes with it
        std::function<void()> prompt;
    };
    void watch(bool on);
    void recheck();
    void deliver();

    QPointer<QWidget> m_main;
    QList<Pending> m_pending;
    QTimer m_settle;
    bool m_watching = false;
    bool m_delivering = false;
};
