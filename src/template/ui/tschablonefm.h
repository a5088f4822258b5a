#pragma once

#include "template/templategroups.h"

#include <QDialog>

#include <functional>

class QLineEdit;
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

    // The selected template's line in the template list, -1 when none. The
    // list may show the templates in another order (grouped by country)
    // and headings between them; the index is always the list's.
    [[nodiscard]] int ItemIndex() const;
    void setItemIndex(int index);
    // The list row that shows the template of list line index; -1 when none.
    [[nodiscard]] int rowOf(int index) const;

    // Asked each time the picker is shown; unset means no preselection.
    std::function<PickerStart()> StartOptions;

signals:
    // Raised by the turn buttons; angle in degrees, positive turns the photo
    // to the left.
    void OnRotateImage(int angle);

public:
    // The search field above the list: typing keeps only the templates whose
    // name, country or document hold every word typed.
    QLineEdit *edSuche;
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
    // The same with the entries' groups: with more than one country the
    // list shows a heading per country (see pickerRows()).
    void setTemplateEntries(const QList<TemplateEntry> &entries);
    // Shows only the templates that match text (templateMatches()); a
    // chosen template that is hidden is no longer chosen, and the only one
    // left is chosen.
    void filterTemplates(const QString &text);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btnOkClick();
    void lbSchablonenActivated(const QModelIndex &index);
    void fitWidthToNames();

    QList<TemplateEntry> m_entries;
    bool m_forOpenPhoto = false;
    int m_preselect = -1;
    void updateOkHint();
};
