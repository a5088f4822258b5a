// Decoding only the section of a JPEG that the batch cuts: the same pixels
// as the whole decode, and the whole photo's mean colour from the blocks.
#include "platform/imagereader.h"
#include "platform/jpegdecoder.h"

#include "testenv.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// How a test photo is encoded.
struct Encoding
{
    int lumaH = 2; // luma sampling factors: 2 x 2 is 4:2:0, 1 x 1 is 4:4:4
    int lumaV = 2;
    bool grey = false;
    bool progressive = false;
    int quality = 92;
    int restartRows = 0; // a restart marker every that many MCU rows
    int orientation = 1; // EXIF orientation; 1 writes no EXIF block
};

} // namespace

Q_DECLARE_METATYPE(Encoding)

namespace {

// The smallest EXIF block that names an orientation: a TIFF header and one
// IFD entry.
QByteArray exifOrientation(int orientation)
{
    QByteArray b("Exif\0\0", 6);
    const char tiff[] = {'I',
                         'I',
                         42,
                         0,
                         8,
                         0,
                         0,
                         0, // little-endian, IFD at 8
                         1,
                         0, // one entry
                         0x12,
                         0x01,
                         3,
                         0,
                         1,
                         0,
                         0,
                         0, // 0x0112 SHORT, count 1
                         char(orientation),
                         0,
                         0,
                         0, // the value
                         0,
                         0,
                         0,
                         0}; // no next IFD
    b.append(tiff, sizeof tiff);
    return b;
}

struct EncodeError
{
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
};

[[noreturn]] void encodeFailed(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<EncodeError *>(cinfo->err)->jump, 1);
}

// Encodes image (RGB32) with libjpeg as e says; empty on failure.
QByteArray encode(const QImage &image, const Encoding &e)
{
    jpeg_compress_struct cinfo{};
    EncodeError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = encodeFailed;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> row(size_t(image.width()) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = e.grey ? 1 : 3;
    cinfo.in_color_space = e.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, e.quality, TRUE);
    if (!e.grey) {
        cinfo.comp_info[0].h_samp_factor = e.lumaH;
        cinfo.comp_info[0].v_samp_factor = e.lumaV;
    }
    cinfo.restart_in_rows = e.restartRows;
    if (e.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (e.orientation != 1) {
        const QByteArray exif = exifOrientation(e.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.data()),
                          unsigned(exif.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto *p =
            reinterpret_cast<const QRgb *>(image.constScanLine(int(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            if (e.grey) {
                row[size_t(x)] = JSAMPLE(qGray(p[x]));
            } else {
                row[size_t(x) * 3] = JSAMPLE(qRed(p[x]));
                row[size_t(x) * 3 + 1] = JSAMPLE(qGreen(p[x]));
                row[size_t(x) * 3 + 2] = JSAMPLE(qBlue(p[x]));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Colour detail in every block (so that the chroma smoothing across block
// and cut edges shows), smooth shading and a hard-edged dark shape.
QImage photoLike(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *p = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            p[x] = qRgb(qBound(0, 40 + x * 180 / size.width() + noise, 255),
                        qBound(0, 200 - y * 150 / size.height() + noise, 255),
                        qBound(0, ((x / 3 + y / 5) % 7) * 35 + noise / 2, 255));
        }
    }
    QPainter(&img).fillRect(size.width() / 3, size.height() / 4, size.width() / 4,
                            size.height() / 3, QColor(20, 10, 60));
    return img;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = testEnv().path(QStringLiteral("jpegsection")) + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// The mean of each channel over the decoded pixels, summed here.
std::array<double, 3> exactMeans(const QImage &img)
{
    double sum[3] = {};
    for (int y = 0; y < img.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            sum[0] += qRed(p[x]);
            sum[1] += qGreen(p[x]);
            sum[2] += qBlue(p[x]);
        }
    }
    const double n = double(img.width()) * img.height();
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

SectionLoadResult loadArea(const QString &path, const QRect &area, bool blockMeans)
{
    ImageSectionRequest request;
    request.area = [&](QSize) -> std::optional<QRect> { return area; };
    request.blockMeans = blockMeans;
    return loadImageSection(path, {}, request);
}

} // namespace

class TestJpegSection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void areaEqualsWholeDecode_data();
    void areaEqualsWholeDecode();
    void blockMeansNearExactMeans_data();
    void blockMeansNearExactMeans();
};

void TestJpegSection::areaEqualsWholeDecode_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QSize>("size"); // as stored
    QTest::addColumn<QRect>("area"); // upright

    const QSize odd(203, 157);
    const QList<std::pair<const char *, QRect>> areas{
        {"odd offsets", QRect(13, 7, 51, 61)},
        {"on the MCU grid", QRect(16, 32, 64, 48)},
        {"one pixel", QRect(99, 77, 1, 1)},
        {"one pixel off the grid", QRect(15, 15, 2, 2)},
        {"whole photo", QRect(0, 0, 203, 157)},
        {"left edge", QRect(0, 40, 17, 60)},
        {"top edge", QRect(30, 0, 80, 9)},
        {"bottom right corner", QRect(150, 120, 53, 37)},
        {"last row and column", QRect(202, 156, 1, 1)},
        {"beyond the photo", QRect(180, -10, 60, 40)},
    };
    const QList<std::pair<const char *, Encoding>> encodings{
        {"4:2:0", Encoding{}},
        {"4:4:4", Encoding{.lumaH = 1, .lumaV = 1}},
        {"4:2:2", Encoding{.lumaH = 2, .lumaV = 1}},
        {"grey", Encoding{.grey = true}},
        {"4:2:0 progressive", Encoding{.progressive = true}},
        {"4:4:4 progressive", Encoding{.lumaH = 1, .lumaV = 1, .progressive = true}},
        {"4:2:0 restarts", Encoding{.restartRows = 1}},
    };
    for (const auto &[encodingName, encoding] : encodings)
        for (const auto &[areaName, area] : areas)
            QTest::addRow("%s, %s", encodingName, areaName) << encoding << odd << area;
    // Turned by the EXIF orientation: the area is asked for upright.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        const QSize upright = orientation >= 5 ? odd.transposed() : odd;
        for (const QRect &area : {QRect(13, 7, 51, 61), QRect(0, 0, 40, 30),
                                  QRect(upright.width() - 33, upright.height() - 21, 33, 21)}) {
            QTest::addRow("orientation %d, %d,%d %dx%d", orientation, area.x(), area.y(),
                          area.width(), area.height())
                << Encoding{.orientation = orientation} << odd << area;
            QTest::addRow("orientation %d progressive, %d,%d %dx%d", orientation, area.x(),
                          area.y(), area.width(), area.height())
                << Encoding{.progressive = true, .orientation = orientation} << odd << area;
        }
    }
    // Larger than the strips and the skipped rows' buffers.
    QTest::newRow("1201 x 905, 4:2:0")
        << Encoding{} << QSize(1201, 905) << QRect(301, 287, 533, 401);
}

void TestJpegSection::areaEqualsWholeDecode()
{
    QFETCH(Encoding, encoding);
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    const QString path = writeFile(QStringLiteral("area.jpg"), encode(photoLike(size), encoding));
    QVERIFY(!path.isEmpty());

    const LoadResult whole = loadImageFile(path);
    QVERIFY2(whole.ok(), qPrintable(whole.error));
    const QRect kept = area & whole.image.rect();

    for (const bool blockMeans : {false, true}) {
        const SectionLoadResult section = loadArea(path, area, blockMeans);
        QVERIFY(!section.whole);
        QVERIFY2(section.loaded.ok(), qPrintable(section.loaded.error));
        QCOMPARE(section.photoSize, whole.image.size());
        QCOMPARE(section.origin, kept.topLeft());
        QCOMPARE(section.loaded.image.size(), kept.size());
        QVERIFY2(section.loaded.image == whole.image.copy(kept),
                 "the section differs from the whole decode");
        QCOMPARE(section.loaded.params.DpiX, whole.params.DpiX);
        QCOMPARE(section.means.has_value(), blockMeans);
    }
}

void TestJpegSection::blockMeansNearExactMeans_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<Encoding>("encoding");

    const QSize size(333, 251);
    QImage figure(size, QImage::Format_RGB32); // black on white: ringing clips at both ends
    figure.fill(Qt::white);
    {
        QPainter p(&figure);
        p.fillRect(60, 40, 150, 200, Qt::black);
        p.setPen(QPen(Qt::black, 1));
        for (int x = 230; x < 330; x += 3)
            p.drawLine(x, 0, x, 250);
    }
    QImage saturated(size, QImage::Format_RGB32); // clipped chroma
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            saturated.setPixel(x, y,
                               ((x / 5 + y / 7) % 3 == 0)   ? qRgb(255, 0, 0)
                               : ((x / 5 + y / 7) % 3 == 1) ? qRgb(0, 0, 255)
                                                            : qRgb(255, 255, 0));
    QImage checker(size, QImage::Format_RGB32); // the hardest: 0/255 every pixel
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QImage backdrop(size, QImage::Format_RGB32); // a bright passport photo
    backdrop.fill(QColor(250, 250, 248));
    QPainter(&backdrop).fillRect(100, 60, 130, 191, QColor(150, 110, 90));

    const QList<std::pair<const char *, QImage>> images{{"photo", photoLike(size)},
                                                        {"figure", figure},
                                                        {"saturated", saturated},
                                                        {"checker", checker},
                                                        {"backdrop", backdrop}};
    const QList<std::pair<const char *, Encoding>> encodings{
        {"4:2:0 q92", Encoding{}},
        {"4:2:0 q50", Encoding{.quality = 50}},
        {"4:2:0 q100", Encoding{.quality = 100}},
        {"4:4:4 q75", Encoding{.lumaH = 1, .lumaV = 1, .quality = 75}},
        {"4:2:2 q92", Encoding{.lumaH = 2, .lumaV = 1}},
        {"grey q92", Encoding{.grey = true}},
        {"4:2:0 progressive q92", Encoding{.progressive = true}},
        {"4:2:0 progressive q50", Encoding{.progressive = true, .quality = 50}},
    };
    for (const auto &[imageName, image] : images)
        for (const auto &[encodingName, encoding] : encodings)
            QTest::addRow("%s, %s", imageName, encodingName) << image << encoding;
}

// The bound JpegBlockMeans::kBound states, against the means of the whole
// decode's pixels; the crop's brightness check relies on it.
void TestJpegSection::blockMeansNearExactMeans()
{
    QFETCH(QImage, image);
    QFETCH(Encoding, encoding);
    const QString path = writeFile(QStringLiteral("means.jpg"), encode(image, encoding));
    QVERIFY(!path.isEmpty());
    const LoadResult whole = loadImageFile(path);
    QVERIFY2(whole.ok(), qPrintable(whole.error));
    const std::array<double, 3> exact = exactMeans(whole.image);

    // Any area: the estimate is of the whole photo.
    const SectionLoadResult section = loadArea(path, QRect(70, 50, 20, 10), true);
    QVERIFY2(section.loaded.ok(), qPrintable(section.loaded.error));
    QVERIFY(section.means);
    const double estimate[3] = {section.means->red, section.means->green, section.means->blue};
    double worst = 0;
    for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(estimate[c] - exact[size_t(c)]));
    qInfo("largest difference %.3f (exact %.2f %.2f %.2f)", worst, exact[0], exact[1], exact[2]);
    QVERIFY2(worst <= JpegBlockMeans::kBound,
             qPrintable(QStringLiteral("%1 levels off").arg(worst)));
}

PORTRIKA_TEST_MAIN(TestJpegSection)
#include "tst_jpegsection.moc"
