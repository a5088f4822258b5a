#pragma once

#include "template/templatezones.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The head zones of a template come from a small readable file beside the
// template file, with the same name and the extension ".zones" (written by
// tools/maketemplates for the shipped templates):
//
//   [Zonen]
//   Scheitel=0.0667 0.1111     crown band, top and bottom
//   Kinn=0.8000 0.8889         chin band
//   Augen=0.3000 0.5000        eye-line band (optional)
//   Mitte=0.5000               centre line (optional, default the middle)
//
// as fractions of the frame's height (the centre line: of its width).

// "<folder>/<name>.zones" for "<folder>/<name>.<ext>".
[[nodiscard]] QString zonesFileFor(const QString &templateFile);

// The zones in `text`; nothing when a band is missing, out of 0..1, upside
// down, when the crown band does not lie above the chin band, or when the
// text is not such a file at all, and then a German sentence saying what is
// wrong in *why. A missing eye band is placed between crown and chin as in
// the fallback zones.
[[nodiscard]] std::optional<TemplateZones> parseTemplateZones(const QByteArray &text,
                                                              QString *why = nullptr);

// The zones of the template in `templateFile`: from its ".zones" file when
// there is one (fromTemplate true), the fallback when there is none. A
// ".zones" file that is there but cannot be read or holds no valid zones
// gives nothing, and *problem (German) names the file and what is wrong with
// it: the fallback's zones are those of a 35 x 45 mm photo, wrong for any
// other template, and must not stand in for the template's own unnoticed.
[[nodiscard]] std::optional<TemplateZones> readTemplateZones(const QString &templateFile,
                                                             QString *problem);

// Zones for a template that names none, from the rules for the 35 x 45 mm
// photo (see zonesfile.cpp for every number and its source). Fractions of
// the frame, so they scale to any frame. fromTemplate false.
[[nodiscard]] TemplateZones fallbackTemplateZones();

// A ".zones" file larger than this is not one.
inline constexpr qint64 kZonesFileLimit = 4096;

// The text of a template's ".zones" file, for the readers of its sections:
// nullopt with a German *problem when the file is there but damaged (not a
// plain file, unreadable), an empty text with *missing set when there is none.
[[nodiscard]] std::optional<QByteArray> readZonesFileText(const QString &templateFile,
                                                          bool *missing, QString *problem);
// The message for a ".zones" file that is damaged for the reason why.
[[nodiscard]] QString damagedZonesFile(const QString &templateFile, const QString &why);
