#pragma once

#include "platform/layerpos.h"
#include "settings/papermodel.h"
#include "settings/settingsmodel.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the batch command is asked to do, as read from its command line.
struct BatchOptions
{
    QStringList inputs;                         // photos and folders, as given
    QString templateName;                       // as in the template list
    int imageCount = 0;                         // image-count index, 0 "2 x 4"
    int gap = SettingsModel::kDefaultFramesize; // px of white between the photos of a sheet
    QString outputDir;
    QString fileSuffix = QStringLiteral("jpg"); // decides the writer
    bool fileTypeGiven = false;                 // --type was given
    // Base of each output name; "*" stands for the photo's name without its
    // extension. The naming variable and the suffix follow, as in the quick
    // save.
    QString nameBase = QStringLiteral("*_ktv");
    int nameVariable = 0;   // 0 "LEER", 1 "DATUM", 2 "UID", 3..5 random 8, 6, 4
    bool printTurn = false; // the single photo turned by 90 degrees before tiling
    // The single photo as a digital passport photo ("1 x 1" only): in the
    // template's digital form when it has one, else scaled to 413 x 531 px.
    bool digital = false;
    // The overlay's rectangle in photo pixels as "pkx.ini" stores it; unset:
    // the one stored for the template and the photo's size.
    std::optional<TLayerPos> rect;
    bool overwrite = false;
    // A photo without stored rectangle (and without --rect) gets the overlay
    // put on its face; --no-face switches that off.
    bool placeOnFace = true;
    // --check: the passport-photo checks of each photo in the report.
    bool check = false;
    int jobs = 2; // photos in flight, 1 or 2

    // --- photo paper (--paper ...): each photo cut singly and laid out on
    // the whole paper; unset: the sheet of the image count.
    std::optional<PaperValues> paper;
};

struct BatchCommandLine
{
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Usage;
    BatchOptions options;
    QString text; // Usage: the German reason
};

// Reads the arguments (the program name first, as QCoreApplication gives
// them). Everything that can be checked without the file system is checked
// here; the template name is checked against the list by the caller.
[[nodiscard]] BatchCommandLine parseBatchCommandLine(const QStringList &arguments);

// The German help text of --help.
[[nodiscard]] QString batchHelpText();

// The labels of the naming variables on the command line, in the order of
// the settings ("leer", "datum", ...).
[[nodiscard]] QStringList batchNameVariables();
