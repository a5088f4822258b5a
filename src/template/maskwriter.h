#pragma once

#include "template/tmask.h"

#include <QByteArray>

#include <vector>

// Encodes elements as a template file (see tmask.h for the layout): the
// element count, then one 59-byte little-endian record per element. Every
// field is written as it is, also values the reader refuses or draws
// nothing for, so tests can make damaged files from it. A label is stored
// in Windows-1252 (characters outside it become '?') and cut to its 25
// characters; the bytes after it are zero.
[[nodiscard]] QByteArray encodeMaskFile(const std::vector<TMask> &elements);
