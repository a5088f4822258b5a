#pragma once

#include "settings/papermodel.h"
#include "sheet/paperlayout.h"
#include "sheet/paperpage.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QSize>

#include <optional>

// The paper values (PaperValues, kept by the paper model) turned into
// layouts and pages.
struct PaperSettings : PaperValues
{
    PaperSettings() = default;
    PaperSettings(const PaperValues &values) : PaperValues(values) {} // NOLINT: a view of them

    // The papers of PaperLayout's table, then the user's own size: what the
    // paper model offers.
    [[nodiscard]] static QList<PaperChoice> choices();

    // The portrait paper size in tenths; invalid when the key names none.
    [[nodiscard]] QSize paperSize() const;
    [[nodiscard]] PaperLayout::CutMarkStyle markStyle() const { return {markLength, markOffset}; }
    // The layout request for a template of templateSize (tenths) and, when
    // valid, a second one of secondSize; the printer's margins when
    // printing through a profile, the own margin otherwise.
    [[nodiscard]] PaperLayout::Request request(QSize templateSize,
                                               const std::optional<QMargins> &printerMargins,
                                               QSize secondSize = {}) const;
    // The page for the cut photo (resolution dpi) of a template of
    // templateSize, and for the second template's cut photo when given.
    [[nodiscard]] PaperPage page(const QImage &cut, int dpi, QSize templateSize,
                                 const std::optional<QMargins> &printerMargins,
                                 const QImage &secondCut = {}, QSize secondSize = {}) const;
};
