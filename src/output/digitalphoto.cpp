#include "output/digitalphoto.h"

#include "output/exivwriter.h"
#include "output/jpegbands.h"
#include "output/resample.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {
// Named inside, as the library compiles several files as one.
namespace digital {

// "600 x 750 Pixel", "600 Pixel Breite", "750 Pixel Höhe".
QString pixelText(int width, int height)
{
    if (width > 0 && height > 0)
        return QStringLiteral("%1 x %2 Pixel").arg(width).arg(height);
    if (width > 0)
        return QStringLiteral("%1 Pixel Breite").arg(width);
    return QStringLiteral("%1 Pixel Höhe").arg(height);
}

qint64 kilobytesUp(qint64 bytes) { return (bytes + 1023) / 1024; }

bool isExact(const DigitalForm &f)
{
    return f.minWidth > 0 && f.minHeight > 0 && f.minWidth == f.maxWidth &&
           f.minHeight == f.maxHeight;
}

enum class Colours { Srgb, Grey, Unknown };

Colours coloursFor(const QString &space)
{
    const QString s = space.trimmed().toLower();
    if (s.isEmpty() || s == u"srgb" || s == u"rgb")
        return Colours::Srgb;
    if (s == u"gray" || s == u"grey" || s == u"grau" || s == u"graustufen")
        return Colours::Grey;
    return Colours::Unknown;
}

} // namespace digital
} // namespace

std::optional<DigitalPlan> planDigitalPhoto(QSize cut, QSize frame, const DigitalForm &form,
                                            QString *why)
{
    using namespace digital;
    const auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (cut.isEmpty())
        return refuse(QStringLiteral("Es ist kein Passbild zum Speichern vorhanden."));
    if (frame.width() <= 0 || frame.height() <= 0)
        return refuse(QStringLiteral("Die Schablone hat keine gültige Größe."));
    const QString tooSmall =
        QStringLiteral("Der Ausschnitt hat nur %1 x %2 Pixel. Für das digitale Passbild "
                       "verlangt die Stelle %3 %4; das Bild wird nicht hochgerechnet.\n"
                       "Bitte verwenden Sie ein Foto mit höherer Auflösung oder eine Aufnahme "
                       "aus geringerer Entfernung.")
            .arg(cut.width())
            .arg(cut.height());

    DigitalPlan plan;
    if (isExact(form)) {
        const QSize target(form.maxWidth, form.maxHeight);
        // The centred part of the cut with the target's aspect; the head
        // zones run across the photo, so trimming the sides keeps them.
        QSize part = cut;
        if (qint64(cut.width()) * target.height() > qint64(target.width()) * cut.height())
            part.setWidth(
                int(std::lround(double(cut.height()) * target.width() / target.height())));
        else
            part.setHeight(
                int(std::lround(double(cut.width()) * target.height() / target.width())));
        part = part.boundedTo(cut);
        if (part.width() < target.width() || part.height() < target.height())
            return refuse(
                tooSmall.arg(QStringLiteral("genau"), pixelText(target.width(), target.height())));
        plan.source = QRect(
            QPoint((cut.width() - part.width()) / 2, (cut.height() - part.height()) / 2), part);
        plan.size = target;
    } else {
        if ((form.minWidth > 0 && cut.width() < form.minWidth) ||
            (form.minHeight > 0 && cut.height() < form.minHeight))
            return refuse(tooSmall.arg(QStringLiteral("mindestens"),
                                       pixelText(form.minWidth, form.minHeight)));
        double scale = 1.0;
        if (form.maxWidth > 0 && cut.width() > form.maxWidth)
            scale = std::min(scale, double(form.maxWidth) / cut.width());
        if (form.maxHeight > 0 && cut.height() > form.maxHeight)
            scale = std::min(scale, double(form.maxHeight) / cut.height());
        QSize size(std::max(1, int(std::lround(cut.width() * scale))),
                   std::max(1, int(std::lround(cut.height() * scale))));
        if (form.maxWidth > 0)
            size.setWidth(std::min(size.width(), form.maxWidth));
        if (form.maxHeight > 0)
            size.setHeight(std::min(size.height(), form.maxHeight));
        if ((form.minWidth > 0 && size.width() < form.minWidth) ||
            (form.minHeight > 0 && size.height() < form.minHeight))
            return refuse(QStringLiteral("Der Ausschnitt mit %1 x %2 Pixeln lässt sich nicht "
                                         "auf die Vorgabe der Stelle (mindestens %3, höchstens "
                                         "%4) bringen, ohne sein Seitenverhältnis zu ändern.")
                              .arg(cut.width())
                              .arg(cut.height())
                              .arg(pixelText(form.minWidth, form.minHeight),
                                   pixelText(form.maxWidth, form.maxHeight)));
        plan.source = QRect(QPoint(0, 0), cut);
        plan.size = size;
    }
    // The part used covers source / cut of the frame's width on paper.
    const double inches =
        double(frame.width()) * plan.source.width() / cut.width() / 254.0; // tenths of a mm
    // Within what every writer's resolution field holds.
    plan.dpi = std::clamp(int(std::lround(plan.size.width() / inches)), 1, 13107);
    return plan;
}

std::optional<int> searchJpegQuality(qint64 limitBytes, int lowest, int highest,
                                     const std::function<qint64(int)> &sizeAt)
{
    lowest = std::clamp(lowest, 1, 100);
    highest = std::clamp(highest, lowest, 100);
    // Invariant: every quality below lo fits (or lo is lowest); every one
    // above hi is too large.
    int lo = lowest;
    int hi = highest;
    std::optional<int> best;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (sizeAt(mid) <= limitBytes) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

std::optional<ImageFileFormat> digitalFileFormat(const QString &format)
{
    const QString f = format.trimmed().toLower();
    if (f.isEmpty() || f == u"jpeg" || f == u"jpg")
        return ImageFileFormat::Jpeg;
    if (f == u"png")
        return ImageFileFormat::Png;
    return std::nullopt;
}

std::optional<DigitalPhoto> makeDigitalPhoto(const QImage &cut, QSize frame,
                                             const DigitalForm &form,
                                             const ImageWriteOptions &options, QString *why)
{
    using namespace digital;
    const auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const std::optional<ImageFileFormat> format = digitalFileFormat(form.format);
    if (!format)
        return refuse(QStringLiteral("Das Dateiformat \"%1\", das die Stelle für das digitale "
                                     "Passbild verlangt, kann Portrika nicht schreiben.")
                          .arg(form.format));
    const Colours colours = coloursFor(form.colourSpace);
    if (colours == Colours::Unknown)
        return refuse(QStringLiteral("Den Farbraum \"%1\", den die Stelle für das digitale "
                                     "Passbild verlangt, kann Portrika nicht schreiben.")
                          .arg(form.colourSpace));
    const std::optional<DigitalPlan> plan = planDigitalPhoto(cut.size(), frame, form, why);
    if (!plan)
        return std::nullopt;

    DigitalPhoto photo;
    photo.format = *format;
    photo.limitBytes = qint64(form.maxKilobytes) * 1024;
    const QImage part = cut.copy(plan->source).convertToFormat(QImage::Format_RGB32);
    photo.image = part.size() == plan->size
                      ? part
                      : resampleBicubic(part, plan->size.width(), plan->size.height());
    if (photo.image.isNull())
        return refuse(QStringLiteral("Der Arbeitsspeicher reicht für das digitale Passbild nicht "
                                     "aus."));
    if (colours == Colours::Grey)
        photo.image = photo.image.convertToFormat(QImage::Format_Grayscale8)
                          .convertToFormat(QImage::Format_RGB32);
    // The pixels are the photo's as read, which this program treats as sRGB.
    photo.image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    photo.image.setDotsPerMeterX(int(std::lround(plan->dpi / 0.0254)));
    photo.image.setDotsPerMeterY(int(std::lround(plan->dpi / 0.0254)));

    photo.options = options;
    photo.options.dpiX = photo.options.dpiY = plan->dpi;
    photo.options.exif = ExivWriter::srgbExifBlock();

    QString error;
    if (photo.format == ImageFileFormat::Png) {
        const auto bytes = encodePng(photo.image, plan->dpi, plan->dpi, options.software, &error);
        if (!bytes)
            return refuse(error);
        photo.bytes = bytes->size();
        if (photo.limitBytes > 0 && photo.bytes > photo.limitBytes)
            return refuse(QStringLiteral("Das digitale Passbild würde %1 kB groß; die Stelle "
                                         "erlaubt höchstens %2 kB.")
                              .arg(kilobytesUp(photo.bytes))
                              .arg(form.maxKilobytes));
        return photo;
    }

    // Each quality is measured as the writer encodes the file (bands,
    // restart markers, the metadata segments after the header), only
    // counted instead of stored.
    ExivWriter::Metadata meta;
    meta.exif = photo.options.exif;
    meta.iptc = photo.options.iptc;
    meta.software = photo.options.software;
    meta.dpiX = meta.dpiY = plan->dpi;
    meta.width = photo.image.width();
    meta.height = photo.image.height();
    const auto segments = ExivWriter::jpegSegments(meta, &error);
    if (!segments)
        return refuse(error);
    const QImage &src = photo.image;
    const std::vector<qint64> keys = sameRowKeys(src);
    ImageRows rows{
        src.width(), src.height(), [&src](int y) { return src.constScanLine(y); }, {}, true};
    if (keys.size() == size_t(src.height()))
        rows.key = [&keys](int y) { return keys[size_t(y)]; };
    bool failed = false;
    std::map<int, qint64> sizes; // quality -> file bytes, each encoded once
    const auto sizeAt = [&](int quality) -> qint64 {
        if (const auto known = sizes.find(quality); known != sizes.end())
            return known->second;
        JpegBandSettings settings;
        settings.quality = quality;
        settings.dpiX = settings.dpiY = plan->dpi;
        settings.segments = segments->constData();
        settings.segmentCount = segments->size();
        qint64 total = 0;
        const FileWriteFunction count = [&total](const char *, qsizetype size) {
            total += size;
            return true;
        };
        if (!encodeJpegInBands(rows, settings, count, &error)) {
            failed = true;
            return std::numeric_limits<qint64>::max();
        }
        return sizes[quality] = total;
    };

    const int highest = std::clamp(options.jpegQuality, 1, 100);
    if (photo.limitBytes <= 0) {
        photo.options.jpegQuality = highest;
        photo.bytes = sizeAt(highest);
        if (failed)
            return refuse(error);
        return photo;
    }
    const int lowest = std::min(kLowestDigitalQuality, highest);
    const std::optional<int> quality = searchJpegQuality(photo.limitBytes, lowest, highest, sizeAt);
    if (failed)
        return refuse(error);
    if (!quality)
        return refuse(QStringLiteral("Selbst mit der JPEG-Qualität %1 würde das digitale Passbild "
                                     "%2 kB groß; die Stelle erlaubt höchstens %3 kB.")
                          .arg(lowest)
                          .arg(kilobytesUp(sizeAt(lowest)))
                          .arg(form.maxKilobytes));
    photo.options.jpegQuality = *quality;
    photo.bytes = sizeAt(*quality);
    return photo;
}

QString digitalPhotoSummary(const DigitalPhoto &photo)
{
    using namespace digital;
    QString text = QStringLiteral("%1 x %2 Pixel, %3 dpi, %4 kB")
                       .arg(photo.image.width())
                       .arg(photo.image.height())
                       .arg(photo.options.dpiX)
                       .arg(kilobytesUp(photo.bytes));
    if (photo.format == ImageFileFormat::Jpeg)
        text += QStringLiteral(", JPEG-Qualität %1").arg(photo.options.jpegQuality);
    return text;
}
