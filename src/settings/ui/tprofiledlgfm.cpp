#include "tprofiledlgfm.h"

#include "platform/ui/fixedrowdelegate.h"
#include "settings/profileservice.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TProfileDlgFM::TProfileDlgFM(ProfileService &profiles, QWidget *parent)
    : QDialog(parent), m_profiles(profiles)
{
    setObjectName(QStringLiteral("ProfileDlgFM"));
    setWindowTitle(QStringLiteral("Profile"));
    resize(295, 234);

    GroupBox = new QGroupBox(QStringLiteral("Profil Auswahl"), this);
    ProfileListBox = new QListWidget(GroupBox);
    ProfileListBox->setObjectName(QStringLiteral("ProfileListBox"));
    ProfileListBox->setItemDelegate(new FixedRowDelegate(17, ProfileListBox));
    auto *inner = new QVBoxLayout(GroupBox);
    inner->addWidget(ProfileListBox);

    btnOK = new QPushButton(QStringLiteral("Profil beim öffnen anwenden"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox, 1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ProfileListBox, &QListWidget::itemDoubleClicked, this,
            [this] { ProfileListBoxDblClick(); });
    connect(ProfileListBox, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
    updateOk();
}

QString TProfileDlgFM::ChooseProfile()
{
    const QStringList names = m_profiles.profileNames();
    ProfileListBox->clear();
    ProfileListBox->addItems(names);
    if (exec() != QDialog::Accepted)
        return QString();
    const QListWidgetItem *item = ProfileListBox->currentItem();
    return item ? item->text() : QString();
}

void TProfileDlgFM::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TProfileDlgFM::FormShow()
{
    if (ProfileListBox->count() > 0)
        ProfileListBox->setCurrentRow(0);
    ProfileListBox->setFocus();
    updateOk();
}

void TProfileDlgFM::ProfileListBoxDblClick()
{
    if (ProfileListBox->currentItem())
        accept();
}

void TProfileDlgFM::updateOk()
{
    // Without a selection there is nothing to apply.
    btnOK->setEnabled(ProfileListBox->currentItem() != nullptr);
}
