// The main window's part of the passport-photo check: the dockable panel,
// fed with the photo, the overlay's rectangle and the template's zones.
#include "tmainfm.h"

#include "app/tdata.h"
#include "face/ui/compliancepanel.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "template/templatestore.h"
#include "template/templatezones.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// FALLBACK ZONES, to be replaced by the zones read for the chosen template:
// the adult 35 x 45 mm passport template ("Schablonen.txt"): crown band 3-5 mm,
// chin band 36-40 mm, eye band 13.5-22.5 mm from the top, centre line at
// 17.5 of 35 mm; fractions of the frame, used for every template for now.
TemplateZones fallbackZones()
{
    TemplateZones z;
    z.crownTop = 3.0 / 45.0;
    z.crownBottom = 5.0 / 45.0;
    z.chinTop = 36.0 / 45.0;
    z.chinBottom = 40.0 / 45.0;
    z.eyeTop = 13.5 / 45.0;
    z.eyeBottom = 22.5 / 45.0;
    z.centreX = 17.5 / 35.0;
    z.fromTemplate = false;
    return z;
}

} // namespace

void TmainFm::createCompliancePanel()
{
    m_compliance = new CompliancePanel(this);
    addDockWidget(Qt::RightDockWidgetArea, m_compliance);
    resizeDocks({m_compliance}, {330}, Qt::Horizontal);
    QMenu *ansicht = menuBar()->addMenu(QStringLiteral("Ansicht"));
    QAction *toggle = m_compliance->toggleViewAction();
    toggle->setObjectName(QStringLiteral("acShowCompliance"));
    toggle->setStatusTip(QStringLiteral("Passbild-Prüfung ein- oder ausblenden"));
    ansicht->addAction(toggle);

    m_compliance->setZones(fallbackZones());
    LayerStack &layers = m_view->layers();
    // The reduced copy is made once per photo change (opening, a
    // correction, a turn), never per drag. A live preview (the curve window)
    // changes the photo many times a second: the copy waits until the
    // changes pause, and while the panel is hidden until it is shown.
    m_compliancePhotoTimer = new QTimer(this);
    m_compliancePhotoTimer->setSingleShot(true);
    m_compliancePhotoTimer->setInterval(150);
    connect(m_compliancePhotoTimer, &QTimer::timeout, this, &TmainFm::feedCompliancePhoto);
    connect(&layers, &LayerStack::photoChanged, this, [this] {
        m_compliancePhotoDirty = true;
        m_compliancePhotoTimer->start();
    });
    connect(m_compliance, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && m_compliancePhotoDirty)
            m_compliancePhotoTimer->start();
    });
    // Every move and resize of the overlay repaints through changed(); the
    // panel ignores an unchanged rectangle and gathers a burst into one
    // evaluation.
    connect(&layers, &LayerStack::changed, this, &TmainFm::feedCompliancePanel);
}

void TmainFm::feedCompliancePhoto()
{
    if (!m_compliancePhotoDirty || m_compliance->isHidden())
        return;
    m_compliancePhotoDirty = false;
    m_compliance->setPhoto(m_view->layers().photo());
}

void TmainFm::feedCompliancePanel()
{
    const LayerStack &layers = m_view->layers();
    // Layer 1 is the template's overlay while one exists (not on a sheet).
    if (layers.LayersCount() < 2 || layers.isEmpty()) {
        m_compliance->clearOverlay();
        return;
    }
    m_compliance->setFrameHeightMm(m_data->templates().frameSize().height() / 10.0);
    m_compliance->setOverlay(layers.layer(1).geometry);
}
