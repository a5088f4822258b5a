#pragma once

#include <QCursor>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// The hourglass over the whole program for the scope's lifetime; it goes
// away also when the work inside throws.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Runs work() on a pool thread under the wait cursor and returns its result;
// what work() throws is thrown here. Meanwhile the interface thread keeps
// painting and answering the window system, but user input waits until the
// work is done: for its caller this stays a plain call that nothing the user
// does can overlap. For work that may take seconds (reading a file a helper
// process has to draw) on the interface thread.
template <typename Work> std::invoke_result_t<Work &> runWithWaitCursor(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    static_assert(!std::is_void_v<Result>, "the work gives a result");
    const WaitCursor wait;
    std::optional<Result> result;
    std::exception_ptr failure;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // The caller waits below, so work and the two results outlive the thread's use.
    watcher.setFuture(QtConcurrent::run([&work, &result, &failure] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
