#pragma once

class QAbstractItemView;

// Lets only a selected row of view be its current row. Qt makes the first
// row current (framed, in some styles highlighted) when the list takes the
// focus, without selecting it: the row looks chosen, but a confirming
// button finds nothing selected. Once each event has been handled, a
// current row that is not selected stops being current, so what looks
// chosen is chosen, or nothing looks so. Keyboard navigation still starts
// at the first row.
void showCurrentOnlyWhenSelected(QAbstractItemView *view);
