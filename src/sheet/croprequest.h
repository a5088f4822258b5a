#pragma once

#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

class LayerStack;

// A view whose photo layer holds only part of the photo (the batch decodes
// just what the cut needs): where that part lies and how large the whole
// photo is. The overlay stays in the photo's coordinates.
struct PhotoSection
{
    QPoint origin;
    QSize photoSize;
};

// One crop and sheet, as the caller wants it: everything that differs from
// call to call travels here instead of being switched on the builder before
// and back after. Default: the main road of "Passbilder erstellen" without
// any of the caller's steps.
struct CropRequest
{
    int tileIndex = 0; // image-count index of the sheet's grid

    // Set when the view holds only this section of the photo (the batch);
    // photoBrightness is then the whole photo's mean brightness (0..255),
    // or a bound of it that lies on the same side of the warning limit.
    std::optional<PhotoSection> section{};
    int photoBrightness = 0;

    // Store the overlay's rectangle for the template and the photo size.
    // The batch leaves it off for a photo whose overlay it put on the face,
    // so that every photo of a series is placed on its own face.
    bool storePosition = true;
    // For a caller that empties the undo history once the sheet is made (the
    // command): a sheet of several photos is made from the bordered cut after
    // the photo and the undo history are let go, so that the photo and the
    // sheet never need memory at once. Same pixels; no undo step for the cut.
    bool photoGoesFirst = false;
    // For a caller that only writes the sheet (the batch): the view keeps
    // the photo (with the sheet's resolution) and the sheet is described as
    // rows, handed back by the call (CropOutput::rows), so that it never
    // exists whole in memory. Ignored while an archive step runs, which
    // needs the single photo in the view.
    bool sheetAsRows = false;

    // The archive step, run with the bordered single photo in the view when
    // "ImageAutoSave" is on; none when empty. A PortrikaError it throws is
    // shown to the user and the sheet is made all the same.
    std::function<void(LayerStack &view)> archiveStep{};

    // The steps of the command (runCrop) that belong to its caller; each may
    // be left empty.
    // The sheet-made state; runs after every started crop, also one that
    // failed, once the undo history is empty.
    std::function<void()> enterSheetState{};
    // Printing; runs when settings.PrintAfterCrop is on.
    std::function<void()> printImage{};
    // The quick save; runs after printing when settings.ImageAutoSave2 is on.
    std::function<void()> saveImageFast{};
};
