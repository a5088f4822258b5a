#pragma once

#include "settings/papermodel.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;
struct BatchOptions;

// The batch's photo paper ("Druckbogen") options: each photo becomes the
// whole paper with as many cut photos as the layout holds, as in the main
// window's paper mode.
struct BatchPaperOptions
{
    QCommandLineOption paper{QStringLiteral("paper"), {}, QStringLiteral("PAPIER")};
    QCommandLineOption cutMarks{QStringLiteral("cut-marks"), {}};
    QCommandLineOption margin{QStringLiteral("paper-margin"), {}, QStringLiteral("MM")};
    QCommandLineOption gap{QStringLiteral("paper-gap"), {}, QStringLiteral("MM")};
    QCommandLineOption count{QStringLiteral("paper-count"), {}, QStringLiteral("N")};
    QCommandLineOption second{QStringLiteral("second-template"), {}, QStringLiteral("NAME")};
    QCommandLineOption secondCount{QStringLiteral("second-count"), {}, QStringLiteral("N")};

    [[nodiscard]] QList<QCommandLineOption> all() const
    {
        return {paper, cutMarks, margin, gap, count, second, secondCount};
    }
    // Takes the options into o.paper; a German reason when they are wrong.
    [[nodiscard]] std::optional<QString> read(const QCommandLineParser &parser,
                                              BatchOptions &o) const;
    // Their lines in the help text.
    [[nodiscard]] static QString helpText();
};
