// Opening a 24-megapixel JPEG up to the first paint, next to libjpeg-turbo's
// own decode of the same file (tjDecompress2). Target: the open takes at most
// 1.3 x the decode into a warm buffer, one that is reused from iteration to
// iteration and so costs no page faults. The decode into a fresh buffer is
// shown beside it: the difference is what the kernel charges for handing out
// and clearing 92 MiB of new pages, which an open that reuses its memory
// does not pay.
//
// The open is what the main window does: loadImageFile, the photo into layer
// 0 of a 772 x 600 photo view (openPhoto), Fit, and the first paint of the
// view. The ratio is taken for the usual open, where a photo is replaced and
// its memory reused; the first open of a session, into memory fresh from the
// system, is shown beside it.

#include "benchphoto.h"
#include "platform/imagebuffer.h"
#include "platform/imagereader.h"
#include "platform/ui/photoview.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <turbojpeg.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using BenchPhoto::kHeight;
using BenchPhoto::kWidth;

QString g_photo;
QByteArray g_bytes;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per iteration: each is the kernel handing out a page (4 KiB,
// or 2 MiB where huge pages are used).
class FaultCounter
{
public:
    explicit FaultCounter(benchmark::State &state) : m_state(state), m_start(minorFaults()) {}
    ~FaultCounter()
    {
        m_state.counters["page_faults"] =
            benchmark::Counter(double(minorFaults() - m_start), benchmark::Counter::kAvgIterations);
    }
    FaultCounter(const FaultCounter &) = delete;
    FaultCounter &operator=(const FaultCounter &) = delete;

private:
    benchmark::State &m_state;
    long m_start;
};

// What the main window does on "Öffnen", up to the first paint.
bool openAndPaint(PhotoView &view, QImage &target, benchmark::State &state)
{
    LoadResult r = loadImageFile(g_photo);
    if (!r.ok()) {
        state.SkipWithError(qPrintable(r.error));
        return false;
    }
    view.layers().openPhoto(std::move(r.image), r.params);
    view.Fit();
    view.render(&target);
    benchmark::DoNotOptimize(target.constBits());
    return true;
}

// Photo buffers taken fresh from the system per open (0: every open reuses
// the memory of the photo it replaces).
void countFreshBuffers(benchmark::State &state, const ImageBuffer::Stats &before)
{
    state.counters["fresh_buffers"] =
        benchmark::Counter(double(ImageBuffer::stats().freshBuffers - before.freshBuffers),
                           benchmark::Counter::kAvgIterations);
}

// The usual case: the view shows a photo and the user opens the next one.
void BM_OpenToFirstPaint(benchmark::State &state)
{
    PhotoView view;
    view.resize(772, 600);
    view.show();
    QApplication::processEvents();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Two opens before: the second one's replaced photo leaves the spare
    // buffer that a session keeps from its second photo on.
    for (int i = 0; i < 2; ++i) {
        if (!openAndPaint(view, target, state))
            return;
    }
    const ImageBuffer::Stats before = ImageBuffer::stats();
    const FaultCounter faults(state);
    for (auto _ : state) {
        if (!openAndPaint(view, target, state))
            break;
    }
    state.counters["zoom_percent"] = view.Zoom();
    countFreshBuffers(state, before);
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first photo of the session: nothing to reuse, every open into memory
// fresh from the system.
void BM_FirstOpenToFirstPaint(benchmark::State &state)
{
    PhotoView view;
    view.resize(772, 600);
    view.show();
    QApplication::processEvents();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    const ImageBuffer::Stats before = ImageBuffer::stats();
    const FaultCounter faults(state);
    for (auto _ : state) {
        state.PauseTiming();
        view.layers().clear();
        ImageBuffer::releaseSpare();
        state.ResumeTiming();
        if (!openAndPaint(view, target, state))
            break;
    }
    countFreshBuffers(state, before);
}
BENCHMARK(BM_FirstOpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TjDecompressFreshBuffer(benchmark::State &state)
{
    const FaultCounter faults(state);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(kWidth) * kHeight * 4]);
        tjhandle tj = tjInitDecompress();
        if (tjDecompress2(tj, reinterpret_cast<const unsigned char *>(g_bytes.constData()),
                          static_cast<unsigned long>(g_bytes.size()), out.get(), kWidth, 0, kHeight,
                          TJPF_BGRX, 0) != 0)
            qFatal("tjDecompress2: %s", tjGetErrorStr2(tj));
        tjDestroy(tj);
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_TjDecompressFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TjDecompressWarmBuffer(benchmark::State &state)
{
    std::vector<unsigned char> out(size_t(kWidth) * kHeight * 4, 0); // every page touched once
    tjhandle tj = tjInitDecompress();
    const FaultCounter faults(state);
    for (auto _ : state) {
        if (tjDecompress2(tj, reinterpret_cast<const unsigned char *>(g_bytes.constData()),
                          static_cast<unsigned long>(g_bytes.size()), out.data(), kWidth, 0,
                          kHeight, TJPF_BGRX, 0) != 0)
            qFatal("tjDecompress2: %s", tjGetErrorStr2(tj));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    tjDestroy(tj);
}
BENCHMARK(BM_TjDecompressWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the open's time as a multiple of both decodes after the table, in
// wall time and in processor time (steadier on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median counts, else the single run.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string &name = run.run_name.function_name;
            const Times t{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[name] = t;
            else if (run.run_type == Run::RT_Iteration)
                m_times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[name, times] : m_medians)
            m_times[name] = times;
        const auto open = m_times.find("BM_OpenToFirstPaint");
        if (open == m_times.end())
            return;
        const auto print = [&](const char *base, const char *what, const char *target) {
            const auto b = m_times.find(base);
            if (b != m_times.end() && b->second.real > 0 && b->second.cpu > 0)
                std::printf("open to first paint / decode into %s: %.2f (processor time %.2f)%s\n",
                            what, open->second.real / b->second.real,
                            open->second.cpu / b->second.cpu, target);
        };
        print("BM_TjDecompressWarmBuffer", "a warm buffer", ", target <= 1.30");
        print("BM_TjDecompressFreshBuffer", "fresh memory", "");
    }

private:
    struct Times
    {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> m_times;
    std::map<std::string, Times> m_medians;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    g_photo = BenchPhoto::ensure();
    QFile file(g_photo);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(g_photo));
    g_bytes = file.readAll();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
