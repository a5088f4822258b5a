#include "tfmabout.h"

#include "platform/dialogservice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TfmAbout::TfmAbout(const MakerAddresses &addresses, DialogService &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_addresses(addresses), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("Über Portrika"));
    setFixedSize(561, 337);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    lblProduct = new QLabel(QStringLiteral("Biometrische Portrika Professionell"), this);
    lblProduct->setObjectName(QStringLiteral("lblProduct"));
    QFont productFont = lblProduct->font();
    productFont.setBold(true);
    productFont.setPointSizeF(productFont.pointSizeF() * 1.6);
    lblProduct->setFont(productFont);
    layout->addWidget(lblProduct);

    // Only the host is shown; the click opens the whole address.
    const QString host = QUrl(m_addresses.home).host();
    cxLabel1 = new QLabel(host.isEmpty() ? m_addresses.home : host, this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    QFont linkFont = cxLabel1->font();
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    cxLabel1->setFont(linkFont);
    cxLabel1->setCursor(Qt::PointingHandCursor);
    cxLabel1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cxLabel1->installEventFilter(this);
    layout->addWidget(cxLabel1);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setPlainText(QStringLiteral(
        "Portrika Professionell " PORTRIKA_VERSION "\n"
        "Passbilder nach biometrischen Vorgaben: Foto öffnen, Schablone anpassen, "
        "Bogen drucken oder speichern.\n\n"
        "Vendral Software\n"
        "Fragen, Anregungen und Bestellungen nehmen wir gern über unsere Internetseite "
        "entgegen."));
    layout->addWidget(Memo, 1);

    auto *buttons = new QHBoxLayout;
    btnUpdate = new QPushButton(QStringLiteral("Nach Updates suchen"), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnOrderOnline = new QPushButton(QStringLiteral("Programm bestellen"), this);
    btnOrderOnline->setObjectName(QStringLiteral("btnOrderOnline"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    for (QPushButton *b : {btnUpdate, btnOrderOnline, btnOK})
        b->setAutoDefault(b == btnOK);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnOrderOnline);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);

    connect(btnUpdate, &QPushButton::clicked, this, &TfmAbout::btnUpdateClick);
    connect(btnOrderOnline, &QPushButton::clicked, this, &TfmAbout::btnOrderOnlineClick);
    // Esc closes through reject(), as the OK button's cancel role.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

bool TfmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cxLabel1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        cxLabel1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmAbout::cxLabel1Click() { m_dialogs.openUrl(m_addresses.home); }
void TfmAbout::btnUpdateClick() { m_dialogs.openUrl(m_addresses.download); }
void TfmAbout::btnOrderOnlineClick() { m_dialogs.openUrl(m_addresses.order); }
