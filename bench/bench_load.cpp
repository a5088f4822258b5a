// Opening a 24-megapixel camera-like JPEG (6000 x 4000, 4:2:0, EXIF) with
// loadImageFile, next to a plain libjpeg-turbo decode (tjDecompress2) of the
// same file. Targets: the load takes at most 1.3 x the plain decode into a
// fresh buffer, and its peak memory stays within 2 x the decoded photo.
//
// The photo is made once in <temp>/portrika-bench and reused by later runs.

#include "benchphoto.h"
#include "platform/imagereader.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <turbojpeg.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

using BenchPhoto::kDecodedMiB;
using BenchPhoto::kHeight;
using BenchPhoto::kWidth;

QString g_photo;
QByteArray g_bytes;

using BenchUtil::currentRssKb;

// Peak resident memory that `work` adds, measured in a forked child so that
// neither the photo's making nor an earlier measurement counts.
template <typename Work> double peakMiBInChild(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long before = currentRssKb();
        work();
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const double mib = double(u.ru_maxrss - before) / 1024.0;
        if (write(fds[1], &mib, sizeof mib) != sizeof mib)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double mib = -1;
    if (read(fds[0], &mib, sizeof mib) != sizeof mib)
        mib = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return mib;
}

void tjDecode(unsigned char *target)
{
    tjhandle tj = tjInitDecompress();
    if (tjDecompress2(tj, reinterpret_cast<const unsigned char *>(g_bytes.constData()),
                      static_cast<unsigned long>(g_bytes.size()), target, kWidth, 0, kHeight,
                      TJPF_BGRX, 0) != 0)
        qFatal("tjDecompress2: %s", tjGetErrorStr2(tj));
    tjDestroy(tj);
}

void BM_LoadImageFile(benchmark::State &state)
{
    const double peak = peakMiBInChild([] {
        const LoadResult r = loadImageFile(g_photo);
        if (!r.ok())
            _exit(2);
    });
    for (auto _ : state) {
        LoadResult r = loadImageFile(g_photo);
        if (!r.ok()) {
            state.SkipWithError(qPrintable(r.error));
            break;
        }
        benchmark::DoNotOptimize(r.image.constBits());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["peak_x_decoded"] = peak / kDecodedMiB;
}
BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same decode as a program without our reader would do it: compressed
// bytes in memory, a new output buffer per photo.
void BM_TjDecompressFreshBuffer(benchmark::State &state)
{
    const double peak = peakMiBInChild([] {
        std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(kWidth) * kHeight * 4]);
        tjDecode(out.get());
    });
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(kWidth) * kHeight * 4]);
        tjDecode(out.get());
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["peak_x_decoded"] = peak / kDecodedMiB;
}
BENCHMARK(BM_TjDecompressFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decode speed alone: the output buffer's pages are already mapped.
void BM_TjDecompressReusedBuffer(benchmark::State &state)
{
    std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(kWidth) * kHeight * 4]());
    for (auto _ : state) {
        tjDecode(out.get());
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_TjDecompressReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    g_photo = BenchPhoto::ensure();
    QFile file(g_photo);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(g_photo));
    g_bytes = file.readAll();
    std::fprintf(stderr, "photo: %s, %.1f MiB compressed, %.1f MiB decoded\n", qPrintable(g_photo),
                 g_bytes.size() / (1024.0 * 1024.0), kDecodedMiB);

    return BenchUtil::runBenchmarks(argc, argv);
}
