// The template list and the binary template files.
#include "fifo.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "template/maskwriter.h"
#include "template/templatestore.h"
#include "template/tmask.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// One template record, field by field. The defaults form a valid frame of 350 x 450 units labelled
// "Rahmen", so a test changes just the fields it is about. The member order matters:
// twoElementsFieldsAndThirdIgnored fills records by position.
struct Spec
{
    qint32 pen = 0x112233, brush = 0x445566, style = 1, width = 2;
    // A frame's sides are x1 - x2 and y1 - y2, here 350 and 450. Both must be positive, or the
    // reader refuses the file.
    qint32 x1 = 350, x2 = 0, y1 = 450, y2 = 0;
    quint8 type = TDrawType::Rec;
    // Kept apart from labelBytes so that the two can disagree. A test that sets a label of its own
    // has to set both.
    quint8 labelLen = 6;
    QByteArray labelBytes = "Rahmen";
};

// The bytes of a template file with `count` announced and the records of
// recs, written by the program's own writer. The label bytes are then laid
// in by hand, so that a length byte may disagree with them and the bytes
// after the label hold filler the reader must not show.
QByteArray templateFile(qint32 count, const QList<Spec> &recs)
{
    std::vector<TMask> elements;
    for (const Spec &r : recs) {
        TMask m;
        m.PenColor = quint32(r.pen);
        m.BrushColor = quint32(r.brush);
        m.BrushStyle = r.style;
        m.PenWidth = r.width;
        m.X1 = r.x1;
        m.X2 = r.x2;
        m.Y1 = r.y1;
        m.Y2 = r.y2;
        m.DrawType = r.type;
        elements.push_back(m);
    }
    QByteArray out = encodeMaskFile(elements);
    // The raw writes below rely on this size: 4 bytes of count plus 59 for each record, so 122
    // bytes for two.
    Q_ASSERT(out.size() == kMaskCountSize + recs.size() * kMaskRecordSize);
    // Replaces the true count the writer put there. The announced count may then be negative, or
    // larger or smaller than the number of records that follow.
    qToLittleEndian<qint32>(count, out.data());
    for (qsizetype i = 0; i < recs.size(); ++i) {
        // Offset 33 is the label's length byte: eight 32-bit fields take bytes 0 to 31 of a record
        // and the draw type takes byte 32. In the second record that is 4 + 59 + 33 = 96, with the
        // characters in 97 to 121, the last bytes of a two-record file.
        char *label = out.data() + kMaskCountSize + i * kMaskRecordSize + 33;
        // At most 25 characters fit. A longer label would run into the next record or, in the last
        // one, past the end of the buffer.
        QByteArray chars = recs[i].labelBytes.left(25);
        chars.append(QByteArray(25 - chars.size(), 'Z')); // filler beyond the length byte
        label[0] = char(recs[i].labelLen);
        std::copy(chars.cbegin(), chars.cend(), label + 1);
    }
    return out;
}

} // namespace

class TestTemplateFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listEntries();
    void listLineBreaks_data();
    void listLineBreaks();
    void listMissingIsSilent();
    void maskFileName();
    void loadsElements_data();
    void loadsElements();
    void twoElementsFieldsAndThirdIgnored();
    void labels_data();
    void labels();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void missingFileKeepsState();
    void secondTemplateReplacesFirst();
    void fifosRefused();
    void largeFramesAccepted_data();
    void largeFramesAccepted();
    void writerLayout();

private:
    QString maskDir() const { return testEnv().path(QStringLiteral("prog/Schablonen")); }
    // Writes a file into the template folder, replacing one of the same name, and returns its full
    // path, so that a call can stand directly as the argument of load().
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = maskDir() + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // Declared before the store, which is built on a reference to it. Members are destroyed in
    // reverse order, so the store goes first.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TemplateStore> m_templates; // of the program folder "prog"
};

// Qt Test runs this before each test function and again for each data row, so every case starts
// with an empty folder, no recorded dialogs and a store that has loaded nothing.
void TestTemplateFile::init()
{
    m_dialogs = std::make_unique<ScriptedDialogs>();
    // Files left by an earlier case would spoil the checks on missing files and on the missing
    // list, so the folder is removed whole and then made anew.
    QDir(maskDir()).removeRecursively();
    QDir().mkpath(maskDir());
    m_templates = std::make_unique<TemplateStore>(maskDir(), *m_dialogs);
}

void TestTemplateFile::cleanup()
{
    // The store refers to the dialogs, so it is released before them.
    m_templates.reset();
    m_dialogs.reset();
}

void TestTemplateFile::listEntries()
{
    // Windows-1252 without a mark; an empty line and a line without "=" are
    // entries too; a second "=" belongs to the file name.
    writeFile(QStringLiteral("MaskList.pkx"),
              "P\xe4sse=a.pkx\r\n\r\nkein Gleichheitszeichen\r\nVisum=b=c.pkx\r\n");
    QVERIFY(m_templates->loadList());
    // The two lines without a name still take up places 1 and 2, which is why "Visum" has index 3
    // below.
    QCOMPARE(m_templates->names(),
             (QStringList{QStringLiteral("Pässe"), QString(), QString(), QStringLiteral("Visum")}));
    // fileName() gives a path only where an ordinary file exists, so the file is created before
    // the question is asked. Its content does not matter here.
    writeFile(QStringLiteral("b=c.pkx"), "x");
    QCOMPARE(m_templates->fileName(3), maskDir() + QStringLiteral("/b=c.pkx"));

    // A UTF-8 mark switches the decoding away from Windows-1252. The literal is split because the
    // "e" would otherwise be read as a further digit of the escape \x9F. Loading again replaces
    // the earlier entries instead of adding to them.
    writeFile(QStringLiteral("MaskList.pkx"), "\xEF\xBB\xBFGr\xC3\xB6\xC3\x9F"
                                              "e=g.pkx\n");
    QVERIFY(m_templates->loadList());
    QCOMPARE(m_templates->names(), QStringList{QStringLiteral("Größe")});
    QVERIFY(m_dialogs->all().isEmpty());
}

// A break ends a line; it does not open a new one. "A=a\r\n" is thus one entry, while "A=a\n\n"
// has a second, empty one. CR, LF and CR LF each count as one break.
void TestTemplateFile::listLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{QString()};
    QTest::newRow("no final break") << QByteArray("A=a\nB=b") << QStringList{"A", "B"};
    QTest::newRow("final break") << QByteArray("A=a\r\n") << QStringList{"A"};
    QTest::newRow("two final breaks") << QByteArray("A=a\n\n") << QStringList{"A", QString()};
    QTest::newRow("CR alone") << QByteArray("A=a\rB=b\r") << QStringList{"A", "B"};
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 2 bytes of mark and 8 characters of 2 bytes make 18. The split keeps the "A" out of the
    // escape \xFE.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE"
                                             "A\0=\0a\0\r\0\n\0\xE4\0=\0b\0",
                                             18)
                               << QStringList{"A", QStringLiteral("ä")};
}

void TestTemplateFile::listLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    writeFile(QStringLiteral("MaskList.pkx"), bytes);
    QVERIFY(m_templates->loadList());
    QCOMPARE(m_templates->names(), names);
}

// A list that does not exist is reported by the return value alone. This differs from a list that
// is there but is no ordinary file, which brings a warning (see fifosRefused).
void TestTemplateFile::listMissingIsSilent()
{
    QVERIFY(!m_templates->loadList());
    QVERIFY(m_templates->listLines().isEmpty());
    QVERIFY(m_dialogs->all().isEmpty());
}

void TestTemplateFile::maskFileName()
{
    // Four entries, one for each outcome: file present, file missing, nothing after "=", and no
    // "=" at all. Valid indexes are 0 to 3, so -1 and 4 probe just outside both ends.
    writeFile(QStringLiteral("MaskList.pkx"), "Da=da.pkx\nFehlt=fehlt.pkx\nLeer=\nOhne\n");
    writeFile(QStringLiteral("da.pkx"), templateFile(0, {}));
    QVERIFY(m_templates->loadList());
    QCOMPARE(m_templates->fileName(0), maskDir() + QStringLiteral("/da.pkx"));
    QCOMPARE(m_templates->fileName(1), QString()); // file missing
    QCOMPARE(m_templates->fileName(2), QString()); // no file name
    QCOMPARE(m_templates->fileName(3), QString()); // no "="
    QCOMPARE(m_templates->fileName(-1), QString());
    QCOMPARE(m_templates->fileName(4), QString());
    // fileName() answers with an empty string here, and load() must turn that into false, not an
    // exception, so that callers can chain the two.
    QVERIFY(!m_templates->load(m_templates->fileName(1)));
}

void TestTemplateFile::loadsElements_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::newRow("count 0") << templateFile(0, {}) << 0;
    // A negative count is read as no elements, even though a whole record follows it.
    QTest::newRow("negative count") << templateFile(-5, {Spec{}}) << 0;
    // Bytes after the last announced record are ignored: the file needs 63 bytes and has 67.
    QTest::newRow("one element, trailing bytes") << templateFile(1, {Spec{}}) + "junk" << 1;
}

void TestTemplateFile::loadsElements()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const QString path = writeFile(QStringLiteral("t.pkx"), bytes);
    QVERIFY(m_templates->load(path));
    QCOMPARE(int(m_templates->elements().size()), count);
    QCOMPARE(m_templates->maskName(), QStringLiteral("t.pkx"));
}

void TestTemplateFile::twoElementsFieldsAndThirdIgnored()
{
    Spec a;
    // In the order of Spec's members. The values differ from field to field so that two swapped
    // fields would show, and the all-ones pen colour must come back unsigned.
    Spec b{qint32(0xFFFFFFFF), 0x00FF00, 0x0304, -1, 10, 20, 30, 40, 7, 4, "Kinn"};
    Spec c{1, 1, 1, 1, 1, 0, 1, 0, 0, 1, "X"};
    // Announces two of the three records. The count decides how many are read, not the file's
    // size.
    const QByteArray bytes = templateFile(2, {a, b, c});
    QCOMPARE(bytes.size(), 4 + 59 * 3);
    QVERIFY(m_templates->load(writeFile(QStringLiteral("zwei.pkx"), bytes)));
    QCOMPARE(int(m_templates->elements().size()), 2);
    const TMask &m = m_templates->elements()[1];
    QCOMPARE(m.PenColor, 0xFFFFFFFFu);
    QCOMPARE(m.BrushColor, 0x00FF00u);
    QCOMPARE(m.BrushStyle, 0x0304);
    QCOMPARE(m.PenWidth, -1);
    QCOMPARE(m.X1, 10);
    QCOMPARE(m.X2, 20);
    QCOMPARE(m.Y1, 30);
    QCOMPARE(m.Y2, 40);
    QCOMPARE(int(m.DrawType), 7); // kept, draws nothing
    QCOMPARE(m.MaskName, QStringLiteral("Kinn"));
    QCOMPARE(m_templates->elements()[0].MaskName, QStringLiteral("Rahmen"));
}

// The length byte decides how much of the 25-byte field is label. templateFile() fills the rest
// with "Z", so a reader that ignored the length would show extra letters.
void TestTemplateFile::labels_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("chars");
    QTest::addColumn<QString>("expected");
    QTest::newRow("length 3") << 3 << QByteArray("Augenlinie") << QStringLiteral("Aug");
    QTest::newRow("length 0") << 0 << QByteArray("abc") << QString();
    QTest::newRow("Windows-1252") << 5
                                  << QByteArray("Gr\xf6\xdf"
                                                "e")
                                  << QStringLiteral("Größe");
    // A length of 200 is cut to the 25 characters of the field. Taken at its word it would read
    // beyond the record.
    QTest::newRow("length byte above 25") << 200 << QByteArray(25, 'a') << QString(25, u'a');
}

void TestTemplateFile::labels()
{
    QFETCH(int, length);
    QFETCH(QByteArray, chars);
    QFETCH(QString, expected);
    Spec r;
    r.labelLen = quint8(length);
    r.labelBytes = chars;
    QVERIFY(m_templates->load(writeFile(QStringLiteral("l.pkx"), templateFile(1, {r}))));
    QCOMPARE(m_templates->elements().at(0).MaskName, expected);
}

// Each row pairs a damaged file with a piece of the German message it must cause, so a file
// refused for some other reason does not pass unnoticed.
void TestTemplateFile::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("messagePart");
    Spec flatX;
    flatX.x1 = flatX.x2 = 100;
    Spec flatY;
    flatY.y1 = 10;
    flatY.y2 = 20;
    Spec huge;
    huge.x1 = 100000;
    QTest::newRow("no count") << QByteArray("\x01\x00", 2) << QStringLiteral("zu kurz");
    // One byte short: 4 + 59 + 58 = 121 bytes where two records need 122.
    QTest::newRow("truncated") << templateFile(2, {Spec{}}) + QByteArray(58, '\0')
                               << QStringLiteral("kürzer");
    // 2147483647 records of 59 bytes exceed 32-bit arithmetic. The message has to name the
    // announced count.
    QTest::newRow("huge count, short file")
        << templateFile(0x7FFFFFFF, {Spec{}}) << QStringLiteral("2147483647");
    // 999 is within the limit of 1000 elements, so it is the missing data that must be noticed.
    QTest::newRow("large count below the limit, short file")
        << templateFile(999, {Spec{}}) << QStringLiteral("kürzer");
    QTest::newRow("frame X1 = X2") << templateFile(1, {flatX}) << QStringLiteral("Rahmen");
    QTest::newRow("frame Y1 < Y2") << templateFile(1, {flatY}) << QStringLiteral("Rahmen");
    QTest::newRow("frame too large") << templateFile(1, {huge}) << QStringLiteral("zu groß");
    Spec square;
    square.x1 = 40000;
    square.y1 = 40000;
    QTest::newRow("frame of 4 x 4 m") << templateFile(1, {square}) << QStringLiteral("zu groß");
    Spec overflow;
    // The width is 2147483647 - (-2147483648) = 4294967295, which overflows a 32-bit subtraction.
    // The lowest integer is written as a difference because its positive counterpart does not fit
    // an int.
    overflow.x1 = 0x7FFFFFFF;
    overflow.x2 = -0x7FFFFFFF - 1;
    QTest::newRow("frame side overflowing 32 bits")
        << templateFile(1, {overflow}) << QStringLiteral("zu groß");
    // 1001 complete records, so that the file is long enough and the count alone is the reason for
    // refusal.
    QList<Spec> many(kMaxMaskElements + 1);
    QTest::newRow("one element more than the limit")
        << templateFile(kMaxMaskElements + 1, many) << QStringLiteral("1001 Elemente");
    Spec widePen;
    widePen.width = 226; // half of the frame's shorter side, 350, is 175
    QTest::newRow("pen wider than half the frame")
        << templateFile(2, {Spec{}, widePen}) << QStringLiteral("Element 2");
    Spec hugePen;
    hugePen.width = 0x7FFFFFFF;
    QTest::newRow("pen at the integer limit")
        << templateFile(2, {Spec{}, hugePen}) << QStringLiteral("breiten Rand");
    // 3000 x 3000 frame, hatched ellipses over all of it: 9 million units
    // each, so a dozen pass the count limit but not the painted area.
    Spec bigFrame;
    bigFrame.x1 = bigFrame.y1 = 3000;
    // Takes over the frame's coordinates. Twelve such ellipses come to 108 million units.
    Spec cover = bigFrame;
    cover.type = TDrawType::Elli;
    cover.style = 7;
    QList<Spec> covering(12, cover);
    // The first record is the frame the others are measured against, so it goes in front. With it
    // the list holds the 13 records announced below.
    covering.prepend(bigFrame);
    QTest::newRow("elements covering the frame a dozen times")
        << templateFile(13, covering) << QStringLiteral("bedecken");
}

void TestTemplateFile::refusesBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, messagePart);
    // A good template first: a failed load must not leave a mix behind.
    QVERIFY(m_templates->load(writeFile(QStringLiteral("gut.pkx"), templateFile(1, {Spec{}}))));
    const QString path = writeFile(QStringLiteral("kaputt.pkx"), bytes);
    // load() has two ways to fail: it throws for a file it can open but must refuse, and returns
    // false for one that is not there. This test insists on the first.
    try {
        m_templates->load(path);
        QFAIL("a damaged template was accepted");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("kaputt.pkx")));
    }
    // After a refusal the earlier elements are gone, yet the name is already that of the refused
    // file.
    QVERIFY(m_templates->elements().empty());
    QCOMPARE(m_templates->maskName(), QStringLiteral("kaputt.pkx"));
}

// Unlike a damaged file, a path that leads to no file leaves the loaded template as it was, both
// name and elements.
void TestTemplateFile::missingFileKeepsState()
{
    QVERIFY(m_templates->load(writeFile(QStringLiteral("a.pkx"), templateFile(1, {Spec{}}))));
    QVERIFY(!m_templates->load(maskDir() + QStringLiteral("/fehlt.pkx")));
    QVERIFY(!m_templates->load(QString()));
    QVERIFY(!m_templates->load(maskDir())); // a folder is no template
    QCOMPARE(m_templates->maskName(), QStringLiteral("a.pkx"));
    QCOMPARE(int(m_templates->elements().size()), 1);
}

// Goes from three elements to one, so that elements left over or appended would show in the count.
void TestTemplateFile::secondTemplateReplacesFirst()
{
    QVERIFY(m_templates->load(
        writeFile(QStringLiteral("a.pkx"), templateFile(3, {Spec{}, Spec{}, Spec{}}))));
    Spec r;
    r.labelBytes = "Neu";
    r.labelLen = 3;
    QVERIFY(m_templates->load(writeFile(QStringLiteral("b.pkx"), templateFile(1, {r}))));
    QCOMPARE(int(m_templates->elements().size()), 1);
    QCOMPARE(m_templates->elements()[0].MaskName, QStringLiteral("Neu"));
    QCOMPARE(m_templates->maskName(), QStringLiteral("b.pkx"));
}

void TestTemplateFile::largeFramesAccepted_data()
{
    // Units are tenths of a millimetre, so 4000 is 400 mm. The last row is a long, narrow strip:
    // one long side is no reason for refusal.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("400 x 300 mm") << 4000 << 3000;
    QTest::newRow("300 x 400 mm") << 3000 << 4000;
    QTest::newRow("500 x 320 mm") << 5000 << 3200;
    QTest::newRow("1 m x 10 mm") << 10000 << 100;
}

// Nothing limits a frame to 300 mm; frames whose overlay draws quickly load.
void TestTemplateFile::largeFramesAccepted()
{
    QFETCH(int, width);
    QFETCH(int, height);
    Spec frame;
    frame.x1 = width;
    frame.y1 = height;
    Spec mark;
    mark.x2 = 10;
    mark.y2 = 10;
    mark.x1 = 20;
    mark.y1 = 20;
    QVERIFY(
        m_templates->load(writeFile(QStringLiteral("gross.pkx"), templateFile(2, {frame, mark}))));
    QCOMPARE(int(m_templates->elements().size()), 2);
    QCOMPARE(m_templates->elements().front().X1, width);
}

// FIFOs named like the list or a template: refused at once, start-up goes on.
void TestTemplateFile::fifosRefused()
{
    SKIP_WITHOUT_FIFO();
    {
        // The inner block ends this FIFO's lifetime before an ordinary file is written under the
        // same name.
        TestFifo list(maskDir() + QStringLiteral("/MaskList.pkx"));
        QVERIFY(list.created());
        QVERIFY(!m_templates->loadList());
        list.finish();
        QVERIFY(!list.released());
        QCOMPARE(m_dialogs->warnings.size(), 1);
        QVERIFY2(m_dialogs->warnings.first().contains(QStringLiteral("keine gewöhnliche Datei")),
                 qPrintable(m_dialogs->warnings.first()));
    }
    writeFile(QStringLiteral("MaskList.pkx"), "Rohr=rohr.pkx\n");
    QVERIFY(m_templates->loadList());
    TestFifo mask(maskDir() + QStringLiteral("/rohr.pkx"));
    QVERIFY(mask.created());
    QCOMPARE(m_templates->fileName(0), QString()); // not offered as a template file
    // Starts as true so that a test passes only if load() returned false or threw. Either counts
    // as a refusal. The result is checked after finish(), since a failing QVERIFY leaves the
    // function at once.
    bool loaded = true;
    try {
        loaded = m_templates->load(maskDir() + QStringLiteral("/rohr.pkx"));
    } catch (const PortrikaError &) {
        loaded = false;
    }
    mask.finish();
    QVERIFY(!mask.released());
    QVERIFY(!loaded);
}

// The writer lays the fields out as the file format says, byte for byte
// (the expected bytes typed from the layout table), and what it writes
// reads back alike.
void TestTemplateFile::writerLayout()
{
    TMask m;
    // Colours with three different bytes reveal the byte order: 0x00332211 must be stored as 11 22
    // 33 00.
    m.PenColor = 0x00332211;
    m.BrushColor = 0x00665544;
    m.BrushStyle = 7;
    m.PenWidth = 3;
    m.X1 = 350;
    m.X2 = -2;
    m.Y1 = 450;
    m.Y2 = 0x01020304;
    m.DrawType = Elli;
    m.MaskName = QStringLiteral("Größe");
    const QByteArray expected = QByteArray::fromHex("01000000" // count
                                                    "11223300" // PenColor
                                                    "44556600" // BrushColor
                                                    "07000000" // BrushStyle
                                                    "03000000" // PenWidth
                                                    "5e010000" // X1 = 350
                                                    "feffffff" // X2 = -2
                                                    "c2010000" // Y1 = 450
                                                    "04030201" // Y2
                                                    "01"       // DrawType
                                                    "05"
                                                    "4772f6df65") // "Größe" in Windows-1252
                                + QByteArray(20, '\0');
    QCOMPARE(encodeMaskFile({m}), expected);

    // m could not be loaded as the first element, since its Y1 of 450 lies below its Y2 and the
    // reader would refuse it as a frame. A proper frame therefore goes before it.
    TMask frame;
    frame.X1 = 350;
    frame.Y1 = 450;
    frame.MaskName = QString(30, u'x'); // cut to 25 characters
    const QByteArray bytes = encodeMaskFile({frame, m});
    QCOMPARE(bytes.size(), 4 + 2 * 59);
    QVERIFY(m_templates->load(writeFile(QStringLiteral("w.pkx"), bytes)));
    QCOMPARE(m_templates->elements().size(), size_t(2));
    QCOMPARE(m_templates->elements()[0].MaskName, QString(25, u'x'));
    const TMask &r = m_templates->elements()[1];
    QCOMPARE(r.MaskName, m.MaskName);
    QCOMPARE(r.PenColor, m.PenColor);
    QCOMPARE(r.X2, -2);
    QCOMPARE(r.Y2, 0x01020304);
    QCOMPARE(int(r.DrawType), int(Elli));
    // No elements still give a file: the four bytes of a zero count, which load() accepts.
    QCOMPARE(encodeMaskFile({}), QByteArray(4, '\0'));
}

PORTRIKA_TEST_MAIN(TestTemplateFile)
#include "tst_templatefile.moc"
