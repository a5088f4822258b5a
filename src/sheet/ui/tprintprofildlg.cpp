#include "tprintprofildlg.h"

#include "calibrationmarks.h"
#include "platform/dialogservice.h"
#include "platform/portrikaerror.h"
#include "platform/ui/listselection.h"
#include "sheet/printerprofiles.h"
#include "sheet/printersettings.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>
#include <optional>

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
    btnCalibrate = new QPushButton(QStringLiteral("Drucker kalibrieren"), this);
    btnCalibrate->setObjectName(QStringLiteral("btnCalibrate"));
    btnCalibrate->setToolTip(QStringLiteral(
        "Druckt eine Seite mit zwei 100-mm-Linealen. Aus den gemessenen Längen wird jeder "
        "Druck mit diesem Profil auf die wahre Größe korrigiert."));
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
    right->addWidget(btnCalibrate);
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
    connect(btnCalibrate, &QPushButton::clicked, this, &TPrintProfilDlg::btnCalibrateClick);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TPrintProfilDlg::FormCreate()
{
    lbProfiles->clear();
    lbProfiles->addItems(m_profiles.profileNames());
    markCalibratedProfiles(lbProfiles, m_profiles);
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
        m_profiles.save(*name);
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
        m_profiles.remove(item->text());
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

void TPrintProfilDlg::btnCalibrateClick()
{
    const QListWidgetItem *item = lbProfiles->currentItem();
    if (!item || !item->isSelected()) {
        m_dialogs.message(QStringLiteral("Bitte wählen Sie das Druckprofil aus, das kalibriert "
                                         "werden soll."));
        return;
    }
    const QString name = item->text();
    try {
        m_profiles.PrintCalibrationPage(name);
        const auto ask = [this](const QString &prompt) -> std::optional<double> {
            const std::optional<QString> text = m_dialogs.inputBox(
                QStringLiteral("Drucker kalibrieren"), prompt, QStringLiteral("100"));
            if (!text)
                return std::nullopt;
            bool ok = false;
            QString t = text->trimmed();
            t.replace(u',', u'.');
            const double v = t.toDouble(&ok);
            return ok ? v : std::numeric_limits<double>::quiet_NaN();
        };
        const std::optional<double> acrossMm =
            ask(QStringLiteral("Länge des waagerechten Lineals von 0 bis 10 in mm:"));
        if (!acrossMm)
            return;
        const std::optional<double> downMm =
            ask(QStringLiteral("Länge des senkrechten Lineals von 0 bis 10 in mm:"));
        if (!downMm)
            return;
        QString why;
        const std::optional<PrintCalibration> c =
            PrintCalibration::fromMeasured(*acrossMm, *downMm, QDate::currentDate(), &why);
        if (!c) {
            m_dialogs.warning(why);
            return;
        }
        m_profiles.setCalibration(name, *c);
        markCalibratedProfiles(lbProfiles, m_profiles);
        const QLocale german(QLocale::German);
        m_dialogs.message(
            QStringLiteral("Das Druckprofil \"%1\" ist kalibriert (quer %2, "
                           "hoch %3). Jeder Druck mit diesem Profil wird "
                           "entsprechend korrigiert.")
                .arg(name, german.toString(c->across, 'f', 3), german.toString(c->down, 'f', 3)));
    } catch (const PortrikaError &e) {
        m_dialogs.message(e.message());
    }
}
