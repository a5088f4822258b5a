#include "platform/imagebuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The size of a transparent huge page on x86-64 and most arm64 kernels;
// buffers are aligned to it and rounded up to it.
constexpr size_t kHugePage = size_t(2) << 20;

// Buffers end on a small page: the whole huge pages of a buffer are huge, its
// tail takes small ones, and no memory beyond the picture is touched.
size_t smallPage()
{
#ifdef Q_OS_UNIX
    static const size_t page = size_t(std::max(4096L, sysconf(_SC_PAGESIZE)));
    return page;
#else
    return 4096;
#endif
}
// A spare larger than this (a picture beyond about 130 megapixels) is given
// back at once rather than kept idle.
constexpr size_t kMaxSpareBytes = size_t(512) << 20;

using ImageBuffer::Pool;
constexpr int kPools = 2;

struct Block
{
    void *base = nullptr;
    size_t capacity = 0; // bytes, a multiple of smallPage()
    Pool pool = Pool::Photo;
};

std::mutex g_mutex;
// Per pool, the buffers of the last large pictures that went away, oldest
// first; at most g_spareCount of them.
std::vector<Block> g_spares[kPools];
int g_spareCount[kPools] = {1, 1};
ImageBuffer::Stats g_stats;

std::vector<Block> &sparesOf(Pool pool) { return g_spares[int(pool)]; }

qint64 spareBytes()
{
    qint64 bytes = 0;
    for (const std::vector<Block> &spares : g_spares) {
        for (const Block &b : spares)
            bytes += qint64(b.capacity);
    }
    return bytes;
}

// Takes the spares of a pool beyond keep (the oldest) out of its list, for
// the caller to unmap outside the lock.
std::vector<Block> trimSpares(Pool pool, size_t keep)
{
    std::vector<Block> &spares = sparesOf(pool);
    std::vector<Block> dropped;
    while (spares.size() > keep) {
        dropped.push_back(spares.front());
        spares.erase(spares.begin());
    }
    g_stats.spareBytes = spareBytes();
    return dropped;
}

std::vector<Block> trimAllSpares()
{
    std::vector<Block> dropped;
    for (int p = 0; p < kPools; ++p) {
        std::vector<Block> d = trimSpares(Pool(p), 0);
        dropped.insert(dropped.end(), d.begin(), d.end());
    }
    return dropped;
}

void *mapFresh(size_t capacity)
{
#ifdef Q_OS_UNIX
    // Over-map by one huge page and trim both ends, so that the buffer starts
    // on a huge-page boundary and every whole huge page of it can be one.
    const size_t length = capacity + kHugePage;
    void *mapped =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const size_t head = aligned - start;
    const size_t tail = length - head - capacity;
    if (head > 0)
        munmap(mapped, head);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + capacity), tail);
    void *base = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    // Only a hint: where huge pages are off or none is free, 4 KiB pages serve.
    madvise(base, capacity, MADV_HUGEPAGE);
#endif
    return base;
#else
    // Windows hands out large pages only with a user privilege; plain memory.
    return std::malloc(capacity);
#endif
}

void unmap(const Block &block)
{
    if (!block.base)
        return;
#ifdef Q_OS_UNIX
    munmap(block.base, block.capacity);
#else
    std::free(block.base);
#endif
}

void unmap(const std::vector<Block> &blocks)
{
    for (const Block &b : blocks)
        unmap(b);
}

// QImage's cleanup function: the last image sharing the buffer is gone.
void giveBack(void *info)
{
    auto *block = static_cast<Block *>(info);
#if defined(Q_OS_UNIX) && defined(MADV_FREE)
    // A buffer kept as a spare has its pages marked free: the system takes
    // them back whenever it needs memory; until then reusing them costs
    // nothing.
    if (block->capacity <= kMaxSpareBytes)
        madvise(block->base, block->capacity, MADV_FREE);
#endif
    std::vector<Block> dropped;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_stats.liveBytes -= qint64(block->capacity);
        --g_stats.liveBuffers;
        const int keep = g_spareCount[int(block->pool)];
        if (block->capacity <= kMaxSpareBytes && keep > 0) {
            // The newest ones stay: the next picture is most likely from the
            // same camera.
            sparesOf(block->pool).push_back(*block);
            dropped = trimSpares(block->pool, size_t(keep));
        } else {
            dropped.push_back(*block);
        }
    }
    delete block;
    unmap(dropped);
}

} // namespace

namespace ImageBuffer {

QImage allocate(int width, int height, QImage::Format format, Pool pool)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows padded to 32 bits as QImage pads its own.
    const qint64 bytesPerLine = (qint64(width) * depth + 31) / 32 * 4;
    if (bytesPerLine > std::numeric_limits<qint64>::max() / height)
        return QImage();
    const qint64 bytes = bytesPerLine * height;
    if (bytes < kMinBytes || sizeof(size_t) < 8)
        return QImage(width, height, format);
    const size_t page = smallPage();
    const size_t capacity = (size_t(bytes) + page - 1) / page * page;

    auto *block = new Block;
    block->pool = pool;
    std::vector<Block> stale;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        // A spare serves when the picture fits and fills more than half of
        // it (the smallest such one); when none does, they are of no use for
        // pictures of this size and go back to the system.
        std::vector<Block> &spares = sparesOf(pool);
        auto best = spares.end();
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            if (capacity <= it->capacity && capacity > it->capacity / 2 &&
                (best == spares.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != spares.end()) {
            *block = *best;
            spares.erase(best);
            ++g_stats.reusedBuffers;
        } else {
            stale = trimSpares(pool, 0);
        }
        g_stats.spareBytes = spareBytes();
    }
    unmap(stale);
    const bool fresh = !block->base;
    if (fresh) {
        block->base = mapFresh(capacity);
        block->capacity = capacity;
        if (!block->base) {
            delete block;
            return QImage();
        }
    }
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    // The kernel hands out all pages in one call instead of one fault each
    // (a spare's pages, marked free, may have been taken back meanwhile);
    // memory that is not there is reported here as a null image instead of
    // failing later while the pixels are written.
    if (madvise(block->base, size_t(bytes), MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        unmap(*block);
        delete block;
        return QImage();
    }
#endif
    if (fresh) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        ++g_stats.freshBuffers;
    }
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_stats.liveBytes += qint64(block->capacity);
        ++g_stats.liveBuffers;
    }

    QImage image(static_cast<uchar *>(block->base), width, height, qsizetype(bytesPerLine), format,
                 giveBack, block);
    if (image.isNull())
        giveBack(block); // refused by QImage: the cleanup function will never run
    return image;
}

void releaseSpare()
{
    std::vector<Block> spares;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        spares = trimAllSpares();
    }
    unmap(spares);
}

void releaseSpare(Pool pool)
{
    std::vector<Block> spares;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        spares = trimSpares(pool, 0);
    }
    unmap(spares);
}

void setSpareCount(int count, Pool pool)
{
    std::vector<Block> dropped;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_spareCount[int(pool)] = std::max(0, count);
        dropped = trimSpares(pool, size_t(g_spareCount[int(pool)]));
    }
    unmap(dropped);
}

Stats stats()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_stats;
}

void mirror(QImage &image, bool horizontal, bool vertical)
{
    if (image.isNull() || (!horizontal && !vertical))
        return;
    if (image.depth() != 32) {
        image = std::move(image).mirrored(horizontal, vertical);
        return;
    }
    const int w = image.width();
    const int h = image.height();
    uchar *bits = image.bits(); // copies only if shared
    const qsizetype bpl = image.bytesPerLine();
    const auto pixelRow = [&](int y) { return reinterpret_cast<quint32 *>(bits + y * bpl); };
    if (!vertical) {
        for (int y = 0; y < h; ++y)
            std::reverse(pixelRow(y), pixelRow(y) + w);
        return;
    }
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        quint32 *a = pixelRow(top);
        quint32 *b = pixelRow(bottom);
        if (horizontal) {
            for (int x = 0; x < w; ++x)
                std::swap(a[x], b[w - 1 - x]);
        } else {
            std::swap_ranges(a, a + w, b);
        }
    }
    if (horizontal && h % 2 == 1)
        std::reverse(pixelRow(h / 2), pixelRow(h / 2) + w);
}

} // namespace ImageBuffer
