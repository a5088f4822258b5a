// Opening a 24-megapixel camera-like JPEG (6000 x 4000, 4:2:0, EXIF) with
// loadImageFile, next to a plain libjpeg-turbo decode (tjDecompress2) of the
// same file. Targets: the load takes at most 1.3 x the plain decode into a
// fresh buffer, and its peak memory stays within 2 x the decoded photo.
//
// The photo is made once in <temp>/portrika-bench and reused by later runs.

#include "platform/imagereader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kDecodedMiB = double(kWidth) * kHeight * 4 / (1024.0 * 1024.0);

QString g_photo;
QByteArray g_bytes;

// Smooth shading, a few soft shapes, fine texture and sensor noise: something
// that compresses like a photo (several MB), not like a flat colour.
void makePhoto(const QString &path)
{
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    quint32 seed = 0x1234567u;
    for (int y = 0; y < kHeight; ++y) {
        unsigned char *p = rgb.data() + size_t(y) * kWidth * 3;
        const double fy = double(y) / kHeight;
        for (int x = 0; x < kWidth; ++x, p += 3) {
            const double fx = double(x) / kWidth;
            const double dx = fx - 0.5, dy = fy - 0.45;
            const double face = std::exp(-(dx * dx * 9 + dy * dy * 5)); // a bright oval
            const double texture =
                std::sin(x * 0.07 + std::sin(y * 0.013) * 6) * 12 + std::sin((x + y) * 0.021) * 8;
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const double r = 60 + 150 * face + 30 * fx + texture + noise;
            const double g = 70 + 110 * face + 40 * fy + texture * 0.8 + noise;
            const double b = 90 + 70 * face + 50 * (1 - fy) + texture * 0.6 + noise;
            p[0] = static_cast<unsigned char>(qBound(0.0, r, 255.0));
            p[1] = static_cast<unsigned char>(qBound(0.0, g, 255.0));
            p[2] = static_cast<unsigned char>(qBound(0.0, b, 255.0));
        }
    }

    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    if (tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 92,
                    TJFLAG_ACCURATEDCT) != 0)
        qFatal("cannot encode the benchmark photo: %s", tjGetErrorStr2(tj));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(jpeg), qint64(jpegSize)) != qint64(jpegSize))
        qFatal("cannot write %s", qPrintable(path));
    out.close();
    tjFree(jpeg);
    tjDestroy(tj);

    // Camera-like metadata, so the load reads it as it would for a real photo.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Bench";
    exif["Exif.Image.Model"] = "Camera 24";
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "Passbild";
    image->setIptcData(iptc);
    image->writeMetadata();
}

long currentRssKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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

    const QString folder = QDir::tempPath() + QStringLiteral("/portrika-bench");
    QDir().mkpath(folder);
    g_photo = folder + QStringLiteral("/photo-6000x4000.jpg");
    if (!QFile::exists(g_photo)) {
        // Made in a child, so the parent's peak memory stays untouched.
        const pid_t pid = fork();
        if (pid == 0) {
            // Under another name first: an interrupted run leaves no half photo.
            const QString part = g_photo + QStringLiteral(".part");
            makePhoto(part);
            _exit(QFile::rename(part, g_photo) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !QFile::exists(g_photo))
            qFatal("cannot make the benchmark photo");
    }
    QFile file(g_photo);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(g_photo));
    g_bytes = file.readAll();
    std::fprintf(stderr, "photo: %s, %.1f MiB compressed, %.1f MiB decoded\n", qPrintable(g_photo),
                 g_bytes.size() / (1024.0 * 1024.0), kDecodedMiB);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
