// The main window's part of the passport-photo check: the dockable panel,
// fed with the photo, the overlay's rectangle and the template's zones.
#include "tmainfm.h"

#include "app/tdata.h"
#include "document/photodocument.h"
#include "face/faceservice.h"
#include "face/ui/compliancepanel.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "template/templaterules.h"
#include "template/templatestore.h"
#include "template/templatezones.h"
#include "template/zonesfile.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

void TmainFm::createCompliancePanel()
{
    m_compliance = new CompliancePanel(this);
    addDockWidget(Qt::RightDockWidgetArea, m_compliance);
    // Fifteen rows scroll: the width leaves the hints room beside the scroll bar.
    resizeDocks({m_compliance}, {380}, Qt::Horizontal);
    QMenu *ansicht = menuBar()->addMenu(QStringLiteral("Ansicht"));
    QAction *toggle = m_compliance->toggleViewAction();
    toggle->setObjectName(QStringLiteral("acShowCompliance"));
    toggle->setStatusTip(QStringLiteral("Passbild-Prüfung ein- oder ausblenden"));
    ansicht->addAction(toggle);

    // Until a template is placed: the zones of a 35 x 45 mm photo; then the
    // zones of the placed template (placeChosenTemplate), and the face
    // whenever it has been looked for.
    m_compliance->setZones(fallbackTemplateZones());
    connect(this, &TmainFm::faceFound, m_compliance, &CompliancePanel::setFace);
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
    // The face rows need the face: looked for once per photo (a turn or a
    // correction gives new pixels and a new look), not per drag.
    if (m_document->isLoaded())
        detectFace();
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

bool TmainFm::feedComplianceTemplate(const QString &templateFile, QString *problem)
{
    const std::optional<TemplateZones> zones = FaceService::zonesFor(templateFile, problem);
    m_compliance->setZones(zones);
    // The office's head height and background; a damaged rules section
    // only costs these two refinements (the zones' reader names the file).
    QString rulesProblem;
    const std::optional<TemplateRules> rules = readTemplateRules(templateFile, &rulesProblem);
    m_compliance->setRules(rules ? rules->headMin : 0, rules ? rules->headMax : 0,
                           rules ? rules->background : QStringList());
    return zones.has_value();
}

void TmainFm::showPlacementProblem(const QString &problem)
{
    m_compliance->setPlacementProblem(problem);
}
