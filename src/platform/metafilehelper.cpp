// portrika-metafile: renders one EMF or WMF file and writes it as PNG to
// stdout. It runs as a separate process with memory and time limits set by
// the caller, because the metafile parsers are the least trusted code the
// program uses; whatever a hostile file does here ends in this process.
//
//   portrika-metafile --emf|--wmf <file>
//
#include "metafilehelper.h"
#include "readablefile.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPicture>
#include <QSvgRenderer>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#ifdef HAVE_EMF2SVG
#include <emf2svg.h>
#endif
#ifdef HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace {

constexpr qint64 kMaxInputBytes = qint64(256) << 20;
// Pixels. A metafile can be drawn at any size; its natural size is drawn down
// to this on its longer side (as large as a 100-megapixel photo at 10:10),
// keeping the proportion, so that a file drawing across a square kilometre
// costs neither a gigabyte nor many seconds.
constexpr int kMaxSide = 10000;
constexpr double kDefaultDpi = 96;

struct Rendered
{
    int exitCode = MetafileHelperExit::Damaged;
    QImage image;
    double dpi = kDefaultDpi;
};

// Fits a natural size into kMaxSide, keeping the proportion.
QSize boundedSize(double width, double height)
{
    if (!(width >= 1 && height >= 1) || !std::isfinite(width) || !std::isfinite(height))
        return {};
    const double scale = qMin(1.0, kMaxSide / qMax(width, height));
    return QSize(qMax(1, int(std::lround(width * scale))),
                 qMax(1, int(std::lround(height * scale))));
}

#ifdef HAVE_EMF2SVG
Rendered renderEmf(QByteArray bytes)
{
    Rendered out;
    if (bytes.size() < 88)
        return out;

    // The resolution of the reference device the picture was made on; the
    // drawing's coordinates are pixels of that device.
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData());
    const double devicePx = qFromLittleEndian<qint32>(h + 72);
    const double deviceMm = qFromLittleEndian<qint32>(h + 80);
    if (devicePx > 0 && deviceMm > 0) {
        const double dpi = devicePx * 25.4 / deviceMm;
        if (dpi >= 30 && dpi <= 2400)
            out.dpi = dpi;
    }

    generatorOptions options{};
    options.nameSpace = const_cast<char *>("svg");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    char *svg = nullptr;
    size_t svgLength = 0;
    const int converted = emf2svg(bytes.data(), size_t(bytes.size()), &svg, &svgLength, &options);
    QByteArray svgData;
    if (svg) {
        svgData = QByteArray(svg, qsizetype(svgLength));
        std::free(svg);
    }
    if (!converted || svgData.isEmpty())
        return out;

    QSvgRenderer renderer(svgData);
    if (!renderer.isValid())
        return out;
    // The header's bounds and frame are only what the file claims: a file of
    // a few hundred bytes may claim a square kilometre and draw a dot in it.
    // The picture is what is drawn (recorded without pixels, so a huge claim
    // costs nothing), within the claimed bounds, at the device's pixels.
    const QRectF declared(QPointF(0, 0), QSizeF(renderer.defaultSize()));
    if (declared.isEmpty())
        return out;
    QPicture recorded;
    QPainter recorder(&recorded);
    renderer.render(&recorder, declared);
    recorder.end();
    if (recorded.boundingRect().isNull()) {
        out.exitCode = MetafileHelperExit::Empty;
        return out;
    }
    // One pixel around it for the half of a pen that lies outside a shape.
    const QRectF drawn =
        QRectF(recorded.boundingRect()).adjusted(-1, -1, 1, 1).intersected(declared);
    if (drawn.isEmpty()) { // everything lies outside the claimed bounds
        out.exitCode = MetafileHelperExit::Empty;
        return out;
    }
    const QSize size = boundedSize(drawn.width(), drawn.height());
    if (size.isEmpty())
        return out;
    // Only the drawn part of the claimed bounds is shown, filling the picture.
    const QRectF view = renderer.viewBoxF();
    const double toViewX = view.width() / declared.width();
    const double toViewY = view.height() / declared.height();
    renderer.setViewBox(QRectF(view.left() + drawn.left() * toViewX,
                               view.top() + drawn.top() * toViewY, drawn.width() * toViewX,
                               drawn.height() * toViewY));

    out.image = QImage(size, QImage::Format_RGB32);
    if (out.image.isNull()) {
        out.exitCode = MetafileHelperExit::TooLarge;
        return out;
    }
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    out.exitCode = MetafileHelperExit::Ok;
    return out;
}
#endif

#ifdef HAVE_LIBWMF
Rendered renderWmf(QByteArray bytes)
{
    Rendered out;
    wmfAPI *api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return out;
    }

    wmfD_Rect bbox{};
    bool ok = wmf_mem_open(api, reinterpret_cast<unsigned char *>(bytes.data()),
                           long(bytes.size())) == wmf_E_None &&
              wmf_scan(api, 0, &bbox) == wmf_E_None;
    // libwmf draws the scanned extent (in points) into whatever size it is
    // given; taking the size from that extent keeps the proportions.
    const double pxPerPoint = kDefaultDpi / 72.0;
    const QSize size =
        ok ? boundedSize((bbox.BR.x - bbox.TL.x) * pxPerPoint, (bbox.BR.y - bbox.TL.y) * pxPerPoint)
           : QSize();
    if (size.isEmpty()) {
        wmf_api_destroy(api);
        return out;
    }

    wmf_gd_t *device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->bbox = bbox;
    device->width = unsigned(size.width());
    device->height = unsigned(size.height());
    ok = wmf_play(api, 0, &bbox) == wmf_E_None && device->gd_image;
    const int *pixels = ok ? wmf_gd_image_pixels(device->gd_image) : nullptr;
    if (pixels) {
        out.image = QImage(size, QImage::Format_RGB32);
        if (out.image.isNull()) {
            out.exitCode = MetafileHelperExit::TooLarge;
        } else {
            // gd's true colour: 7-bit alpha above RGB, 0 opaque, 127 clear;
            // laid on white like every other transparent picture.
            for (int y = 0; y < size.height(); ++y) {
                const int *src = pixels + qsizetype(y) * size.width();
                auto *dst = reinterpret_cast<QRgb *>(out.image.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    const unsigned p = unsigned(src[x]);
                    const unsigned clear = (p >> 24) & 0x7f;
                    const auto mix = [clear](unsigned c) {
                        return (c * (127 - clear) + 255 * clear) / 127;
                    };
                    dst[x] = qRgb(int(mix((p >> 16) & 0xff)), int(mix((p >> 8) & 0xff)),
                                  int(mix(p & 0xff)));
                }
            }
            out.exitCode = MetafileHelperExit::Ok;
        }
    }
    wmf_api_destroy(api);
    return out;
}
#endif

bool writeAll(int fd, const QByteArray &data)
{
#ifdef Q_OS_UNIX
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
#else
    Q_UNUSED(fd);
    return std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
           std::fflush(stdout) == 0;
#endif
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    // The libraries may print to stdout; keep it for the picture alone.
    const int pngFd = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
#else
    const int pngFd = 1;
#endif

    // Text in a metafile needs fonts, and fonts need a GUI application; no
    // window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 ||
        (args[1] != QLatin1String("--emf") && args[1] != QLatin1String("--wmf")))
        return MetafileHelperExit::Usage;

    QFile file(args[2]);
    if (ReadableFile::open(file) != ReadableFile::Status::Ok)
        return MetafileHelperExit::Damaged;
    if (file.size() > kMaxInputBytes)
        return MetafileHelperExit::TooLarge;
    QByteArray bytes = file.readAll();

    Rendered rendered;
    rendered.exitCode = MetafileHelperExit::Unsupported;
    if (args[1] == QLatin1String("--emf")) {
#ifdef HAVE_EMF2SVG
        rendered = renderEmf(std::move(bytes));
#endif
    } else {
#ifdef HAVE_LIBWMF
        rendered = renderWmf(std::move(bytes));
#endif
    }
    if (rendered.exitCode != MetafileHelperExit::Ok)
        return rendered.exitCode;

    rendered.image.setDotsPerMeterX(qRound(rendered.dpi / 0.0254));
    rendered.image.setDotsPerMeterY(qRound(rendered.dpi / 0.0254));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(90); // light compression: the pipe is fast, deflate is not
    if (!writer.write(rendered.image))
        return MetafileHelperExit::Damaged;
    return writeAll(pngFd, png) ? MetafileHelperExit::Ok : MetafileHelperExit::Damaged;
}
