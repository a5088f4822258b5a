#include "platform/photobuffer.h"

#include <atomic>
#include <climits>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

struct PhotoBuffer::Block
{
    uchar *data = nullptr;
    size_t length = 0;
    std::atomic<bool> inUse{false};

    explicit Block(size_t bytes)
    {
#ifdef Q_OS_LINUX
        // Whole 2 MiB pages where the system gives them: a 24-megapixel photo
        // then costs some fifty page faults instead of 23 000.
        constexpr size_t kHugePage = size_t(2) << 20;
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void *base =
            mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        madvise(base, rounded, MADV_HUGEPAGE); // a hint only
        data = static_cast<uchar *>(base);
        length = rounded;
#else
        data = static_cast<uchar *>(std::malloc(bytes));
        length = data ? bytes : 0;
#endif
    }

    ~Block()
    {
#ifdef Q_OS_LINUX
        if (data)
            munmap(data, length);
#else
        std::free(data);
#endif
    }
};

namespace {

void releaseBlock(void *info)
{
    auto *keep = static_cast<std::shared_ptr<PhotoBuffer::Block> *>(info);
    (*keep)->inUse = false;
    delete keep;
}

} // namespace

PhotoBuffer::PhotoBuffer() = default;
PhotoBuffer::~PhotoBuffer() = default;

QImage PhotoBuffer::image(int width, int height)
{
    if (width <= 0 || height <= 0 || width > INT_MAX / 4)
        return {};
    const size_t bytes = size_t(width) * 4 * size_t(height);
    if (m_block && m_block->inUse)
        return QImage(width, height, QImage::Format_RGB32);
    if (!m_block || m_block->length < bytes) {
        m_block.reset(); // the smaller one goes first
        auto block = std::make_shared<Block>(bytes);
        if (!block->data)
            return QImage(width, height, QImage::Format_RGB32);
        m_block = std::move(block);
    }
    m_block->inUse = true;
    auto *keep = new std::shared_ptr<Block>(m_block);
    QImage image(m_block->data, width, height, qsizetype(width) * 4, QImage::Format_RGB32,
                 releaseBlock, keep);
    if (image.isNull())
        releaseBlock(keep); // QImage takes the clean-up only when it succeeds
    return image;
}
