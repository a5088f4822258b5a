#pragma once

#include <QDialog>

#include "sheet/printerprofiles.h"

#include <functional>

class DialogService;
class QListWidget;
class QPushButton;
class QTimer;

// The chooser shown each time a sheet is printed: with which printer
// profile, or without one (the printer set-up dialog follows), or not at
// all.
class TBeforPrintDlgFm : public QDialog
{
    Q_OBJECT
public:
    // What the settings say about printing right after the crop.
    struct Defaults
    {
        bool printAfterCrop = false;
        int profileIndex = -1; // position of the default profile in the list
    };

    TBeforPrintDlgFm(PrinterProfiles &profiles, DialogService &dialogs, QWidget *parent = nullptr);

    // Refills the list, shows the chooser modally and returns the answer.
    PrintChoice ShowEx();
    // The name of the selected profile; empty when none.
    [[nodiscard]] QString selectedProfile() const;

    // Read on every showing.
    std::function<Defaults()> readDefaults;

    QListWidget *lbProfiles = nullptr;
    QPushButton *btnProfile = nullptr;
    QPushButton *btnNoProfile = nullptr;
    QPushButton *Button1 = nullptr;
    QTimer *Timer = nullptr;

    void FormShow();
    void btnProfileClick();
    void TimerTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void answer(PrintChoice choice); // closes the chooser with this answer

    PrinterProfiles &m_profiles;
    DialogService &m_dialogs;
    PrintChoice m_choice = PrintChoice::Cancel; // Escape and the close button: cancel
};
