#pragma once

#include "platform/layerpos.h"

#include <QSize>
#include <QString>

class DialogService;

// The rectangles stored in "pkx.ini": one section per template and photo
// size with "PosX", "PosY", "Width" and "Height" (overlay pixels), and the
// main window's placement in section "mainFm".
class LayerPositions
{
public:
    LayerPositions(QString iniPath, DialogService &dialogs);

    [[nodiscard]] QString iniPath() const { return m_iniPath; }
    // Missing keys read as 0.
    [[nodiscard]] TLayerPos read(const QString &section) const;
    // One file replacement for all four keys; a failure is reported and
    // leaves the file as it was.
    void save(const QString &section, const TLayerPos &p);

private:
    QString m_iniPath;
    DialogService &m_dialogs;
};

// Section of "pkx.ini" that stores the overlay rectangle of a template for a
// photo size: "%s %dx%d", e.g. "Pass.pkx 3000x4000".
[[nodiscard]] QString layerPosSection(const QString &maskName, QSize photoSize);

// Whether an overlay rectangle read from "pkx.ini" can belong to a photo of
// photoSize px: a size of at least one pixel and at most kMaxLayerScale times
// the photo's longer side, and an overlap with the photo. Anything else
// (a damaged or foreign entry, values near the integer limits) is ignored,
// and the overlay starts from its default place. 64-bit arithmetic.
inline constexpr qint64 kMaxLayerScale = 16;
[[nodiscard]] bool storedLayerRectFits(qint64 x, qint64 y, qint64 width, qint64 height,
                                       QSize photoSize);
