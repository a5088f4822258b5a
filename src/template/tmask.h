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
