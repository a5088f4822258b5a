// The INI reader, and a write that must keep everything it read.
#include "fuzzsupport.h"

#include "platform/inifile.h"

namespace {

// Every section, key and value, in file order.
QStringList contents(const IniFile &ini)
{
    QStringList out;
    const QStringList sections = ini.sections();
    for (const QString &section : sections) {
        out << u'[' + section + u']';
        const QStringList keys = ini.keys(section);
        for (const QString &key : keys)
            out << key + u'=' + ini.readString(section, key);
    }
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    return {
        QByteArray("[Visum_35x45.pkx 800x600]\r\nPosX=12\r\nPosY=-5\r\nWidth=300\r\n"
                   "Height=400\r\n\r\n[Main]\r\nVersion=2\r\n"),
        QByteArray("; comment\n[a]\nkey = value \nKEY=second\n[A]\nother=1\n[b\nx=\n"),
        QByteArray("[one]\rk=v\r[two]\rk=w\r"),
        QByteArray("\xEF\xBB\xBF[Ger\xC3\xA4t]\r\nName=Gr\xC3\xB6\xC3\x9F"
                   "e\r\n"),
        QByteArray("[Ger\xE4t]\r\nName=Gr\xF6\xDF"
                   "e\r\n"),
        QByteArray("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x3B\x26\r\0\n\0", 22),
        QByteArray("=no key\n[s]\n=v\nk==v=\n[s]]x]\ny=1\n"),
        // A byte-order mark that does not start the file is text.
        QByteArray("\n\xEF\xBB\xBF[Abschnitt]\nSchluessel=Wert\n"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[s]\nv=1\n"),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    static const QString path = fuzzScratchPath(QStringLiteral("pkx.ini"));
    fuzzWriteFile(path, bytes);
    IniFile ini(path);
    (void)contents(ini);
    (void)ini.readInteger(QStringLiteral("Main"), QStringLiteral("Version"), 0);
    (void)ini.readBool(QStringLiteral("Main"), QStringLiteral("Flag"), false);

    // A write goes through the whole file: what was read must come back.
    if (!ini.writeInteger(QStringLiteral("Fuzz 1x1"), QStringLiteral("PosX"), 7))
        return; // a file that could not be read refuses writes
    const QStringList expected = contents(ini);
    const IniFile reread(path);
    if (contents(reread) != expected)
        qFatal("a write changed what the file holds");

    // Nor the encoding, beyond what the written text needs: a file read
    // with a mark keeps it; plain UTF-8 stays UTF-8 (a leading U+FEFF takes
    // a mark, text left with ASCII alone reads as ANSI); ANSI stays ANSI
    // unless the text needs UTF-16.
    using E = TextCodec::Encoding;
    const E before = ini.encoding(), after = reread.encoding();
    const bool kept = after == before || (before == E::Utf8 && after == E::Utf8Bom) ||
                      (before == E::Utf8 && after == E::Ansi) ||
                      (before == E::Ansi && after == E::Utf16LE);
    if (!kept)
        qFatal("a write changed the file's encoding");
}
