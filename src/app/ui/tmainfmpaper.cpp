// Photo paper ("Druckbogen") in the main window: the switch and the paper
// box in the tool bar, the paper made from the cut photo, its print.
#include "tmainfm.h"

#include "app/tdata.h"
#include "document/photodocument.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "settings/papermodel.h"
#include "sheet/paperpage.h"
#include "sheet/papersettings.h"
#include "sheet/printerprofiles.h"
#include "sheet/ui/tbeforprintdlgfm.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

void TmainFm::createPaperControls()
{
    acPaperMode = new QAction(QStringLiteral("Druckbogen"), this);
    acPaperMode->setObjectName(QStringLiteral("acPaperMode"));
    acPaperMode->setCheckable(true);
    acPaperMode->setToolTip(QStringLiteral("Passbilder auf Fotopapier anordnen (mit "
                                           "Schnittmarken) statt der gewählten Anzahl"));

    auto *box = new QWidget(m_toolbar);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 0, 4, 0);
    m_paperCombo = new QComboBox(box);
    m_paperCombo->setObjectName(QStringLiteral("cbPaper"));
    PaperModel &model = m_data->paper();
    for (const PaperChoice &c : model.papers())
        m_paperCombo->addItem(c.label);
    m_paperCombo->setToolTip(QStringLiteral("Papier des Druckbogens"));
    layout->addWidget(m_paperCombo);
    // Beside the image count: the tool bar's first widget is its box.
    const QList<QAction *> toolbarActions = m_toolbar->actions();
    QAction *before = toolbarActions.size() > 1 ? toolbarActions.at(1) : nullptr;
    m_toolbar->insertAction(before, acPaperMode);
    m_toolbar->insertWidget(before, box);

    for (QMenu *menu : menuBar()->findChildren<QMenu *>())
        if (menu->title() == QStringLiteral("Bearbeiten")) {
            menu->addSeparator();
            menu->addAction(acPaperMode);
        }

    // The controls edit the model; what they show follows it, wherever a
    // change comes from (the settings window too).
    connect(acPaperMode, &QAction::toggled, this,
            [&model](bool on) { model.update([on](PaperValues &v) { v.enabled = on; }); });
    connect(m_paperCombo, &QComboBox::activated, this, [&model](int index) {
        if (index >= 0 && index < model.papers().size())
            model.update([&](PaperValues &v) { v.paper = model.papers().at(index).key; });
    });
    connect(&model, &PaperModel::changed, this, &TmainFm::paperSettingsChanged);
    showPaperSettings();
}

void TmainFm::showPaperSettings()
{
    const PaperModel &model = m_data->paper();
    const QSignalBlocker blockAction(acPaperMode);
    const QSignalBlocker blockBox(m_paperCombo);
    acPaperMode->setChecked(model.values().enabled);
    m_paperCombo->setCurrentIndex(model.paperIndex());
    m_paperCombo->setEnabled(model.values().enabled);
    m_combo->setEnabled(!model.values().enabled);
}

void TmainFm::paperSettingsChanged()
{
    showPaperSettings();
    if (QString why; !PaperStore::store(m_data->paper(), m_data->pkxIniPath(), &why))
        dialogs().warning(QStringLiteral("Die Einstellungen des Druckbogens konnten nicht "
                                         "gespeichert werden: %1")
                              .arg(why));
}

PaperSettings TmainFm::paperSettings() const { return m_data->paper().values(); }

bool TmainFm::viewHoldsPaper() const { return m_viewIsPaper && m_document->isSheet(); }

bool TmainFm::turnCutIntoPaper()
{
    LayerStack &layers = m_view->layers();
    const QImage cut = layers.photo();
    const ImageParams params = layers.params();
    const QSize templateSize(m_data->CurrentMaskWidth(), m_data->CurrentMaskHeight());
    const PaperPage page = paperSettings().page(cut, params.DpiX, templateSize, std::nullopt);
    const QImage paper = PaperOutput::renderImage(page);
    if (paper.isNull()) {
        dialogs().warning(QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein "
                                         "Passbild dieser Schablone. Es bleibt beim einzelnen "
                                         "Passbild."));
        return false;
    }
    if (page.layout.shortOf())
        dialogs().message(
            QStringLiteral("Auf das Papier passen nur %1 Passbilder.").arg(page.layout.placed[0]));
    m_paperCut = cut;
    m_paperDpi = params.DpiX;
    m_paperTemplate = templateSize;
    m_paperPage = page;
    layers.setPhoto(paper, params);
    m_viewIsPaper = true;
    return true;
}

void TmainFm::printPaper()
{
    const PrintChoice answer = BeforPrintDlgFm->ShowEx();
    m_data->printerProfiles().printPaper(
        answer, BeforPrintDlgFm->selectedProfile(),
        [this](const std::optional<QMargins> &printerMargins) {
            return paperSettings().page(m_paperCut, m_paperDpi, m_paperTemplate, printerMargins);
        });
}

std::function<bool(const QString &, QString *)> TmainFm::paperPdfWriter() const
{
    // The page the view shows, photo for photo; only the page size is
    // exact where the image is rounded to pixels.
    return [page = m_paperPage](const QString &fileName, QString *why) {
        return PaperOutput::writePdf(fileName, page, why);
    };
}
