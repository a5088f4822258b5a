#pragma once

#include "textcodec.h"

#include <QList>
#include <QString>
#include <QStringList>

// A Windows-style INI file. Unlike QSettings it keeps sections in file
// order, compares section and key names ignoring case, lets the first
// occurrence of a name win and leaves names unescaped, so files stay
// interchangeable with those written on Windows.
//
// Lines are ended by CR LF, LF or a lone CR. Lines that are no name and
// value of ours (comments, text without "=", repeated keys, lines before the
// first section, blank ones among them) are kept and written back unchanged.
//
// The file is read once on construction. Every write is saved at once
// through a temporary file and a rename unless auto-save is switched off,
// in which case save() writes all changes in one go.
class IniFile
{
public:
    explicit IniFile(const QString &fileName);

    [[nodiscard]] QString fileName() const { return m_fileName; }

    [[nodiscard]] QString readString(const QString &section, const QString &key,
                                     const QString &defaultValue = QString()) const;
    // Missing keys and values that are no decimal integer give defaultValue.
    [[nodiscard]] int readInteger(const QString &section, const QString &key,
                                  int defaultValue) const;
    [[nodiscard]] bool readBool(const QString &section, const QString &key,
                                bool defaultValue) const;

    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);

    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

    [[nodiscard]] QStringList sections() const;
    [[nodiscard]] QStringList keys(const QString &section) const;
    [[nodiscard]] bool sectionExists(const QString &section) const;
    [[nodiscard]] bool valueExists(const QString &section, const QString &key) const;

    void clear();

    // A file is written back in the encoding it was read in, so that a
    // write never changes what other programs read. New files, and files in
    // Windows-1252 or plain ASCII, are written as encodeForWindows() gives.
    // With the mark set, every file is written as UTF-8 with a byte-order
    // mark instead.
    void setWriteBom(bool bom) { m_writeBom = bom; }
    // The encoding the file was read in (Ansi for a new file).
    [[nodiscard]] TextCodec::Encoding encoding() const { return m_encoding; }
    void setAutoSave(bool autoSave) { m_autoSave = autoSave; }
    // An existing file that could not be read (too large, no permission)
    // refuses every write, so that saving never drops its contents.
    bool save();
    [[nodiscard]] QString errorString() const { return m_error; }
    // German; set when the file exists but could not be read.
    [[nodiscard]] QString readError() const { return m_readError; }

    // Decodes INI text: a byte-order mark selects UTF-8 or UTF-16 (only the
    // first mark is dropped); without one, valid UTF-8 is taken as such and
    // anything else as Windows-1252.
    [[nodiscard]] static QString decodeText(const QByteArray &bytes);
    // The bytes Windows installations read back unchanged: Windows-1252
    // (ANSI, what their INI functions write) when that holds the text
    // exactly, else UTF-16LE with a byte-order mark.
    [[nodiscard]] static QByteArray encodeForWindows(const QString &text);

private:
    struct Entry
    {
        QString key;
        QString value;    // for a raw entry: the whole line as it was read
        bool raw = false; // a line kept as read, no name and value of ours
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    void parse(const QString &text);
    [[nodiscard]] const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    bool changed();
    bool writable(const QString &section, const QString &key, const QString &value);

    QString m_fileName;
    QList<Section> m_sections;
    QStringList m_prelude; // lines before the first section, kept as read
    QString m_error;
    QString m_readError; // German; set when an existing file could not be read
    TextCodec::Encoding m_encoding = TextCodec::Encoding::Ansi;
    bool m_writeBom = false;
    bool m_autoSave = true;
};
