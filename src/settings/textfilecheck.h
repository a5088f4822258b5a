#pragma once

#include <QString>

// Guards the settings code against files that are no text: a profile or
// index file that was truncated to binary, overwritten or is absurdly large
// must neither be parsed into nonsense nor silently replaced.
namespace TextFileCheck {

enum class State { Missing, Ok, Damaged };

// A profile file is a few kilobytes; anything past this is not one.
inline constexpr qint64 kMaxBytes = 1 << 20;

// Damaged: unreadable, larger than maxBytes, holding control characters no
// INI text has, or holding text but not a single "[section]" line. An
// empty file is Ok (new profiles start empty).
[[nodiscard]] State check(const QString &path, qint64 maxBytes = kMaxBytes);

// Renames path to "<path>.defekt" ("<path>.defekt2", ... when taken) so a
// damaged file is kept for inspection. Returns the new path, empty when
// renaming failed.
[[nodiscard]] QString setAside(const QString &path);

} // namespace TextFileCheck
