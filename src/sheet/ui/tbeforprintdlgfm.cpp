#include "tbeforprintdlgfm.h"

#include "calibrationmarks.h"
#include "platform/dialogservice.h"
#include "platform/ui/listselection.h"
#include "sheet/printerprofiles.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

TBeforPrintDlgFm::TBeforPrintDlgFm(PrinterProfiles &profiles, DialogService &dialogs,
                                   QWidget *parent)
    : QDialog(parent), m_profiles(profiles), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("BeforPrintDlgFm"));
    setWindowTitle(QStringLiteral("Print Profiles"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    lbProfiles = new QListWidget(this);
    lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    showCurrentOnlyWhenSelected(lbProfiles);
    btnProfile = new QPushButton(QStringLiteral("Mit Profil drucken"), this);
    btnProfile->setObjectName(QStringLiteral("btnProfile"));
    btnNoProfile = new QPushButton(QStringLiteral("Ohne Profil drucken"), this);
    btnNoProfile->setObjectName(QStringLiteral("btnNoProfile"));
    Button1 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The list keeps the keyboard; the buttons are not reached by Tab.
    for (QPushButton *b : {btnProfile, btnNoProfile, Button1}) {
        b->setFocusPolicy(Qt::ClickFocus);
        b->setAutoDefault(false);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnProfile);
    buttons->addWidget(btnNoProfile);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbProfiles, 1);
    layout->addLayout(buttons);
    // A dialog border: the designed size, or what the captions need.
    setFixedSize(layout->sizeHint().expandedTo(QSize(340, 260)));

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    Timer->setInterval(500);

    connect(btnProfile, &QPushButton::clicked, this, &TBeforPrintDlgFm::btnProfileClick);
    connect(btnNoProfile, &QPushButton::clicked, this,
            [this] { answer(PrintChoice::WithoutProfile); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Timer, &QTimer::timeout, this, &TBeforPrintDlgFm::TimerTimer);
}

PrintChoice TBeforPrintDlgFm::ShowEx()
{
    lbProfiles->clear();
    lbProfiles->addItems(m_profiles.profileNames());
    markCalibratedProfiles(lbProfiles, m_profiles);
    lbProfiles->setCurrentRow(-1);
    lbProfiles->clearSelection();
    m_choice = PrintChoice::Cancel;
    exec();
    return m_choice;
}

QString TBeforPrintDlgFm::selectedProfile() const
{
    const QList<QListWidgetItem *> items = lbProfiles->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void TBeforPrintDlgFm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TBeforPrintDlgFm::hideEvent(QHideEvent *event)
{
    Timer->stop(); // a closed chooser never confirms itself later
    QDialog::hideEvent(event);
}

void TBeforPrintDlgFm::FormShow()
{
    lbProfiles->setFocus();
    const Defaults d = readDefaults ? readDefaults() : Defaults();
    if (!d.printAfterCrop)
        return;
    if (d.profileIndex >= 0 && d.profileIndex < lbProfiles->count()) {
        lbProfiles->setCurrentRow(d.profileIndex);
        Timer->start();
    }
}

void TBeforPrintDlgFm::btnProfileClick()
{
    if (selectedProfile().isEmpty()) {
        m_dialogs.message(QStringLiteral("Please select a Profile"));
        return;
    }
    answer(PrintChoice::WithProfile);
}

void TBeforPrintDlgFm::TimerTimer()
{
    Timer->stop();
    btnProfile->click();
}

void TBeforPrintDlgFm::answer(PrintChoice choice)
{
    m_choice = choice;
    accept();
}
