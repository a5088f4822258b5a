#include "tprintprofildlg.h"

#include "platform/dialogservice.h"
#include "platform/portrikaerror.h"
#include "platform/ui/listselection.h"
#include "sheet/printerprofiles.h"
#include "sheet/printersettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPrintProfilDlg::TPrintProfilDlg(PrinterProfiles &profiles, DialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_profiles(profiles), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("PrintProfilDlg"));
    setWindowTitle(QStringLiteral("Druck Profile"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto *caption = new QLabel(QStringLiteral("Profile"), this);
    lbProfiles = new QListWidget(this);
    lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    showCurrentOnlyWhenSelected(lbProfiles);
    caption->setBuddy(lbProfiles);
    Label1 = new QLabel(QStringLiteral("Hier können Sie beliebige Druckereinstellungen speichern "
                                       "und bei Bedarf anwenden."),
                        this);
    Label1->setWordWrap(true);
    btnNewProfile = new QPushButton(QStringLiteral("Neues Profil"), this);
    btnNewProfile->setObjectName(QStringLiteral("btnNewProfile"));
    btnDelProfile = new QPushButton(QStringLiteral("Profil löschen"), this);
    btnDelProfile->setObjectName(QStringLiteral("btnDelProfile"));
    Button3 = new QPushButton(QStringLiteral("Schließen"), this);
    Button3->setObjectName(QStringLiteral("Button3"));

    auto *left = new QVBoxLayout;
    left->addWidget(caption);
    left->addWidget(lbProfiles, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(Label1);
    right->addStretch(1);
    right->addWidget(btnNewProfile);
    right->addWidget(btnDelProfile);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    // A dialog border: the designed size, or what the captions need.
    setFixedSize(layout->sizeHint().expandedTo(QSize(460, 280)));

    connect(btnNewProfile, &QPushButton::clicked, this, &TPrintProfilDlg::btnNewProfileClick);
    connect(btnDelProfile, &QPushButton::clicked, this, &TPrintProfilDlg::btnDelProfileClick);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TPrintProfilDlg::FormCreate()
{
    lbProfiles->clear();
    lbProfiles->addItems(m_profiles.profileNames());
}

void TPrintProfilDlg::btnNewProfileClick()
{
    if (!m_profiles.device().setupDialog())
        return;
    try {
        const std::optional<QString> name =
            m_dialogs.inputBox(QStringLiteral("New Profile"), QStringLiteral("Name"), QString());
        if (!name || name->isEmpty())
            return;
        for (int i = 0; i < lbProfiles->count(); ++i)
            if (lbProfiles->item(i)->text().compare(*name, Qt::CaseInsensitive) == 0)
                return;
        m_profiles.SavePrintProfile(*name);
        lbProfiles->addItem(*name);
    } catch (const PortrikaError &e) {
        m_dialogs.message(e.message());
    }
}

void TPrintProfilDlg::btnDelProfileClick()
{
    const QListWidgetItem *item = lbProfiles->currentItem();
    if (!item || !item->isSelected())
        return;
    if (!m_dialogs.confirmWarning(QStringLiteral("Druck Profil löschen?")))
        return;
    try {
        m_profiles.DeletePrinterProfile(item->text());
        delete lbProfiles->takeItem(lbProfiles->row(item));
    } catch (const PortrikaError &e) {
        m_dialogs.message(e.message());
        return;
    }
    // Whichever profile went, the default profile's position may now name
    // another one: printing after the crop is switched off until set again.
    try {
        if (resetPrintSettings)
            resetPrintSettings();
    } catch (const PortrikaError &e) {
        m_dialogs.message(e.message());
        return;
    }
    m_dialogs.message(QStringLiteral("Das Profil wurde gelöscht und die Einstellungen "
                                     "zurückgesetzt.\r\nWechseln Sie zu den Einstellungen und "
                                     "konfigurieren die Druckausgabe erneut!"));
}
