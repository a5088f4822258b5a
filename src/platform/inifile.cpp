#include "inifile.h"

#include "readablefile.h"
#include "safesave.h"
#include "textcodec.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <vector>

namespace {

// Our INI files hold a few hundred lines; anything this large is no file of
// ours and is not read into memory.
constexpr qint64 kMaxIniBytes = qint64(16) << 20;

} // namespace

IniFile::IniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return;
    // A file we could not read must not be replaced by one holding only the
    // next written value: such a file refuses every write.
    if (file.size() > kMaxIniBytes) {
        m_readError = QStringLiteral("Die Datei \"%1\" ist zu groß.").arg(fileName);
        return;
    }
    if (const ReadableFile::Status opened = ReadableFile::open(file);
        opened != ReadableFile::Status::Ok) {
        m_readError = ReadableFile::message(opened, fileName);
        return;
    }
    const QByteArray bytes = ReadableFile::readAtMost(file, kMaxIniBytes);
    if (bytes.size() > kMaxIniBytes) { // grew meanwhile, or a device without a size
        m_readError = QStringLiteral("Die Datei \"%1\" ist zu groß.").arg(fileName);
        return;
    }
    m_encoding = TextCodec::detect(bytes);
    parse(TextCodec::decode(bytes, m_encoding));
}

QByteArray IniFile::encodeForWindows(const QString &text)
{
    // Windows' own INI functions read a file without a byte-order mark as
    // ANSI, and a UTF-8 mark would become part of the first section name.
    const QByteArray ansi = TextCodec::toWindows1252(text);
    // Lossless, and not mistaken for UTF-8 when read back here.
    if (TextCodec::fromWindows1252(ansi) == text && TextCodec::decodeWithBom(ansi) == text)
        return ansi;
    // Anything else goes as UTF-16 with a mark, which both sides read.
    return TextCodec::encode(text, TextCodec::Encoding::Utf16LE);
}

QString IniFile::decodeText(const QByteArray &bytes) { return TextCodec::decodeWithBom(bytes); }

void IniFile::parse(const QString &text)
{
    // Names seen so far, case-folded, so that a file with many thousands of
    // names still reads in linear time.
    QHash<QString, qsizetype> sectionIndex;
    std::vector<QSet<QString>> keysSeen;
    qsizetype current = -1;
    // Blank lines that end the prelude separate it from the first section;
    // save() writes that separator itself.
    const auto dropTrailingBlanks = [&] {
        while (!m_prelude.isEmpty() && m_prelude.constLast().trimmed().isEmpty())
            m_prelude.removeLast();
    };
    // Lines we do not take as a name and a value (comments, text without
    // "=", a repeated key, anything before the first section) are kept as
    // they are and written back in their place, so that a file we only half
    // understand loses nothing when one value changes.
    const auto keepRaw = [&](QStringView line) {
        if (current < 0)
            m_prelude.append(line.toString());
        else
            m_sections[current].entries.append(Entry{QString(), line.toString(), true});
    };
    // Line ends as Windows writes them, as Unix writes them, or a lone CR as
    // old Mac programs wrote them.
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        const QStringView rawLine = QStringView(text).mid(start, end - start);
        start = end + 1;
        if (end + 1 < size && text.at(end) == u'\r' && text.at(end + 1) == u'\n')
            ++start;
        if (end == size && rawLine.isEmpty())
            break;

        const QStringView line = rawLine.trimmed();
        if (line.isEmpty()) {
            // Blank lines between the lines before the first section are
            // kept where they were: dropping the ones at the top would move
            // a U+FEFF that starts the next line to the start of the file,
            // where it reads as a byte-order mark.
            if (current < 0)
                keepRaw(rawLine);
            continue;
        }
        if (line.startsWith(u';')) {
            keepRaw(rawLine);
            continue;
        }
        if (line.startsWith(u'[')) {
            if (current < 0)
                dropTrailingBlanks();
            const qsizetype close = line.indexOf(u']');
            const QString name =
                (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString();
            const auto found = sectionIndex.constFind(name.toCaseFolded());
            if (found != sectionIndex.constEnd()) {
                current = *found;
            } else {
                current = m_sections.size();
                m_sections.append(Section{name, {}});
                sectionIndex.insert(name.toCaseFolded(), current);
                keysSeen.emplace_back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (current < 0 || eq <= 0) {
            keepRaw(rawLine);
            continue;
        }
        const QString key = line.left(eq).trimmed().toString();
        QSet<QString> &seen = keysSeen[size_t(current)];
        const QString folded = key.toCaseFolded();
        if (seen.contains(folded)) {
            keepRaw(rawLine); // the first occurrence wins
            continue;
        }
        seen.insert(folded);
        m_sections[current].entries.append(
            Entry{key, line.mid(eq + 1).trimmed().toString(), false});
    }
    dropTrailingBlanks();
}

bool IniFile::writable(const QString &section, const QString &key, const QString &value)
{
    if (!m_readError.isEmpty()) {
        m_error = m_readError;
        return false;
    }
    // A line break, a ']' in a section or a '=' in a key would read back as
    // other names and values, or as a section of their own.
    const auto breaks = [](const QString &text) {
        return text.contains(u'\n') || text.contains(u'\r');
    };
    const QString trimmedKey = key.trimmed();
    if (breaks(section) || section.contains(u']') || breaks(key) || trimmedKey.isEmpty() ||
        key.contains(u'=') || trimmedKey.startsWith(u'[') || trimmedKey.startsWith(u';') ||
        breaks(value)) {
        m_error = QStringLiteral("Der Eintrag \"%1\" kann nicht in die Datei \"%2\" "
                                 "geschrieben werden.")
                      .arg(key, m_fileName);
        return false;
    }
    return true;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (!e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
        }
    }
    return defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = readString(section, key);
    bool ok = false;
    int value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!writable(section, key, value))
        return false;
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    bool found = false;
    for (Entry &e : s->entries) {
        if (!e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            found = true;
            break;
        }
    }
    if (!found)
        s->entries.append(Entry{key, value, false});
    return changed();
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::eraseSection(const QString &section)
{
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        if (m_sections.at(i).name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.removeAt(i);
            return changed();
        }
    }
    return true;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section)) {
        for (qsizetype i = 0; i < s->entries.size(); ++i) {
            if (!s->entries.at(i).raw &&
                s->entries.at(i).key.compare(key, Qt::CaseInsensitive) == 0) {
                s->entries.removeAt(i);
                return changed();
            }
        }
    }
    return true;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (!e.raw)
                names << e.key;
        }
    }
    return names;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (!e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

void IniFile::clear()
{
    m_sections.clear();
    m_prelude.clear();
}

bool IniFile::changed() { return m_autoSave ? save() : true; }

bool IniFile::save()
{
    if (!m_readError.isEmpty()) {
        m_error = m_readError;
        return false;
    }
    QString text;
    for (const QString &line : std::as_const(m_prelude))
        text += line + QLatin1String("\r\n");
    if (!m_prelude.isEmpty())
        text += QLatin1String("\r\n");
    for (const Section &s : std::as_const(m_sections)) {
        text += u'[' + s.name + QLatin1String("]\r\n");
        for (const Entry &e : s.entries)
            text += (e.raw ? e.value : e.key + u'=' + e.value) + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    QByteArray bytes;
    if (m_writeBom) {
        bytes = TextCodec::encode(text, TextCodec::Encoding::Utf8Bom);
    } else if (m_encoding == TextCodec::Encoding::Ansi) {
        bytes = encodeForWindows(text);
    } else if (m_encoding == TextCodec::Encoding::Utf8 && text.startsWith(QChar(0xFEFF))) {
        // Without a mark of its own this U+FEFF would read back as one.
        bytes = TextCodec::encode(text, TextCodec::Encoding::Utf8Bom);
    } else {
        bytes = TextCodec::encode(text, m_encoding);
    }

    return saveFileContents(m_fileName, bytes, &m_error);
}
