/*
 * Checks how IPTC titles and keywords are built, parsed and put into images, both in the
 * parameters of a loaded photo and in JPEG files on disk. The in-memory tests compare record lists
 * or raw resource bytes. The file tests write a small JPEG, let the shared SaveService rewrite it,
 * then read it back through Exiv2 and through a plain segment splitter, so the result is not
 * judged by the code under test alone. Failure tests also look at the messages gathered by the
 * scripted dialogs, which outlive a single test and are therefore reset before the messages are
 * counted.
 */
#include "fifo.h"
#include "output/imagewriter.h"
#include "output/iptcrecords.h"
#include "output/saveservice.h"
#include "platform/layerstack.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace {

using Iptc::Record;

// Returns an empty array when the file can't be opened, so a comparison of two reads is only
// meaningful if one of them is known to have content.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY needs a void function and by default returns only from this helper: the test is marked
// as failed, but the caller carries on. The data reaches the disk when f is closed at the end of
// the scope.
void writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The factors keep both gradients within a byte: x * 5 reaches 47 * 5 = 235 and y * 7 reaches 31 *
// 7 = 217. The 32-bit format is what allows a scan line to be accessed as QRgb.
QImage photo()
{
    QImage img(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb(x * 5, y * 7, 128);
    }
    return img;
}

// Segments of a JPEG up to SOS as (marker, whole segment), then the rest.
struct JpegParts
{
    // A list rather than a map, because order matters to the tests and a marker such as a table
    // definition may occur more than once.
    QList<QPair<int, QByteArray>> segments;
    QByteArray scan; // SOS onwards
};

JpegParts split(const QByteArray &jpeg)
{
    JpegParts parts;
    // Skips the two-byte start-of-image marker, which carries no length.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        const int marker = quint8(jpeg[pos + 1]);
        if (marker == 0xDA) {
            parts.scan = jpeg.mid(pos);
            break;
        }
        // The big-endian length counts its own two bytes but not the two marker bytes, so a
        // segment with length 16 takes up 18 bytes. The loop condition guarantees that these four
        // bytes are there.
        const int len = qFromBigEndian<quint16>(jpeg.constData() + pos + 2);
        parts.segments.append({marker, jpeg.mid(pos, 2 + len)});
        pos += 2 + len;
    }
    return parts;
}

struct IptcRead
{
    // Holds one key per record in file order, so repeated and unexpected records show up here,
    // while title and keywords keep just the last value found.
    QStringList keys;
    QString title, keywords;
};

IptcRead readIptc(const QString &name)
{
    IptcRead r;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(name.toStdString());
#pragma GCC diagnostic pop
    // Opening only identifies the format; iptcData() stays empty until the metadata has been read.
    image->readMetadata();
    for (const Exiv2::Iptcdatum &d : image->iptcData()) {
        r.keys << QString::fromStdString(d.key());
        if (d.key() == "Iptc.Application2.ObjectName")
            r.title = QString::fromLatin1(d.toString().c_str());
        if (d.key() == "Iptc.Application2.Keywords")
            r.keywords = QString::fromLatin1(d.toString().c_str());
    }
    return r;
}

} // namespace

class TestIptc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void titleAndKeywords_data();
    void titleAndKeywords();
    void existingTitleReplacedNotDuplicated();
    void outsideCodePageReplaced();
    void damagedBlockKeepsSoundRecords();
    void resourceBlockKeepsOtherResources();
    void rewriteKeepsImageData();
    void rewriteAddsBlockWhenMissing();
    void rewriteEmptyTextWritesNoRecords();
    void rewriteFailures_data();
    void rewriteFailures();
    void rewriteMissingFileDoesNothing();
    void rewriteRefusesFifo();

private:
    ScriptedDialogs m_dialogs;
    SettingsModel m_settings;
    // Declared after the dialogs and settings it is constructed with, so it is destroyed before
    // them.
    std::unique_ptr<SaveService> m_saving;
    // A JPEG holding EXIF, a comment-free JFIF header and an IPTC block with
    // a title, keywords and a caption.
    QString makeJpeg(const QString &name);
};

void TestIptc::initTestCase()
{
    m_saving = std::make_unique<SaveService>(testEnv().makeDataFolder(), m_settings, m_dialogs);
}

QString TestIptc::makeJpeg(const QString &fileName)
{
    const QString name = testEnv().path(QStringLiteral("iptc")) + u'/' + fileName;
    QList<Record> records = {{2, 5, "Alt"}, {2, 25, "a,b,"}, {2, 120, "Bildunterschrift"}};
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.software = QStringLiteral("Portrika Test");
    o.iptc = Iptc::buildRecords(records, false);
    writeImageFile(name, photo(), ImageFileFormat::Jpeg, o);
    return name;
}

void TestIptc::titleAndKeywords_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("keywords");
    QTest::newRow("two lines") << "Max"
                               << "Max\r\nMuster\r\n"
                               << QByteArray("Max") << QByteArray("Max,Muster,");
    // Empty text still gives both records here, each with an empty value; rewriteIptc on a file is
    // expected to write none.
    QTest::newRow("empty") << ""
                           << "" << QByteArray() << QByteArray();
    // Only CR LF ends a keyword and turns into a comma; a lone LF remains part of the keyword.
    QTest::newRow("bare LF stays") << "A"
                                   << "A\nB\r\n"
                                   << QByteArray("A") << QByteArray("A\nB,");
}

void TestIptc::titleAndKeywords()
{
    QFETCH(QString, first);
    QFETCH(QString, text);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, keywords);
    LayerStack view;
    view.setPhoto(photo(), ImageParams());
    m_saving->writeIptc(view, first, text);
    const QList<Record> records = Iptc::parseRecords(view.params().iptc);
    // The extra parentheses keep the commas in the braces from being taken as macro arguments.
    QCOMPARE(records, (QList<Record>{{2, 5, title}, {2, 25, keywords}}));
}

void TestIptc::existingTitleReplacedNotDuplicated()
{
    LayerStack view;
    ImageParams params;
    params.iptc = Iptc::buildRecords(
        {{1, 90, "\x1b%G"}, {2, 5, "Alt"}, {2, 120, "Text"}, {2, 5, "Zweiter"}}, false);
    view.setPhoto(photo(), params);
    m_saving->writeIptc(view, QStringLiteral("Neu"), QStringLiteral("Neu\r\n"));
    // The first 2:5 record gets the new title in its old position, later ones stay as they are,
    // and the missing keywords record goes to the end. Unrelated records keep their place.
    QCOMPARE(Iptc::parseRecords(view.params().iptc), (QList<Record>{{1, 90, "\x1b%G"},
                                                                    {2, 5, "Neu"},
                                                                    {2, 120, "Text"},
                                                                    {2, 5, "Zweiter"},
                                                                    {2, 25, "Neu,"}}));
}

void TestIptc::outsideCodePageReplaced()
{
    const QList<Record> records =
        Iptc::parseRecords(Iptc::withTitleAndKeywords({}, QStringLiteral("Łódź €"), QString()));
    // Ł and ź have no code in the target code page and become question marks, while ó maps to F3
    // and € to 80. The d is written as \x64 because a plain d would be read as another digit of
    // the preceding hex escape.
    QCOMPARE(records.first().value, QByteArray("?\xF3\x64? \x80"));
}

void TestIptc::damagedBlockKeepsSoundRecords()
{
    QByteArray iim = Iptc::buildRecords({{2, 120, "ok"}}, false);
    // The header announces 0x7FFF = 32767 bytes and none follow. The explicit 5 sets how many
    // bytes are appended.
    iim.append("\x1C\x02\x05\x7F\xFF", 5); // length beyond the end
    bool ok = true;
    const QList<Record> records = Iptc::parseRecords(iim, &ok);
    QVERIFY(!ok);
    QCOMPARE(records, (QList<Record>{{2, 120, "ok"}}));

    // Values of 32 KB and more use the extended length form both ways.
    const QList<Record> big = {{2, 25, QByteArray(40000, 'k')}};
    // ok is still false from the damaged block, so the check below also proves that a good parse
    // sets it to true.
    QCOMPARE(Iptc::parseRecords(Iptc::buildRecords(big, false), &ok), big);
    QVERIFY(ok);
}

void TestIptc::resourceBlockKeepsOtherResources()
{
    // Resolution info (0x03ED, odd-sized name) before the IPTC resource.
    QByteArray irb("8BIM\x03\xED\x03"
                   "abc"
                   "\0\0\0\x03"
                   "xyz\0",
                   18);
    // 12 header bytes plus 3 data bytes make 15; the zero appended next is the padding to an even
    // size, which the length field doesn't count.
    irb.append(QByteArray("8BIM\x04\x04\0\0\0\0\0\x03"
                          "old",
                          15));
    irb.append('\0');
    const std::optional<QByteArray> out = Iptc::setIptcResource(irb, QByteArray("new!"));
    QVERIFY(out);
    // The first resource is 4 signature, 2 id, 4 name, 4 size and 4 padded data bytes, 18 in all.
    // The replacement has 12 + 4 = 16 bytes and needs no padding.
    QCOMPARE(out->left(18), irb.left(18));
    QCOMPARE(out->mid(18), QByteArray("8BIM\x04\x04\0\0\0\0\0\x04"
                                      "new!",
                                      16));
    // A resource size far beyond the end of the block must give no result instead of a partly
    // rebuilt block.
    QVERIFY(!Iptc::setIptcResource(QByteArray("8BIM\x04\x04\0\0\xFF\xFF\xFF\xFF", 12), "x"));
}

void TestIptc::rewriteKeepsImageData()
{
    const QString name = makeJpeg(QStringLiteral("rewrite.jpg"));
    const QByteArray before = readFile(name);
    QCOMPARE(readIptc(name).title, QStringLiteral("Alt"));

    QVERIFY(
        m_saving->rewriteIptc(name, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n")));
    const QByteArray after = readFile(name);
    const JpegParts a = split(before);
    const JpegParts b = split(after);
    QVERIFY(!a.scan.isEmpty());
    QCOMPARE(b.scan, a.scan); // compressed data byte for byte
    // Every segment but the APP13 is unchanged and in its place.
    QCOMPARE(a.segments.size(), b.segments.size());
    for (qsizetype i = 0; i < a.segments.size(); ++i) {
        QCOMPARE(b.segments[i].first, a.segments[i].first);
        if (a.segments[i].first != 0xED)
            QCOMPARE(b.segments[i].second, a.segments[i].second);
    }
    const IptcRead r = readIptc(name);
    QCOMPARE(r.title, QStringLiteral("Max"));
    QCOMPARE(r.keywords, QStringLiteral("Max,Muster,"));
    // The caption written by makeJpeg is gone: rewriting a file replaces its records, unlike
    // writeIptc, which keeps the others.
    QCOMPARE(r.keys, (QStringList{"Iptc.Application2.ObjectName", "Iptc.Application2.Keywords"}));
    // No second file starting with the same name may be left beside the image.
    QCOMPARE(QDir(QFileInfo(name).path()).entryList({"rewrite*"}, QDir::Files | QDir::Hidden),
             QStringList{"rewrite.jpg"});
    // There is no reset in this test, so it relies on the tests before it raising no dialog.
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestIptc::rewriteAddsBlockWhenMissing()
{
    const QString name = testEnv().path(QStringLiteral("iptc")) + QStringLiteral("/plain.jpg");
    QString why;
    const std::optional<QByteArray> jpeg = encodeJpeg(photo(), 90, 300, 300, &why);
    QVERIFY(jpeg);
    writeBytes(name, *jpeg);
    QVERIFY(m_saving->rewriteIptc(name, QStringLiteral("Titel"), QStringLiteral("Titel\r\n")));
    QCOMPARE(readIptc(name).title, QStringLiteral("Titel"));
    const JpegParts parts = split(readFile(name));
    // The new APP13 segment (0xED) must go behind the JFIF header (0xE0), which has to follow the
    // start of the image directly.
    QCOMPARE(parts.segments.at(0).first, 0xE0); // JFIF stays first
    QCOMPARE(parts.segments.at(1).first, 0xED);
    QCOMPARE(parts.scan, split(*jpeg).scan);
    QCOMPARE(QImage(name).size(), QSize(48, 32));
}

void TestIptc::rewriteEmptyTextWritesNoRecords()
{
    const QString name = makeJpeg(QStringLiteral("empty.jpg"));
    QVERIFY(m_saving->rewriteIptc(name, QString(), QString()));
    QVERIFY(readIptc(name).keys.isEmpty());
}

void TestIptc::rewriteFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated in the data") << "cut";
    QTest::newRow("truncated in the headers") << "headers";
    QTest::newRow("not a JPEG") << "text";
    QTest::newRow("read-only file") << "readonly";
}

// Each row damages a fresh file, then expects the same outcome: false returned, bytes unchanged,
// one error shown and no extra file left.
void TestIptc::rewriteFailures()
{
    QFETCH(QString, kind);
    const QString name = makeJpeg(QStringLiteral("bad.jpg"));
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray whole = readFile(name);
    if (kind == u"cut")
        writeBytes(name, whole.left(whole.size() - 40));
    else if (kind == u"headers")
        writeBytes(name, whole.left(30));
    else if (kind == u"text")
        writeBytes(name, "just text");
    else
        QFile::setPermissions(name, QFileDevice::ReadOwner);
    const QByteArray before = readFile(name);
    m_dialogs.reset();
    QVERIFY(!m_saving->rewriteIptc(name, QStringLiteral("Max"), QStringLiteral("Max\r\n")));
    QCOMPARE(readFile(name), before);
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY(m_dialogs.errors.first().startsWith(QStringLiteral("Die Stichwörter konnten nicht")));
    QCOMPARE(QDir(QFileInfo(name).path()).entryList({"bad*"}, QDir::Files | QDir::Hidden),
             QStringList{"bad.jpg"});
    // Gives back write access after the read-only row so the file can be overwritten or removed.
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Unlike the other failures, a missing file is refused without a message, and it must not be
// created.
void TestIptc::rewriteMissingFileDoesNothing()
{
    m_dialogs.reset();
    const QString name = testEnv().path(QStringLiteral("iptc")) + QStringLiteral("/gibtsnicht.jpg");
    QVERIFY(!m_saving->rewriteIptc(name, QStringLiteral("Max"), QStringLiteral("Max\r\n")));
    QVERIFY(!QFile::exists(name));
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestIptc::rewriteRefusesFifo()
{
    SKIP_WITHOUT_FIFO();
    m_dialogs.reset();
    const QString name = testEnv().path(QStringLiteral("iptc")) + QStringLiteral("/rohr.jpg");
    TestFifo fifo(name);
    QVERIFY(fifo.created());
    const bool rewritten =
        m_saving->rewriteIptc(name, QStringLiteral("Max"), QStringLiteral("Max\r\n"));
    // Runs before the checks, because a failing check would return from the test at once.
    fifo.finish();
    QVERIFY(!fifo.released());
    QVERIFY(!rewritten);
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY2(m_dialogs.errors.first().contains(QStringLiteral("keine gewöhnliche Datei")),
             qPrintable(m_dialogs.errors.first()));
    // A regular file at this path would mean that the pipe had been replaced by rewritten output.
    QVERIFY(!QFileInfo(name).isFile());
}

PORTRIKA_TEST_MAIN(TestIptc)
#include "tst_iptc.moc"
