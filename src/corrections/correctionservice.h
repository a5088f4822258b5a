#pragma once

#include "corrections/coloradjust.h"

#include <QPoint>

class LayerStack;

// The photo corrections as the commands use them: each one works on the
// photo (layer 0) of a view and records the undo entries the command needs.
// No widget here; fitting the view and the cursors are the caller's part.
class CorrectionService
{
public:
    // The tool bar's quarter turn (+90 left, -90 right; any multiple of 90):
    // one undo entry, layer 0 turned exactly, then layer 1 current again
    // unless the view holds the finished sheet (`isCrop`) or has no overlay.
    void rotateQuarter(LayerStack &view, int angle, bool isCrop) const;

    // Turns the photo by any angle onto the enlarged canvas (bicubic, white
    // corners). No undo entry: the rotation command records it before the
    // window opens. False when the result cannot be allocated (photo kept).
    bool rotatePhoto(LayerStack &view, double angle) const;

    // The automatic white balance, with its own undo entry.
    void autoWhiteBalance(LayerStack &view) const;

    // The white point at photo pixel `pos`: one undo entry, then the balance.
    // A position outside the photo is ignored (false, no undo entry).
    bool whitePointAt(LayerStack &view, QPoint pos) const;

    // Black-and-white: the command's undo entry plus the one the image
    // operation records itself when the view records them (two entries of
    // the same state).
    void blackWhite(LayerStack &view) const;

    // The colour dialog's result: one undo entry, then the adjustment. A
    // neutral setting changes nothing and records nothing.
    void colorAdjust(LayerStack &view, const ColorAdjustParams &params,
                     const ColorTools::ChannelTables &equalize) const;
};
