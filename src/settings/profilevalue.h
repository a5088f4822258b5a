#pragma once

#include <QString>
#include <QVariant>

// Value syntax of settings profile files, shared with the Windows
// installations: integers bare, everything else in double quotes with
// backslash, line break and tab escaped; Booleans are "True"/"False".
namespace ProfileValue {

// Backslash doubled, a line break (CR LF, LF or CR) as \n, a tab as \t.
[[nodiscard]] QString escape(const QString &text);
// Undoes escape(); \n gives LF. Unknown escapes are kept as written.
[[nodiscard]] QString unescape(const QString &text);

// The text written after "Key=": int bare, bool as quoted "True"/"False",
// anything else as its quoted, escaped string form.
[[nodiscard]] QString format(const QVariant &value);

// Reads a value as written by either program: quoted → QString (unescaped),
// else an integer → qlonglong, else a number → double, else a date and
// time → QDateTime; invalid QVariant when it is none of these.
[[nodiscard]] QVariant parse(const QString &raw);

// Converts a read value to the type of a stored property (bool, int or
// QString, given by like). Invalid when it does not fit, so a hostile or
// mistyped value leaves the property alone.
[[nodiscard]] QVariant convertTo(const QVariant &value, const QString &raw, const QVariant &like);

} // namespace ProfileValue
