#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// IPTC-IIM datasets as raw bytes: each is 0x1C, record, dataset, big-endian
// length, value. Title and keywords of archived photos live in 2:5 and 2:25.
namespace Iptc {

inline constexpr quint8 kApplicationRecord = 2;
inline constexpr quint8 kObjectName = 5; // the title
inline constexpr quint8 kKeywords = 25;

struct Record
{
    quint8 record = 0;
    quint8 dataset = 0;
    QByteArray value;
    friend bool operator==(const Record &, const Record &) = default;
};

// Reads datasets until the block ends. A damaged tail (wrong tag byte, length
// past the end) ends the list; ok tells whether the whole block was sound.
[[nodiscard]] QList<Record> parseRecords(const QByteArray &iim, bool *ok = nullptr);
// skipEmpty: records without a value are left out (files never carry them).
[[nodiscard]] QByteArray buildRecords(const QList<Record> &records, bool skipEmpty);
// The first record of that number gets the value; without one a record is appended.
void setRecord(QList<Record> &records, quint8 record, quint8 dataset, const QByteArray &value);

// The keyword list stored in 2:25: every CR LF of the keyword text becomes ",".
[[nodiscard]] QString keywordsValue(const QString &keyWordText);
// 2:5 := firstLine, 2:25 := keywordsValue(keyWords), both Windows-1252; other
// records stay as they are, in their order.
[[nodiscard]] QByteArray withTitleAndKeywords(const QByteArray &iim, const QString &firstLine,
                                              const QString &keyWords);

// Photoshop image resource block (the payload of APP13 after "Photoshop 3.0\0"):
// replaces the IPTC-NAA resource (0x0404) by iim, or removes it when iim is
// empty; other resources are kept byte for byte. Empty on a damaged block.
[[nodiscard]] std::optional<QByteArray> setIptcResource(const QByteArray &irb,
                                                        const QByteArray &iim);

// Copies a JPEG file's segments and compressed data unchanged and puts iim
// into its APP13 in place of the old IPTC. On failure: nullopt and a German
// reason in *error.
[[nodiscard]] std::optional<QByteArray> replaceJpegIptc(const QByteArray &jpeg,
                                                        const QByteArray &iim, QString *error);

} // namespace Iptc
