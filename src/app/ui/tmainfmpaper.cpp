// Photo paper ("Druckbogen") in the main window: the switch, the paper box
// and the second template in the tool bar, the paper made from the cut
// photos, its print.
#include "tmainfm.h"

#include "app/tdata.h"
#include "document/photodocument.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/ui/photoview.h"
#include "platform/ui/waitcursor.h"
#include "settings/papermodel.h"
#include "settings/settingsmodel.h"
#include "sheet/paperpage.h"
#include "sheet/papersettings.h"
#include "sheet/printerprofiles.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "template/templategroups.h"
#include "template/templatestore.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Entry 0 of the second template's box.
const QString kNoSecond = QStringLiteral("keine");

} // namespace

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

    // The second template: a menu of the template catalogue, filed by
    // country as in the template picker.
    m_paperSecondButton = new QToolButton(m_toolbar);
    m_paperSecondButton->setObjectName(QStringLiteral("btnPaperSecond"));
    m_paperSecondButton->setPopupMode(QToolButton::InstantPopup);
    m_paperSecondButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *menu = new QMenu(m_paperSecondButton);
    menu->setToolTipsVisible(true);
    m_paperSecondButton->setMenu(menu);
    m_paperSecondGroup = new QActionGroup(m_paperSecondButton);
    m_paperSecondGroup->setExclusive(true);
    fillPaperSecondMenu();

    // Beside the image count, which it takes the place of in paper mode:
    // the tool bar's first widget is the count's box.
    const QList<QAction *> toolbarActions = m_toolbar->actions();
    m_countBoxAction = toolbarActions.value(0);
    QAction *before = toolbarActions.size() > 1 ? toolbarActions.at(1) : nullptr;
    m_toolbar->insertAction(before, acPaperMode);
    m_toolbar->insertWidget(before, box);
    m_paperSecondAction = m_toolbar->insertWidget(before, m_paperSecondButton);

    for (QMenu *bar : menuBar()->findChildren<QMenu *>())
        if (bar->title() == QStringLiteral("Bearbeiten")) {
            bar->addSeparator();
            bar->addAction(acPaperMode);
        }

    // The controls edit the model; what they show follows it, wherever a
    // change comes from (the settings window too).
    connect(acPaperMode, &QAction::toggled, this,
            [&model](bool on) { model.update([on](PaperValues &v) { v.enabled = on; }); });
    connect(m_paperCombo, &QComboBox::activated, this, [&model](int index) {
        if (index >= 0 && index < model.papers().size())
            model.update([&](PaperValues &v) { v.paper = model.papers().at(index).key; });
    });
    connect(m_paperSecondGroup, &QActionGroup::triggered, this, [&model](QAction *a) {
        const QString name = a->data().toString();
        model.update([&name](PaperValues &v) { v.secondTemplate = name; });
    });
    connect(&m_data->settings(), &SettingsModel::choicesChanged, this,
            [this](StoredSettings::Choices list) {
                if (list == StoredSettings::Choices::Templates)
                    fillPaperSecondMenu();
            });
    connect(&model, &PaperModel::changed, this, &TmainFm::paperSettingsChanged);
    showPaperSettings();
}

void TmainFm::fillPaperSecondMenu()
{
    QMenu *menu = m_paperSecondButton->menu();
    for (QAction *a : m_paperSecondGroup->actions())
        m_paperSecondGroup->removeAction(a);
    menu->clear(); // deletes the actions and submenus it owns
    const auto add = [this](QMenu *into, const QString &text, const QString &name,
                            const QString &tip) {
        QAction *a = into->addAction(text);
        a->setCheckable(true);
        a->setData(name);
        if (!tip.isEmpty())
            a->setToolTip(tip);
        m_paperSecondGroup->addAction(a);
    };
    add(menu, kNoSecond, QString(), QString());
    menu->addSeparator();
    const QList<TemplateEntry> entries =
        templateEntries(m_data->templates().listLines(), m_data->MaskDir);
    QMenu *into = menu;
    for (const PickerRow &row : pickerRows(entries)) {
        if (row.isHeading()) {
            into = menu->addMenu(row.text);
            into->setToolTipsVisible(true);
            continue;
        }
        const TemplateEntry &e = entries.at(row.index);
        add(into, e.name, e.name, e.toolTip);
    }
    if (m_paperSecondAction) // once the controls are all there
        showPaperSettings();
}

void TmainFm::showPaperSettings()
{
    const PaperModel &model = m_data->paper();
    const PaperValues &v = model.values();
    const QSignalBlocker blockAction(acPaperMode);
    const QSignalBlocker blockBox(m_paperCombo);
    acPaperMode->setChecked(v.enabled);
    m_paperCombo->setCurrentIndex(model.paperIndex());
    m_paperCombo->setEnabled(v.enabled);
    // A template the list no longer has: nothing checked, the setting stays.
    QAction *chosen = nullptr;
    for (QAction *a : m_paperSecondGroup->actions())
        if (a->data().toString().compare(v.secondTemplate, Qt::CaseInsensitive) == 0)
            chosen = a;
    if (chosen)
        chosen->setChecked(true);
    else if (QAction *checked = m_paperSecondGroup->checkedAction())
        checked->setChecked(false);
    const QString shown = v.secondTemplate.isEmpty() ? kNoSecond : v.secondTemplate;
    m_paperSecondButton->setText(
        QStringLiteral("2. Schablone: ") +
        m_paperSecondButton->fontMetrics().elidedText(shown, Qt::ElideRight, 100));
    m_paperSecondButton->setToolTip(QStringLiteral("Zweite Schablone: %1\nSie füllt den Platz, "
                                                   "den die erste auf dem Papier frei lässt; ihr "
                                                   "Passbild wird beim Erstellen auf das Gesicht "
                                                   "gesetzt.")
                                        .arg(shown));
    // In paper mode the second template takes the image count's place.
    m_combo->setEnabled(!v.enabled);
    if (m_countBoxAction)
        m_countBoxAction->setVisible(!v.enabled);
    m_paperSecondAction->setVisible(v.enabled);
}

void TmainFm::paperSettingsChanged()
{
    showPaperSettings();
    if (QString why; !PaperStore::store(m_data->paper(), m_data->pkxIniPath(), &why))
        dialogs().warning(QStringLiteral("Die Einstellungen des Druckbogens konnten nicht "
                                         "gespeichert werden: %1")
                              .arg(why));
    // What is shown is what is printed and saved: the paper in the view
    // follows the settings.
    if (m_paperPhotos && m_document->isSheet())
        layOutPaper(false);
}

PaperSettings TmainFm::paperSettings() const { return m_data->paper().values(); }

bool TmainFm::viewHoldsPaper() const { return m_document->isSheet() && m_paperPage.isValid(); }

TemplateCut TmainFm::cutPaperSecond()
{
    const QString name = paperSettings().secondTemplate;
    if (name.isEmpty() || !m_document->isEditable() || m_view->layers().LayersCount() < 2)
        return TemplateCut();
    const auto only = [this, &name](const QString &why) {
        dialogs().message(QStringLiteral("Die zweite Schablone \"%1\" kommt nicht auf den "
                                         "Druckbogen: %2\nEr enthält nur die erste Schablone.")
                              .arg(name, why));
    };
    const int index = m_data->templates().indexOf(name);
    if (index < 0) {
        only(QStringLiteral("Sie steht nicht in der Schablonenliste."));
        return TemplateCut();
    }
    detectFace(); // with the wait cursor, and a detector that cannot load says so
    TemplateCut cut;
    try {
        const WaitCursor wait;
        // On this photo's own face: a rectangle stored from another photo
        // of the same size would miss it.
        cut = m_document->cutTemplate({index, /*stored=*/false, /*onFace=*/true});
    } catch (const PortrikaError &e) {
        // A damaged second template costs only its photos.
        only(e.message());
        return TemplateCut();
    }
    if (!cut.isCut())
        only(cut.reason);
    else if (!cut.problem.isEmpty())
        statusBar()->showMessage(QStringLiteral("Zweite Schablone: ") + cut.problem, 15000);
    return cut;
}

void TmainFm::turnCutIntoPaper(const TemplateCut &second)
{
    const LayerStack &layers = m_view->layers();
    m_paperParams = layers.params();
    PaperPhotos photos;
    photos.cut = layers.photo();
    photos.frame = QSize(m_data->CurrentMaskWidth(), m_data->CurrentMaskHeight());
    photos.dpi = m_paperParams.DpiX;
    m_paperSecondName.clear();
    if (second.isCut()) {
        photos.secondCut = second.image;
        photos.secondFrame = second.frame;
        m_paperSecondName = paperSettings().secondTemplate;
    }
    m_paperPhotos = photos;
    m_paperPrinterMargins.reset();
    layOutPaper(true);
}

bool TmainFm::paperSecondShown() const
{
    // The second template's photos only while it is still the one chosen;
    // another one has no cut photo before the next "Passbilder erstellen".
    return !m_paperSecondName.isEmpty() &&
           paperSettings().secondTemplate.compare(m_paperSecondName, Qt::CaseInsensitive) == 0;
}

PaperPage TmainFm::composePaper(const std::optional<QMargins> &printerMargins) const
{
    if (!m_paperPhotos)
        return PaperPage();
    PaperPhotos photos = *m_paperPhotos;
    if (!paperSecondShown()) {
        photos.secondCut = QImage();
        photos.secondFrame = QSize();
    }
    return paperSettings().page(photos, printerMargins);
}

void TmainFm::layOutPaper(bool atCut)
{
    if (!m_paperPhotos)
        return;
    const PaperSettings settings = paperSettings();
    const bool secondCut = paperSecondShown();
    const PaperPage page = composePaper(m_paperPrinterMargins);
    QImage image = PaperOutput::renderImage(page);
    const auto tell = [this, atCut](const QString &text, bool warning) {
        if (!atCut)
            statusBar()->showMessage(text, 15000);
        else if (warning)
            dialogs().warning(text);
        else
            dialogs().message(text);
    };
    LayerStack &layers = m_view->layers();
    if (image.isNull()) {
        m_paperPage = PaperPage();
        layers.setPhoto(m_paperPhotos->cut, m_paperParams);
        tell(page.layout.isEmpty()
                 ? QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein Passbild "
                                  "dieser Schablone. Es bleibt beim einzelnen Passbild.")
                 : QStringLiteral("Der Arbeitsspeicher reicht für dieses Papier nicht aus. Es "
                                  "bleibt beim einzelnen Passbild."),
             true);
    } else {
        m_paperPage = page;
        layers.setPhoto(std::move(image), m_paperParams);
        const PaperLayout::Layout &l = page.layout;
        QStringList shortOf;
        if (l.placed[0] < l.requested[0])
            shortOf << QStringLiteral("Auf das Papier passen nur %1 Passbilder.").arg(l.placed[0]);
        if (secondCut && l.placed[1] == 0)
            shortOf << QStringLiteral("Für die zweite Schablone bleibt auf dem Papier kein Platz. "
                                      "Wählen Sie für die erste eine kleinere Anzahl "
                                      "(Einstellungen, Druckbogen).");
        else if (secondCut && l.placed[1] < l.requested[1])
            shortOf << QStringLiteral("Von der zweiten Schablone passen nur %1 Passbilder auf das "
                                      "Papier.")
                           .arg(l.placed[1]);
        if (!shortOf.isEmpty())
            tell(shortOf.join(u'\n'), false);
        else if (!atCut && !settings.secondTemplate.isEmpty() && !secondCut)
            tell(QStringLiteral("Die zweite Schablone \"%1\" kommt beim nächsten Erstellen der "
                                "Passbilder auf das Papier.")
                     .arg(settings.secondTemplate),
                 false);
    }
    if (!atCut)
        m_view->Fit();
}

void TmainFm::forgetPaper()
{
    m_paperPhotos.reset();
    m_paperSecondName.clear();
    m_paperPrinterMargins.reset();
    m_paperPage = PaperPage();
}

void TmainFm::printPaper()
{
    const PrintChoice answer = BeforPrintDlgFm->ShowEx();
    m_data->printerProfiles().printPaper(
        answer, BeforPrintDlgFm->selectedProfile(),
        [this](const std::optional<QMargins> &printerMargins) {
            // The page shown is the page printed. Only where the printer
            // cannot print on a photo is the paper laid out again, within
            // the printer's margins, and the view shows that page too.
            if (!printerMargins || PaperLayout::photosInside(m_paperPage.layout, *printerMargins))
                return m_paperPage;
            if (!composePaper(printerMargins).isValid())
                return PaperPage(); // nothing fits within them: nothing is printed
            m_paperPrinterMargins = printerMargins;
            layOutPaper(false);
            statusBar()->showMessage(QStringLiteral("Der Drucker kann am Rand nicht drucken: "
                                                    "Die Passbilder wurden innerhalb seiner "
                                                    "Ränder neu angeordnet."),
                                     15000);
            return m_paperPage;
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
