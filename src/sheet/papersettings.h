#pragma once

#include "settings/papermodel.h"
#include "sheet/paperlayout.h"
#include "sheet/paperpage.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QSize>

#include <optional>

// The cut photos a paper is made of.
struct PaperPhotos
{
    QImage cut;        // of the template
    QSize frame;       // its frame, tenths of a millimetre
    int dpi = 0;       // the cut's resolution: that of the whole paper's image
    QImage secondCut;  // of the second template; null: none
    QSize secondFrame; // its frame, tenths of a millimetre
};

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
    // The margins of the portrait paper: the own margin all round, and on
    // each side at least the printer's where it cannot print (printerMargins,
    // portrait, tenths) when they are known.
    [[nodiscard]] QMargins margins(const std::optional<QMargins> &printerMargins) const;
    // The layout request for a template of templateSize (tenths) and, when
    // valid, a second one of secondSize, within margins(printerMargins).
    [[nodiscard]] PaperLayout::Request request(QSize templateSize,
                                               const std::optional<QMargins> &printerMargins,
                                               QSize secondSize = {}) const;
    // The page of photos: the one layout that the view, the printer, the PDF
    // and the image files all show. The second template takes part when its
    // cut is given.
    [[nodiscard]] PaperPage page(const PaperPhotos &photos,
                                 const std::optional<QMargins> &printerMargins = {}) const;
};
