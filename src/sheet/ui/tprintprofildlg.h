#pragma once

#include <QDialog>

#include <functional>

class PrinterProfiles;
class DialogService;
class QLabel;
class QListWidget;
class QPushButton;

// The printer profile manager "Druck Profile": new profiles from the
// printer set-up dialog, deleting profiles, calibrating a profile.
class TPrintProfilDlg : public QDialog
{
    Q_OBJECT
public:
    TPrintProfilDlg(PrinterProfiles &profiles, DialogService &dialogs, QWidget *parent = nullptr);

    // After a profile was deleted: clear the default printer profile, switch
    // printing after the crop off and store the settings profile at once.
    std::function<void()> resetPrintSettings;

    QListWidget *lbProfiles = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *btnNewProfile = nullptr;
    QPushButton *btnDelProfile = nullptr;
    QPushButton *btnCalibrate = nullptr;
    QPushButton *Button3 = nullptr;

    void FormCreate();
    void btnNewProfileClick();
    void btnDelProfileClick();
    // "Drucker kalibrieren": prints the calibration page through the
    // selected profile, asks for the two lengths the rulers show and stores
    // the factors with the profile.
    void btnCalibrateClick();

private:
    PrinterProfiles &m_profiles;
    DialogService &m_dialogs;
};
