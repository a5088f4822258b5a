#pragma once

#include "update/updateconfig.h"

#include <QDialog>

class DialogService;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Über Portrika": the product's name, a few lines about the maker and
// buttons that open the maker's pages in the browser. Created once and
// reused; runs no update check itself.
class TfmAbout : public QDialog
{
    Q_OBJECT
public:
    TfmAbout(const MakerAddresses &addresses, DialogService &dialogs, QWidget *parent = nullptr);

    void cxLabel1Click();
    void btnUpdateClick();
    void btnOrderOnlineClick();

    QLabel *cxLabel1 = nullptr; // the maker's web address
    QLabel *lblProduct = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnOrderOnline = nullptr;
    QPushButton *btnOK = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MakerAddresses m_addresses;
    DialogService &m_dialogs;
};
