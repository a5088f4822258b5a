#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What an issuing office asks of a photo beyond where the head lies: the
// digital form of a photo handed in as a file, and the background. Both come
// from the ".zones" file beside the template (written from the description
// "Schablonen.txt"), in sections of their own that readers of the head zones
// skip:
//
//   [Digital]
//   Pixel=600 600 1200 1200    least width and height, most width and height
//   Format=JPEG
//   MaxKB=240                  largest file in kilobytes (1024 bytes)
//   Farbraum=sRGB
//   [Vorgaben]
//   Hintergrund=white offwhite
//   Kopfhoehe=320 360          head height in tenths of a millimetre
//
// Every key may be missing: the office names no such rule. A value of 0 (or
// an empty text) means the same. Keys this program does not know are
// skipped, so a newer file still loads.

// The pixel size, format, file size and colour space of a photo handed in
// as a file.
struct DigitalForm
{
    int minWidth = 0; // px; 0: not given
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    QString format;       // "JPEG", "PNG", ...; empty: not given
    int maxKilobytes = 0; // 0: not given
    QString colourSpace;  // "sRGB", ...; empty: not given

    friend bool operator==(const DigitalForm &, const DigitalForm &) = default;
};

struct TemplateRules
{
    std::optional<DigitalForm> digital; // nothing: no digital form published
    // The backgrounds the office accepts, as the words of
    // kBackgroundWords; empty: none named.
    QStringList background;
    // The head height (chin to crown) the office asks for, in tenths of a
    // millimetre on the printed photo; 0: not given.
    int headMin = 0;
    int headMax = 0;

    friend bool operator==(const TemplateRules &, const TemplateRules &) = default;
};

// The words a background rule is written in: plain white, off-white, cream,
// light grey, light blue, or any light uniform colour.
inline const QStringList kBackgroundWords = {
    QStringLiteral("white"),     QStringLiteral("offwhite"),  QStringLiteral("cream"),
    QStringLiteral("lightgrey"), QStringLiteral("lightblue"), QStringLiteral("light")};

// The background rule in German, e.g. "weiß oder hellgrau"; empty for none.
[[nodiscard]] QString backgroundText(const QStringList &words);

// The rules in the text of a ".zones" file. Nothing for a file that is too
// large or whose [Digital] or [Vorgaben] entries are damaged (a German
// sentence in *why); a file without those sections has no rules.
[[nodiscard]] std::optional<TemplateRules> parseTemplateRules(const QByteArray &text,
                                                              QString *why = nullptr);

// The rules of the template in templateFile, from its ".zones" file. No file:
// no rules. A file that cannot be read or is damaged gives nothing, and
// *problem (German) names the file and what is wrong with it.
[[nodiscard]] std::optional<TemplateRules> readTemplateRules(const QString &templateFile,
                                                             QString *problem);
