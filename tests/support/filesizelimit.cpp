#include "filesizelimit.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

bool FileSizeLimit::supported()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_UNIX
    // Without this the process is killed instead of seeing a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    m_savedCur = saved.rlim_cur;
    m_savedMax = saved.rlim_max;
    rlimit small = saved;
    small.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
#else
    Q_UNUSED(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit()
{
#ifdef Q_OS_UNIX
    if (m_active) {
        const rlimit saved{rlim_t(m_savedCur), rlim_t(m_savedMax)};
        setrlimit(RLIMIT_FSIZE, &saved);
    }
#endif
}
