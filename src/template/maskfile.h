#pragma once

#include "template/tmask.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Decodes a template file (see tmask.h for the layout). shownName names the
// file in messages. Throws PortrikaError with a German message for a
// damaged file or a frame without area.
[[nodiscard]] std::vector<TMask> parseMaskFile(const QByteArray &bytes, const QString &shownName);
