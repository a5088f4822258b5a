#include "output/imagewriter.h"
#include "output/jpegbands.h"
#include "sheet/sheetimageops.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// ---------------------------------------------------------------- libjpeg

struct TestJpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
};

extern "C" void testErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TestJpegError *>(cinfo->err)->jump, 1);
}

extern "C" void testMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++reinterpret_cast<TestJpegError *>(cinfo->err)->warnings;
}

// The reference: one plain libjpeg encode with the writer's settings
// (quality, 4:4:4, JFIF density, standard tables), no restart markers.
QByteArray plainJpeg(const QImage &image, int quality)
{
    jpeg_compress_struct cinfo;
    TestJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = testErrorExit;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// libjpeg-turbo's decode to RGB32; null on any error or warning (a restart
// marker out of order is only a warning to libjpeg).
QImage decodeStrictly(const QByteArray &bytes)
{
    jpeg_decompress_struct cinfo;
    TestJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = testErrorExit;
    err.pub.emit_message = testMessage;
    QImage image;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return err.warnings == 0 ? image : QImage();
}

// The restart markers of a file in the order they come: 0 .. 7 for
// FF D0 .. FF D7.
std::vector<int> restartMarkers(const QByteArray &bytes)
{
    std::vector<int> found;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    qsizetype pos = 2;
    while (pos + 4 <= bytes.size() && b[pos] == 0xFF && b[pos + 1] != 0xDA)
        pos += 2 + (b[pos + 2] << 8 | b[pos + 3]);
    for (qsizetype i = pos; i + 1 < bytes.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)
            found.push_back(b[i + 1] - 0xD0);
    }
    return found;
}

// ---------------------------------------------------------------- pictures

// Noise over a gradient: every block differs, nothing compresses away.
QImage noisyPicture(int w, int h, quint32 seed = 7)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 27);
            line[x] = qRgb((x * 255 / std::max(1, w - 1) + n) & 0xFF, (y * 3 + n * 5) & 0xFF,
                           (x + y + n * 7) & 0xFF);
        }
    }
    return img;
}

// A picture whose rows repeat: row y shows row pattern[y] of source.
QImage rowsOf(const QImage &source, const std::vector<int> &pattern)
{
    QImage img(source.width(), int(pattern.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(img.scanLine(y), source.constScanLine(pattern[size_t(y)]),
                    size_t(source.width()) * 4);
    return img;
}

std::vector<int> repeating(int period, int count)
{
    std::vector<int> p;
    for (int y = 0; y < count; ++y)
        p.push_back(y % period);
    return p;
}

// Encodes through encodeJpegInBands with the given threads; rows fetched
// are counted.
QByteArray banded(const QImage &image, int threads, const std::vector<qint64> *keys = nullptr,
                  int *rowsFetched = nullptr, bool shared = true)
{
    std::atomic<int> fetched{0};
    ImageRows rows{image.width(),
                   image.height(),
                   [&](int y) {
                       ++fetched;
                       return image.constScanLine(y);
                   },
                   {},
                   shared};
    if (keys)
        rows.key = [keys](int y) { return (*keys)[size_t(y)]; };
    JpegBandSettings settings;
    settings.quality = 90;
    settings.threads = threads;
    QByteArray out;
    QString why;
    const bool ok = encodeJpegInBands(
        rows, settings,
        [&out](const char *data, qsizetype size) {
            out.append(data, size);
            return true;
        },
        &why);
    if (rowsFetched)
        *rowsFetched = fetched;
    return ok ? out : QByteArray();
}

} // namespace

class TestJpegBands : public QObject
{
    Q_OBJECT

private slots:
    void decodesLikeOnePlainEncode_data();
    void decodesLikeOnePlainEncode();
    void repeatedRowsAreEncodedOnce();
    void sameRowKeysNeedTheWholeRow();
    void otherReadersAgree();
    void mainWindowSheetEqualsBatchSheet();
    void tooLargeIsRefused();
    void refusedWriteStops();
};

void TestJpegBands::decodesLikeOnePlainEncode_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("threads");
    QTest::newRow("one pixel") << noisyPicture(1, 1) << 2;
    QTest::newRow("7 x 9, shorter than a band") << noisyPicture(7, 9) << 2;
    QTest::newRow("odd sizes, 1 thread") << noisyPicture(301, 203) << 1;
    QTest::newRow("odd sizes, 2 threads") << noisyPicture(301, 203) << 2;
    QTest::newRow("odd sizes, 4 threads") << noisyPicture(301, 203) << 4;
    QTest::newRow("many bands, last row of blocks short") << noisyPicture(90, 1001) << 2;
    QTest::newRow("rows repeat with a period of 8")
        << rowsOf(noisyPicture(120, 40), repeating(40, 400)) << 2;
    QTest::newRow("rows repeat out of step with the blocks")
        << rowsOf(noisyPicture(120, 37), repeating(37, 333)) << 2;
}

void TestJpegBands::decodesLikeOnePlainEncode()
{
    QFETCH(QImage, picture);
    QFETCH(int, threads);
    const QImage reference = decodeStrictly(plainJpeg(picture, 90));
    QVERIFY(!reference.isNull());

    // With and without keys for repeated rows, on the given threads.
    const std::vector<qint64> keys = sameRowKeys(picture);
    QCOMPARE(keys.size(), size_t(picture.height()));
    const QByteArray withKeys = banded(picture, threads, &keys);
    const QByteArray without = banded(picture, threads);
    QVERIFY(!withKeys.isEmpty());
    QCOMPARE(withKeys, without); // a copied row of blocks is the same bytes
    QCOMPARE(banded(picture, 1, &keys, nullptr, false), withKeys);

    const QImage decoded = decodeStrictly(withKeys);
    QVERIFY2(!decoded.isNull(), "libjpeg refuses the file or warns about it");
    QCOMPARE(decoded, reference);

    // One restart marker between every two rows of blocks, numbered in turn.
    const std::vector<int> markers = restartMarkers(withKeys);
    QCOMPARE(int(markers.size()), (picture.height() + 7) / 8 - 1);
    for (size_t i = 0; i < markers.size(); ++i)
        QCOMPARE(markers[i], int(i % 8));
}

void TestJpegBands::repeatedRowsAreEncodedOnce()
{
    // 3 cells of 40 rows (5 rows of blocks each): only the first cell's
    // rows are read; the others are copies of its coded rows.
    const QImage picture = rowsOf(noisyPicture(64, 40), repeating(40, 120));
    const std::vector<qint64> keys = sameRowKeys(picture);
    int fetched = 0;
    const QByteArray bytes = banded(picture, 2, &keys, &fetched, false);
    QCOMPARE(fetched, 40);
    QCOMPARE(decodeStrictly(bytes), decodeStrictly(plainJpeg(picture, 90)));
}

void TestJpegBands::sameRowKeysNeedTheWholeRow()
{
    QImage picture = rowsOf(noisyPicture(301, 5), {0, 1, 0, 2, 1, 0, 3});
    // Row 5 differs from row 0 in one pixel only, between any samples.
    reinterpret_cast<QRgb *>(picture.scanLine(5))[150] ^= 0x010101;
    const std::vector<qint64> keys = sameRowKeys(picture);
    const std::vector<qint64> expected{0, 1, 0, 3, 1, 5, 6};
    QCOMPARE(keys, expected);
}

void TestJpegBands::otherReadersAgree()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("sheet.jpg"));
    const QImage picture = rowsOf(noisyPicture(250, 77), repeating(77, 300));
    ImageWriteOptions options;
    options.software = QStringLiteral("Bandtest");
    options.dpiX = options.dpiY = 300;
    writeImageFile(name, picture, ImageFileFormat::Jpeg, options);

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QImage reference = decodeStrictly(plainJpeg(picture, 90));
    QCOMPARE(decodeStrictly(bytes), reference);
    // Qt's reader (its own libjpeg road) sees the same pixels.
    QImage qt;
    QVERIFY(qt.load(name, "JPEG"));
    QCOMPARE(qt.convertToFormat(QImage::Format_RGB32), reference);
    // Exiv2 finds the metadata segments and the picture's size.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(name).toStdString());
    QVERIFY(image.get());
    image->readMetadata();
    QCOMPARE(image->pixelWidth(), 250);
    QCOMPARE(image->pixelHeight(), 300);
    const auto software = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Software"));
    QVERIFY(software != image->exifData().end());
    QCOMPARE(QString::fromStdString(software->toString()), QStringLiteral("Bandtest"));
}

void TestJpegBands::mainWindowSheetEqualsBatchSheet()
{
    // The main window saves the built sheet; the batch streams SheetRows
    // with their row keys. Both files must be the same bytes.
    const QImage photo = noisyPicture(180, 150);
    const int x = 20, y = 10, cutW = 61, cutH = 83, gap = 25, columns = 3, rows = 3;
    const QImage sheet = SheetOps::buildSheet(photo, x, y, cutW, cutH, gap, columns, rows);
    QVERIFY(!sheet.isNull());
    SheetOps::SheetRows streamed(photo, x, y, cutW, cutH, gap, columns, rows);
    QVERIFY(streamed.isValid());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString windowFile = dir.filePath(QStringLiteral("window.jpg"));
    const QString batchFile = dir.filePath(QStringLiteral("batch.jpg"));
    ImageWriteOptions options;
    options.dpiX = options.dpiY = 600;
    writeImageFile(windowFile, sheet, ImageFileFormat::Jpeg, options);
    int fetched = 0;
    const ImageRows source{streamed.width(), streamed.height(),
                           [&](int row) {
                               ++fetched;
                               return streamed.row(row);
                           },
                           [&](int row) { return streamed.rowKey(row); }};
    writeImageRows(batchFile, source, ImageFileFormat::Jpeg, options);

    QFile a(windowFile), b(batchFile);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray window = a.readAll();
    QCOMPARE(b.readAll(), window);
    QCOMPARE(decodeStrictly(window), decodeStrictly(plainJpeg(sheet, 90)));
    // (83 + 25) rows a cell is not a multiple of 8, but every third cell
    // row starts in step with the blocks again: fewer rows read than the
    // sheet has.
    QVERIFY2(fetched < streamed.height(), qPrintable(QString::number(fetched)));
}

void TestJpegBands::tooLargeIsRefused()
{
    // Beyond JPEG's 65500 px a side: a German reason, not a crash.
    const ImageRows rows{70000, 2, [](int) -> const uchar * { return nullptr; }, {}, false};
    QString why;
    QVERIFY(!encodeJpegInBands(
        rows, JpegBandSettings{}, [](const char *, qsizetype) { return true; }, &why));
    QVERIFY(why.contains(QStringLiteral("65500")));
}

void TestJpegBands::refusedWriteStops()
{
    // The disk refuses after a few pieces: the encoder stops, every thread
    // ends, nothing more is written.
    const QImage picture = noisyPicture(200, 400);
    ImageRows rows{picture.width(),
                   picture.height(),
                   [&](int y) { return picture.constScanLine(y); },
                   {},
                   true};
    JpegBandSettings settings;
    settings.threads = 2;
    int calls = 0;
    QString why;
    const bool ok = encodeJpegInBands(
        rows, settings, [&calls](const char *, qsizetype) { return ++calls < 3; }, &why);
    QVERIFY(!ok);
    QCOMPARE(calls, 3);
}

PORTRIKA_TEST_MAIN(TestJpegBands)
#include "tst_jpegbands.moc"
