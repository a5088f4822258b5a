#pragma once

#include <QByteArray>
#include <QStringList>

// Splits the template list "MaskList.pkx" into its "Name=FileName" lines:
// ANSI or with a byte-order mark, lines ending in CR LF, LF or CR.
[[nodiscard]] QStringList parseTemplateList(const QByteArray &bytes);

// The name part of a list line; a line without "=" has an empty name.
[[nodiscard]] QString templateListName(const QString &line);
