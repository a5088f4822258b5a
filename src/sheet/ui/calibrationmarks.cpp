#include "calibrationmarks.h"

#include "platform/portrikaerror.h"
#include "sheet/printerprofiles.h"

#include <QListWidget>
#include <QLocale>
#include <QStyle>

void markCalibratedProfiles(QListWidget *list, const PrinterProfiles &profiles)
{
    const QIcon tick = list->style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        PrintCalibration c;
        QString tip;
        try {
            c = profiles.calibration(item->text());
        } catch (const PortrikaError &e) {
            tip = e.message();
        }
        if (c.isCalibrated()) {
            item->setIcon(tick);
            item->setToolTip(QStringLiteral("Kalibriert am %1 (quer %2, hoch %3)")
                                 .arg(c.date.toString(QStringLiteral("dd.MM.yyyy")),
                                      QLocale(QLocale::German).toString(c.across, 'f', 3),
                                      QLocale(QLocale::German).toString(c.down, 'f', 3)));
        } else {
            item->setIcon(QIcon());
            item->setToolTip(tip.isEmpty() ? QStringLiteral("Nicht kalibriert") : tip);
        }
    }
}
