#pragma once

#include <QByteArray>
#include <QString>

// Text encodings that files exchanged with Windows installations use.
namespace TextCodec {

// The Windows "ANSI" code page, taken as Windows-1252 on every platform.
[[nodiscard]] QString fromWindows1252(const QByteArray &bytes);
// Characters outside Windows-1252 become '?'.
[[nodiscard]] QByteArray toWindows1252(const QString &text);

// How a text file is encoded. Ansi is Windows-1252; the Bom and Utf16
// kinds start with their byte-order mark.
enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The encoding decodeWithBom reads the bytes in: the one a byte-order mark
// names, else Utf8 for valid UTF-8 with at least one byte above 0x7F, else
// Ansi (plain ASCII reads alike in both).
[[nodiscard]] Encoding detect(const QByteArray &bytes);
// Decodes bytes in that encoding. Exactly one leading byte-order mark is
// dropped for the kinds that carry one; a second one is text (U+FEFF).
[[nodiscard]] QString decode(const QByteArray &bytes, Encoding encoding);
// The text in that encoding, with the mark for the kinds that carry one.
// Ansi replaces characters outside Windows-1252 as toWindows1252 does.
[[nodiscard]] QByteArray encode(const QString &text, Encoding encoding);

// UTF-8 or UTF-16 when a byte-order mark says so (the mark is dropped);
// otherwise UTF-8 if the bytes are valid UTF-8, else Windows-1252.
[[nodiscard]] QString decodeWithBom(const QByteArray &bytes);

// As decodeWithBom, but text without a mark is always Windows-1252.
[[nodiscard]] QString decodeBomOrAnsi(const QByteArray &bytes);

} // namespace TextCodec
