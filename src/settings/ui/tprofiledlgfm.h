#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QListWidget;
class QPushButton;

// The chooser of "Mit Einstellungen öffnen": pick the settings profile to
// apply before a photo is opened.
class TProfileDlgFM : public QDialog
{
    Q_OBJECT
public:
    explicit TProfileDlgFM(QWidget *parent = nullptr);

    // Fills the list from Data->GetProfileList, shows the chooser modally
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
    void updateOk();
};
