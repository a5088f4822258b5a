#pragma once

#include "template/ui/tschablonefm.h"

#include <QEvent>
#include <QTimer>

// Installed on the application: goes on without a template whenever the
// picker is shown.
class PickerCancel : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *picker = qobject_cast<TSchabloneFm *>(watched);
            picker && event->type() == QEvent::Show)
            QTimer::singleShot(0, picker, [picker] { picker->done(QDialog::Rejected); });
        return false;
    }
};
