#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Placement of the main window. "pkx.ini" keeps the outer frame (title bar
// and borders included), in screen pixels. Qt sizes a window by its inner
// area but reports the frame through frameGeometry(); frame margins are the
// difference (left, top, right, bottom), zero where there is no window
// manager.
namespace WindowPlacement {

// Margins between an outer frame and the inner area it holds.
[[nodiscard]] QMargins frameMargins(const QRect &outer, const QRect &inner);

// The inner size that gives a window of the stored outer size, not larger
// than the available screen area (outer) and at least 1 x 1 px.
[[nodiscard]] QSize innerSizeForOuter(QSize storedOuter, const QMargins &frame,
                                      const QRect &available);

// The outer frame of the given size centred in the available area; a frame
// larger than the area starts at its top-left corner.
[[nodiscard]] QRect centredOuter(QSize outer, const QRect &available);

} // namespace WindowPlacement
