#pragma once

#include <QtGlobal>

// Rectangle of the overlay in photo pixels; in "pkx.ini" section "mainFm"
// it also carries the main window's placement (PosX = top, PosY = left).
struct TLayerPos
{
    qint32 PosX = 0;
    qint32 PosY = 0;
    qint32 Width = 0;
    qint32 Height = 0;
};
