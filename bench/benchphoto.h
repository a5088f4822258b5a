// The 24-megapixel camera-like JPEG (6000 x 4000, 4:2:0, EXIF and IPTC) the
// load and open benchmarks share. It is made once in <temp>/portrika-bench
// and reused by later runs.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <benchmark/benchmark.h>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace BenchPhoto {

inline constexpr int kWidth = 6000;
inline constexpr int kHeight = 4000;
inline constexpr double kDecodedMiB = double(kWidth) * kHeight * 4 / (1024.0 * 1024.0);

// Smooth shading, a few soft shapes, fine texture and sensor noise: something
// that compresses like a photo (several MB), not like a flat colour.
inline void make(const QString &path)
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

// Path of the photo, made first if missing. Made in a child process, so the
// caller's peak memory stays untouched.
inline QString ensure()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/portrika-bench");
    QDir().mkpath(folder);
    const QString photo = folder + QStringLiteral("/photo-6000x4000.jpg");
    if (QFile::exists(photo))
        return photo;
    const pid_t pid = fork();
    if (pid == 0) {
        // Under another name first: an interrupted run leaves no half photo.
        const QString part = photo + QStringLiteral(".part");
        make(part);
        _exit(QFile::rename(part, photo) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !QFile::exists(photo))
        qFatal("cannot make the benchmark photo");
    return photo;
}

// The photo decoded once, as the view holds it (RGB32).
inline const QImage &photo()
{
    static const QImage p = [] {
        QImage img(ensure());
        if (img.isNull())
            qFatal("cannot read the benchmark photo");
        return img.convertToFormat(QImage::Format_RGB32);
    }();
    return p;
}

inline qint64 photoBytes() { return photo().sizeInBytes(); }

// The floor the pixel operations are measured against: a memcpy of the
// photo's bytes into a warm buffer.
inline void memcpyFloor(benchmark::State &state)
{
    const size_t n = size_t(photoBytes());
    std::vector<unsigned char> to(n, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), photo().constBits(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}

} // namespace BenchPhoto
