#pragma once

class PrinterProfiles;
class QListWidget;

// Marks the calibrated profiles of a list of profile names: a tick before
// the name and the date of the measurement as the tip. The names stay as
// they are.
void markCalibratedProfiles(QListWidget *list, const PrinterProfiles &profiles);
