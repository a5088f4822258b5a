#include "platform/imagebuffer.h"

#include <algorithm>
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

struct Block
{
    void *base = nullptr;
    size_t capacity = 0; // bytes, a multiple of smallPage()
};

std::mutex g_mutex;
// The buffers of the last large pictures that went away, oldest first; at
// most g_spareCount of them.
std::vector<Block> g_spares;
int g_spareCount = 1;
ImageBuffer::Stats g_stats;

qint64 spareBytes()
{
    qint64 bytes = 0;
    for (const Block &b : g_spares)
        bytes += qint64(b.capacity);
    return bytes;
}

// Takes the spares beyond keep (the oldest) out of the list, for the caller
// to unmap outside the lock.
std::vector<Block> trimSpares(size_t keep)
{
    std::vector<Block> dropped;
    while (g_spares.size() > keep) {
        dropped.push_back(g_spares.front());
        g_spares.erase(g_spares.begin());
    }
    g_stats.spareBytes = spareBytes();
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
    std::vector<Block> dropped;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_stats.liveBytes -= qint64(block->capacity);
        --g_stats.liveBuffers;
        if (block->capacity <= kMaxSpareBytes && g_spareCount > 0) {
            // The newest ones stay: the next picture is most likely from the
            // same camera.
            g_spares.push_back(*block);
            dropped = trimSpares(size_t(g_spareCount));
        } else {
            dropped.push_back(*block);
        }
    }
    delete block;
    unmap(dropped);
}

} // namespace

namespace ImageBuffer {

QImage allocate(int width, int height, QImage::Format format)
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
    std::vector<Block> stale;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        // A spare serves when the picture fits and fills more than half of
        // it (the smallest such one); when none does, they are of no use for
        // pictures of this size and go back to the system.
        auto best = g_spares.end();
        for (auto it = g_spares.begin(); it != g_spares.end(); ++it) {
            if (capacity <= it->capacity && capacity > it->capacity / 2 &&
                (best == g_spares.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != g_spares.end()) {
            *block = *best;
            g_spares.erase(best);
            ++g_stats.reusedBuffers;
        } else {
            stale = trimSpares(0);
        }
        g_stats.spareBytes = spareBytes();
    }
    unmap(stale);
    if (!block->base) {
        block->base = mapFresh(capacity);
        block->capacity = capacity;
        if (!block->base) {
            delete block;
            return QImage();
        }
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
        spares = trimSpares(0);
    }
    unmap(spares);
}

void setSpareCount(int count)
{
    std::vector<Block> dropped;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_spareCount = std::max(0, count);
        dropped = trimSpares(size_t(g_spareCount));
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
