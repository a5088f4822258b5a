#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QListWidget;
class QPushButton;
class ProfileService;

// The chooser of "Mit Einstellungen öffnen": pick the settings profile to
// apply before a photo is opened.
class TProfileDlgFM : public QDialog
{
    Q_OBJECT
public:
    explicit TProfileDlgFM(ProfileService &profiles, QWidget *parent = nullptr);

    // Fills the list with the profile names, shows the chooser modally
    // and returns the picked profile name; empty when cancelled.
    QString ChooseProfile();

    QGroupBox *GroupBox = nullptr;
    QListWidget *ProfileListBox = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void FormShow();
    void ProfileListBoxDblClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ProfileService &m_profiles;
    void updateOk();
};
