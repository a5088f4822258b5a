#pragma once

#include <QString>
#include <QtGlobal>

// Kind of a template element, stored in one byte.
enum TDrawType : quint8 { Rec = 0, Elli = 1 };

// One drawing element of a template, in template units (tenths of a
// millimetre on paper, pixels of the overlay bitmap on screen). Colours are
// 32-bit values with red in the lowest byte.
struct TMask
{
    quint32 PenColor = 0; // kept but not drawn: the outline takes BrushColor
    quint32 BrushColor = 0;
    qint32 BrushStyle = 0; // low byte: 0 solid, 1 clear, 2..7 hatches
    qint32 PenWidth = 0;
    qint32 X1 = 0;
    qint32 X2 = 0;
    qint32 Y1 = 0;
    qint32 Y2 = 0;
    quint8 DrawType = Rec; // any value other than Rec and Elli draws nothing
    QString MaskName;      // label, at most 25 characters
};

// Template file layout: a signed 32-bit element count, then one 59-byte
// little-endian record per element, no padding.
inline constexpr int kMaskCountSize = 4;
inline constexpr int kMaskRecordSize = 59;
inline constexpr int kMaskLabelChars = 25;
// Limits that no real template comes near. They keep a damaged or hostile
// file from making the program allocate gigabytes or draw for minutes on the
// interface thread; any template within them draws its overlay in well under
// a second (see bench/bench_maskrender.cpp).
//
// Real templates have tens of elements.
inline constexpr int kMaxMaskElements = 1000;
// The frame (element 0) in template units (0.1 mm): each side at most
// 6.5 m, the area at most 16 million square units (e.g. 400 x 400 mm or
// 500 x 320 mm, far beyond any photo print). The overlay bitmap has one
// pixel per unit, and drawing it takes several passes over that area.
inline constexpr qint64 kMaxFrameSide = 65535;
inline constexpr qint64 kMaxFrameArea = 16'000'000;
// A pen at most half the frame's shorter side wide: a wider one covers the
// whole frame, which no template does.
[[nodiscard]] constexpr qint64 maxMaskPenWidth(qint64 frameWidth, qint64 frameHeight)
{
    const qint64 half = (frameWidth < frameHeight ? frameWidth : frameHeight) / 2;
    return half > 1 ? half : 1; // the one-pixel pen always
}
// All elements together paint at most this many overlay pixels, each counted
// by its box (with its pen) clipped to the frame: 100 million is six
// elements covering the largest frame, or the full 1000 elements each
// covering a 35 x 45 mm frame.
inline constexpr qint64 kMaxMaskPaintedArea = 100'000'000;

[[nodiscard]] constexpr bool maskFrameFits(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           width * height <= kMaxFrameArea;
}

// Overlay pixels element e paints at most inside a frame of frameWidth x
// frameHeight units: its box widened by its pen on every side, clipped to
// the frame. 64-bit throughout, so hostile coordinates cannot overflow.
[[nodiscard]] inline qint64 maskElementArea(const TMask &e, qint64 frameWidth, qint64 frameHeight)
{
    const qint64 pen = e.PenWidth > 1 ? e.PenWidth : 1;
    const auto clip = [](qint64 v, qint64 hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const qint64 l = clip((e.X1 < e.X2 ? e.X1 : e.X2) - pen, frameWidth);
    const qint64 r = clip((e.X1 < e.X2 ? e.X2 : e.X1) + pen, frameWidth);
    const qint64 t = clip((e.Y1 < e.Y2 ? e.Y1 : e.Y2) - pen, frameHeight);
    const qint64 b = clip((e.Y1 < e.Y2 ? e.Y2 : e.Y1) + pen, frameHeight);
    return (r - l) * (b - t);
}
