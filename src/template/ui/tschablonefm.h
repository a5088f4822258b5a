#pragma once

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;
class QTimer;

// The template picker shown after a photo is opened. Modal result Accepted
// with a selected template; Rejected when the user goes on without a
// template, which is only possible when no templates are installed (then
// "Ok" closes with Rejected) or, with a selection, by the Escape key.
// What the picker does when it is shown: the entry to preselect (-1 none)
// and the quarter turn the settings ask for after opening.
struct PickerStart
{
    int itemIndex = -1;
    bool turnLeft = false;
    bool turnRight = false;
};

class TSchabloneFm : public QDialog
{
    Q_OBJECT
public:
    explicit TSchabloneFm(QWidget *parent = nullptr);

    // The selected item, -1 when none.
    [[nodiscard]] int ItemIndex() const;
    void setItemIndex(int index);

    // Asked each time the picker is shown; unset means no preselection.
    std::function<PickerStart()> StartOptions;

signals:
    // Raised by the turn buttons; angle in degrees, positive turns the photo
    // to the left.
    void OnRotateImage(int angle);

public:
    QListWidget *lbSchablonen;
    QPushButton *btnRotateLeft;
    QPushButton *btnRotateRight;
    QPushButton *btnOk;
    QTimer *Timer;

    void FormShow();
    void TimerTimer();
    void RotateClick(QObject *sender);
    void lbSchablonenDblClick();
    [[nodiscard]] bool FormCloseQuery() const;

    // Shows the picker for a photo that is already open (choosing or
    // changing its template): `current` is preselected, the photo is not
    // turned and nothing confirms by itself. Returns the modal result.
    QDialog::DialogCode ChooseForOpenPhoto(int current);

    // Fills the list once, one item per template list entry, with the
    // matching tool tip (rich text) when given. The picker grows wider than
    // its designed 272 px when the longest name needs it.
    void setTemplateNames(const QStringList &names, const QStringList &toolTips = {});

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnOkClick();
    void lbSchablonenActivated(const QModelIndex &index);
    void fitWidthToNames();

    bool m_forOpenPhoto = false;
    int m_preselect = -1;
    void updateOkHint();
};
