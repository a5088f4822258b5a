#include "platform/imagebuffer.h"
#include "platform/jpegdecoder.h"
#include "platform/layerstack.h"
#include "platform/quarterturn.h"
#include "testenv.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <thread>
#include <vector>

namespace {

// Just above the size from which images come from the allocator.
constexpr int kW = 1600;
constexpr int kH = 1400;
static_assert(qint64(kW) * kH * 4 >= ImageBuffer::kMinBytes);

// A picture with structure in every row and column, different per seed.
QImage pattern(int seed, int w = kW, int h = kH)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7 + seed * 40) & 0xFF, (y * 3 + seed * 90) & 0xFF,
                           ((x ^ y) + seed * 17) & 0xFF);
    }
    return img;
}

QByteArray encodeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        qFatal("cannot encode fixture");
    return bytes;
}

// Qt's own JPEG reader into its own memory: the reference decode.
QImage qtDecode(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setQuality(100); // the accurate transform and fancy upsampling, as ours
    reader.setAutoTransform(false);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

JpegDecodeResult decode(const QByteArray &jpeg)
{
    return decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(),
                      qint64(1) << 30);
}

QImage filled(QRgb colour)
{
    QImage img = ImageBuffer::allocate(kW, kH, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Every pixel of the image has this colour.
bool allOf(const QImage &img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] != colour)
                return false;
        }
    }
    return true;
}

} // namespace

class TestImageBuffer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void smallImagesArePlain();
    void decodeMatchesQtDecodeAlsoInReusedBuffer();
    void heldPictureIsNeverHandedOut_data();
    void heldPictureIsNeverHandedOut();
    void undoStepSurvivesNextOpen();
    void writingUnsharedStaysInBuffer();
    void writingSharedDetaches();
    void memoryIsGivenBack();
    void spareThatDoesNotFitIsDropped();
    void oneSparePerWorker();
    void photoAndSheetKeepTheirOwnSpares();
    void mirror_data();
    void mirror();
    void quarterTurnOfLargePicture_data();
    void quarterTurnOfLargePicture();
    void threadsNeverShareABuffer();
};

void TestImageBuffer::init()
{
    ImageBuffer::releaseSpare();
    QCOMPARE(ImageBuffer::stats().liveBuffers, 0);
}

void TestImageBuffer::cleanup()
{
    // Whatever a test did, nothing of it may stay alive.
    QCOMPARE(ImageBuffer::stats().liveBuffers, 0);
    QCOMPARE(ImageBuffer::stats().liveBytes, 0);
    ImageBuffer::setSpareCount(1);
    ImageBuffer::releaseSpare();
}

void TestImageBuffer::smallImagesArePlain()
{
    const QImage img = ImageBuffer::allocate(100, 80, QImage::Format_RGB32);
    QCOMPARE(img.size(), QSize(100, 80));
    QCOMPARE(img.format(), QImage::Format_RGB32);
    QCOMPARE(ImageBuffer::stats().liveBuffers, 0);
    QVERIFY(ImageBuffer::allocate(0, 80, QImage::Format_RGB32).isNull());
    QVERIFY(ImageBuffer::allocate(100, -1, QImage::Format_RGB32).isNull());
    QVERIFY(ImageBuffer::allocate(100, 80, QImage::Format_Invalid).isNull());
}

void TestImageBuffer::decodeMatchesQtDecodeAlsoInReusedBuffer()
{
    const QByteArray first = encodeJpeg(pattern(1));
    const QByteArray second = encodeJpeg(pattern(2));
    const ImageBuffer::Stats start = ImageBuffer::stats();
    {
        JpegDecodeResult r = decode(first);
        QCOMPARE(r.status, JpegDecodeResult::Ok);
        QCOMPARE(ImageBuffer::stats().liveBuffers, 1); // from the allocator
        QCOMPARE(r.image, qtDecode(first));
    }
    // The first picture's buffer, full of its pixels, serves the second.
    JpegDecodeResult r = decode(second);
    QCOMPARE(r.status, JpegDecodeResult::Ok);
    QCOMPARE(ImageBuffer::stats().reusedBuffers, start.reusedBuffers + 1);
    QCOMPARE(r.image, qtDecode(second));

    // A damaged file gives its buffer back too.
    const JpegDecodeResult cut = decode(second.left(second.size() / 2));
    QCOMPARE(cut.status, JpegDecodeResult::Damaged);
    QVERIFY(cut.image.isNull());
}

void TestImageBuffer::heldPictureIsNeverHandedOut_data()
{
    QTest::addColumn<int>("holder");
    QTest::newRow("copy of the image") << 0;
    QTest::newRow("photo of a layer stack") << 1;
    QTest::newRow("copy of a replaced photo") << 2;
}

// The buffer of a picture someone still holds must not be given to the next
// one; the holder would see its pixels change.
void TestImageBuffer::heldPictureIsNeverHandedOut()
{
    QFETCH(int, holder);
    const QRgb red = qRgb(255, 0, 0);
    LayerStack stack;
    QImage held;
    if (holder == 0) {
        QImage a = filled(red);
        held = a;
    } else if (holder == 1) {
        stack.openPhoto(filled(red), ImageParams());
        held = stack.photo();
    } else {
        stack.openPhoto(filled(red), ImageParams());
        held = stack.photo();
        stack.openPhoto(filled(qRgb(0, 0, 255)), ImageParams());
    }
    const uchar *heldBits = held.constBits();

    const QImage next = filled(qRgb(0, 255, 0));
    QVERIFY(next.constBits() != heldBits);
    QVERIFY(held.constBits() == heldBits);
    QVERIFY(allOf(held, red));
}

void TestImageBuffer::undoStepSurvivesNextOpen()
{
    const QRgb red = qRgb(255, 0, 0);
    LayerStack stack;
    stack.openPhoto(filled(red), ImageParams());
    stack.SaveUndo();
    // A correction writes to the photo: the undo step keeps the old pixels.
    stack.layer(0).bitmap.fill(qRgb(1, 2, 3));
    stack.Update();
    // The next picture decoded meanwhile (e.g. a reprint) gets other memory.
    const QImage other = filled(qRgb(0, 255, 0));
    stack.Undo();
    QVERIFY(allOf(stack.photo(), red));
    QVERIFY(allOf(other, qRgb(0, 255, 0)));
}

void TestImageBuffer::writingUnsharedStaysInBuffer()
{
    QImage img = filled(qRgb(9, 9, 9));
    const uchar *before = img.constBits();
    const qint64 liveBytes = ImageBuffer::stats().liveBytes;
    QCOMPARE(img.bits(), before);
    {
        QPainter painter(&img);
        painter.fillRect(QRect(0, 0, 50, 50), Qt::white);
    }
    img.setDotsPerMeterX(11811);
    QCOMPARE(img.constBits(), before);
    QCOMPARE(img.pixel(10, 10), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(60, 60), qRgb(9, 9, 9));
    QCOMPARE(ImageBuffer::stats().liveBytes, liveBytes);
    // What the photo goes through on opening: already RGB32, no conversion.
    LayerStack stack;
    stack.openPhoto(std::move(img), ImageParams());
    QCOMPARE(stack.photo().constBits(), before);
}

void TestImageBuffer::writingSharedDetaches()
{
    QImage img = filled(qRgb(9, 9, 9));
    const QImage copy = img;
    img.setPixel(0, 0, qRgb(1, 1, 1));
    QVERIFY(img.constBits() != copy.constBits());
    QCOMPARE(copy.pixel(0, 0), qRgb(9, 9, 9));
    QCOMPARE(img.pixel(0, 0), qRgb(1, 1, 1));
    QCOMPARE(ImageBuffer::stats().liveBuffers, 1); // the copy is ordinary memory
}

void TestImageBuffer::memoryIsGivenBack()
{
    const ImageBuffer::Stats start = ImageBuffer::stats();
    {
        QImage a = filled(qRgb(1, 1, 1));
        QImage b = filled(qRgb(2, 2, 2));
        QCOMPARE(ImageBuffer::stats().liveBuffers, 2);
        QVERIFY(ImageBuffer::stats().liveBytes >= 2 * qint64(kW) * kH * 4);
        QCOMPARE(ImageBuffer::stats().spareBytes, 0);
    }
    // One is kept for the next picture, the other went back to the system.
    const ImageBuffer::Stats after = ImageBuffer::stats();
    QCOMPARE(after.liveBuffers, 0);
    QVERIFY(after.spareBytes >= qint64(kW) * kH * 4);
    QVERIFY(after.spareBytes < 2 * qint64(kW) * kH * 4);
    QCOMPARE(after.freshBuffers, start.freshBuffers + 2);

    const QImage reused = filled(qRgb(3, 3, 3));
    QCOMPARE(ImageBuffer::stats().freshBuffers, start.freshBuffers + 2);
    QCOMPARE(ImageBuffer::stats().spareBytes, 0);
}

void TestImageBuffer::spareThatDoesNotFitIsDropped()
{
    const ImageBuffer::Stats start = ImageBuffer::stats();
    {
        const QImage big = ImageBuffer::allocate(kW, 3 * kH, QImage::Format_RGB32);
        QVERIFY(!big.isNull());
    }
    QVERIFY(ImageBuffer::stats().spareBytes >= 3 * qint64(kW) * kH * 4);
    // Too small for the spare (it would pin three times its memory): fresh
    // memory, and the spare goes.
    {
        const QImage small = filled(qRgb(1, 1, 1));
        QCOMPARE(ImageBuffer::stats().freshBuffers, start.freshBuffers + 2);
        QCOMPARE(ImageBuffer::stats().spareBytes, 0);
    }
    // Too large for the spare the small one left: fresh memory.
    {
        const QImage larger = ImageBuffer::allocate(kW, 2 * kH, QImage::Format_RGB32);
        QCOMPARE(ImageBuffer::stats().freshBuffers, start.freshBuffers + 3);
    }
}

// The batch keeps one spare per worker: two photos in flight both decode
// into memory of the last ones, and fewer workers give the rest back.
void TestImageBuffer::oneSparePerWorker()
{
    ImageBuffer::setSpareCount(2);
    const ImageBuffer::Stats start = ImageBuffer::stats();
    {
        const QImage a = filled(qRgb(1, 1, 1));
        const QImage b = filled(qRgb(2, 2, 2));
    }
    QVERIFY(ImageBuffer::stats().spareBytes >= 2 * qint64(kW) * kH * 4);
    {
        const QImage a = filled(qRgb(3, 3, 3));
        const QImage b = filled(qRgb(4, 4, 4));
        QCOMPARE(ImageBuffer::stats().freshBuffers, start.freshBuffers + 2);
        QCOMPARE(ImageBuffer::stats().reusedBuffers, start.reusedBuffers + 2);
        QCOMPARE(ImageBuffer::stats().spareBytes, 0);
        QVERIFY(a.constBits() != b.constBits());
    }
    ImageBuffer::setSpareCount(1);
    const qint64 one = ImageBuffer::stats().spareBytes;
    QVERIFY(one >= qint64(kW) * kH * 4);
    QVERIFY(one < 2 * qint64(kW) * kH * 4);
    ImageBuffer::setSpareCount(0);
    QCOMPARE(ImageBuffer::stats().spareBytes, 0);
    {
        const QImage c = filled(qRgb(5, 5, 5));
    }
    QCOMPARE(ImageBuffer::stats().spareBytes, 0); // none kept
}

// A sheet is several times the photo it is made of: with one spare for
// both, each would push out the other's, and a series of photos would get
// fresh memory for every photo and every sheet.
void TestImageBuffer::photoAndSheetKeepTheirOwnSpares()
{
    using ImageBuffer::Pool;
    const ImageBuffer::Stats start = ImageBuffer::stats();
    for (int i = 0; i < 3; ++i) {
        const QImage photo = ImageBuffer::allocate(kW, kH, QImage::Format_RGB32, Pool::Photo);
        const QImage sheet =
            ImageBuffer::allocate(3 * kW, 3 * kH, QImage::Format_RGB32, Pool::Sheet);
        QVERIFY(!photo.isNull() && !sheet.isNull());
    }
    QCOMPARE(ImageBuffer::stats().freshBuffers, start.freshBuffers + 2);
    QCOMPARE(ImageBuffer::stats().reusedBuffers, start.reusedBuffers + 4);
    QVERIFY(ImageBuffer::stats().spareBytes >= 10 * qint64(kW) * kH * 4);

    // Giving back one pool's spares leaves the other's.
    ImageBuffer::releaseSpare(Pool::Photo);
    const qint64 sheetOnly = ImageBuffer::stats().spareBytes;
    QVERIFY(sheetOnly >= 9 * qint64(kW) * kH * 4);
    QVERIFY(sheetOnly < 10 * qint64(kW) * kH * 4);
}

void TestImageBuffer::mirror_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    for (const QSize size : {QSize(5, 4), QSize(4, 5), QSize(1, 1), QSize(kW + 1, kH + 1)}) {
        const QByteArray s =
            QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        QTest::newRow(s + " horizontal") << size << true << false;
        QTest::newRow(s + " vertical") << size << false << true;
        QTest::newRow(s + " both") << size << true << true;
    }
}

void TestImageBuffer::mirror()
{
    QFETCH(QSize, size);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);
    const QImage source = pattern(3, size.width(), size.height());
    QImage img = ImageBuffer::allocate(size.width(), size.height(), QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        memcpy(img.scanLine(y), source.constScanLine(y), size_t(size.width()) * 4);
    const uchar *before = img.constBits();
    ImageBuffer::mirror(img, horizontal, vertical);
    QCOMPARE(img, source.mirrored(horizontal, vertical));
    QCOMPARE(img.constBits(), before); // in its own buffer, no copy

    // A shared image is left alone; the mirrored one is a copy.
    const QImage shared = source;
    QImage other = shared;
    ImageBuffer::mirror(other, horizontal, vertical);
    QCOMPARE(shared, source);
    QCOMPARE(other, source.mirrored(horizontal, vertical));
}

void TestImageBuffer::quarterTurnOfLargePicture_data()
{
    QTest::addColumn<int>("angle");
    QTest::newRow("left") << 90;
    QTest::newRow("right") << -90;
}

void TestImageBuffer::quarterTurnOfLargePicture()
{
    QFETCH(int, angle);
    const QImage source = pattern(4, kW + 3, kH);
    const QImage turned = rotateQuarterTurns(source, angle);
    QCOMPARE(ImageBuffer::stats().liveBuffers, 1);
    // QTransform turns clockwise for positive angles on screen.
    QCOMPARE(turned, source.transformed(QTransform().rotate(-angle)));
}

void TestImageBuffer::threadsNeverShareABuffer()
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            QImage held;
            for (int round = 0; round < kRounds; ++round) {
                const QRgb colour = qRgb(t, round, 7);
                QImage img = ImageBuffer::allocate(kW, kH + 100 * t, QImage::Format_RGB32);
                img.fill(colour);
                // Let the others allocate and give back meanwhile.
                std::this_thread::yield();
                if (!allOf(img, colour) || (!held.isNull() && !allOf(held, qRgb(t, round - 1, 7))))
                    ++failures[size_t(t)];
                held = std::move(img);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(failures[size_t(t)], 0);
}

PORTRIKA_TEST_MAIN(TestImageBuffer)
#include "tst_imagebuffer.moc"
