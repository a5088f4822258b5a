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
// Limits that no real template comes near; they keep a damaged or hostile
// file from making the program allocate gigabytes.
inline constexpr int kMaxMaskElements = 100000;
inline constexpr int kMaxFrameUnits = 3000; // 30 cm per side
