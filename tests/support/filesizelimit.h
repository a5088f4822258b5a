#pragma once

#include <QtGlobal>

// Stands in for a full disk: while the object lives, writes that would make
// a file larger than `bytes` fail. Needs a Unix file-size limit; elsewhere
// supported() is false and the object does nothing.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    [[nodiscard]] static bool supported();
    [[nodiscard]] bool active() const { return m_active; }

private:
    bool m_active = false;
    quint64 m_savedCur = 0;
    quint64 m_savedMax = 0;
};

#define SKIP_WITHOUT_FILE_SIZE_LIMIT()                                                             \
    do {                                                                                           \
        if (!FileSizeLimit::supported())                                                           \
            QSKIP("a full disk is simulated with a Unix file-size limit");                         \
    } while (false)
