#include "fifo.h"

#include <QFile>

#include <chrono>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool TestFifo::supported()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

TestFifo::TestFifo(const QString &path, int releaseAfterSeconds) : m_path(path)
{
#ifdef Q_OS_UNIX
    QFile::remove(path);
    m_created = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (!m_created)
        return;
    m_watchdog = std::thread([this, releaseAfterSeconds] {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(releaseAfterSeconds);
        while (!m_done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_done)
            return;
        // Open the writing end: a blocked reader's open() returns, and as
        // soon as we close it, its read() sees the end of the file.
        const QByteArray native = QFile::encodeName(m_path);
        while (!m_done) {
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
#else
    Q_UNUSED(releaseAfterSeconds);
#endif
}

void TestFifo::finish()
{
    m_done = true;
    if (m_watchdog.joinable())
        m_watchdog.join();
}

TestFifo::~TestFifo()
{
    finish();
    if (m_created)
        QFile::remove(m_path);
}
