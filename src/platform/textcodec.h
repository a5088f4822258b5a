#pragma once

#include <QByteArray>
#include <QString>

// Text encodings that files exchanged with Windows installations use.
namespace TextCodec {

// The Windows "ANSI" code page, taken as Windows-1252 on every platform.
[[nodiscard]] QString fromWindows1252(const QByteArray &bytes);
// Characters outside Windows-1252 become '?'.
[[nodiscard]] QByteArray toWindows1252(const QString &text);

// UTF-8 or UTF-16 when a byte-order mark says so (the mark is dropped);
// otherwise UTF-8 if the bytes are valid UTF-8, else Windows-1252.
[[nodiscard]] QString decodeWithBom(const QByteArray &bytes);

// As decodeWithBom, but text without a mark is always Windows-1252.
[[nodiscard]] QString decodeBomOrAnsi(const QByteArray &bytes);

} // namespace TextCodec
