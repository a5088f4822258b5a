#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A FIFO standing where a program file is expected. A reader that opens it
// without checking its type waits for a writer; so that such a fault fails a
// test instead of hanging it, a watchdog thread plays the writer after a
// while and notes that it had to (released()).
class TestFifo
{
public:
    explicit TestFifo(const QString &path, int releaseAfterSeconds = 10);
    ~TestFifo();
    TestFifo(const TestFifo &) = delete;
    TestFifo &operator=(const TestFifo &) = delete;

    [[nodiscard]] static bool supported();
    [[nodiscard]] bool created() const { return m_created; }
    // True when a reader blocked on the FIFO and had to be released.
    [[nodiscard]] bool released() const { return m_released; }
    // Ends the watchdog; call once the code under test has returned.
    void finish();

private:
    QString m_path;
    bool m_created = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_released{false};
    std::thread m_watchdog;
};

#define SKIP_WITHOUT_FIFO()                                                                        \
    do {                                                                                           \
        if (!TestFifo::supported())                                                                \
            QSKIP("FIFOs are a POSIX matter");                                                     \
    } while (false)
