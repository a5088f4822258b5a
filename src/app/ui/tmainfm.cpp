#include "tmainfm.h"

#include "app/tdata.h"
#include "corrections/correctionservice.h"
#include "corrections/rotation.h"
#include "corrections/ui/coloradjustdialog.h"
#include "corrections/ui/tfmrgbkurve.h"
#include "corrections/ui/tfmrotatedlg.h"
#include "document/photodocument.h"
#include "face/faceservice.h"
#include "face/ui/compliancepanel.h"
#include "output/savecommands.h"
#include "output/saveservice.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/imagecount.h"
#include "platform/imagereader.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "platform/ui/photoview.h"
#include "platform/ui/promptgate.h"
#include "platform/ui/waitcursor.h"
#include "platform/windowplacement.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstore.h"
#include "settings/ui/teinstellungenfm.h"
#include "settings/ui/tprofiledlgfm.h"
#include "sheet/cropcommand.h"
#include "sheet/printerprofiles.h"
#include "sheet/ui/qtprintdevice.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "sheet/ui/tprintprofildlg.h"
#include "template/templategroups.h"
#include "template/templatelayer.h"
#include "template/templatestore.h"
#include "template/ui/tschablonefm.h"
#include "update/ui/tfmabout.h"
#include "update/updateconfig.h"
#include "update/updateservice.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

const QString TmainFm::kOpenFilter = QStringLiteral(
    "Alle (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff)|*.gif;*.png;*.jpg;"
    "*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff|GIF-Bild (*.gif)|*.gif|Portable Network "
    "Graphics (*.png)|*.png|JPEG-Grafikdatei (*.jpg)|*.jpg|JPEG-Grafikdatei (*.jpeg)|*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp|Symbole (*.ico)|*.ico|Erweiterte Metadateien (*.emf)|*.emf|"
    "Metadateien (*.wmf)|*.wmf|TIFF-Grafiken (*.tif)|*.tif|TIFF-Grafiken (*.tiff)|*.tiff");

namespace {

const QString kStandardProfile = QStringLiteral("Standard Profile");

QString screenTip(const QString &header, const QString &text, bool footer)
{
    QString html = QStringLiteral("<b>") + header.toHtmlEscaped() + QStringLiteral("</b><br>") +
                   text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    if (footer)
        html += QStringLiteral("<hr>Portrika 2.0");
    return html;
}

bool isScrollKey(int key) { return key == Qt::Key_Control || key == Qt::Key_Space; }

} // namespace

TmainFm::TmainFm(DialogService &dialogs, QWidget *parent) : TmainFm(dialogs, nullptr, parent) {}

TmainFm::TmainFm(DialogService &dialogs, PrintDevice &printer, QWidget *parent)
    : TmainFm(dialogs, &printer, parent)
{
}

TmainFm::TmainFm(DialogService &dialogs, PrintDevice *printer, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_dialogs(dialogs), m_printDevice(printer)
{
    Q_INIT_RESOURCE(resources);
    setObjectName(QStringLiteral("mainFm"));
    setWindowTitle(QStringLiteral("Portrika " PORTRIKA_VERSION " Prof"));
    setAcceptDrops(true);

    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    auto *layout = new QVBoxLayout(m_panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new PhotoView(m_panel1);
    m_view->setObjectName(QStringLiteral("ImageEnView"));
    m_view->setVisible(false); // hidden until the first photo
    layout->addWidget(m_view);
    setCentralWidget(m_panel1);

    createActions();
    createChooseTemplateAction();
    createAutoPlaceAction();
    createMenusAndToolbar();

    auto *bar = statusBar();
    bar->setObjectName(QStringLiteral("dxStatusBar"));
    bar->setFixedHeight(20 + bar->contentsMargins().top() + bar->contentsMargins().bottom());
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("dxStatusBarPanel%1").arg(i));
        bar->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    m_panels[0]->setText(QStringLiteral("Portrika " PORTRIKA_VERSION " Prof"));
    m_panels[2]->setText(QStringLiteral("<a href=\"web\">%1</a>")
                             .arg(QUrl(webSiteAddress()).host().toHtmlEscaped()));
    m_panels[2]->setCursor(Qt::PointingHandCursor);
    connect(m_panels[2], &QLabel::linkActivated, this, [this] { dxStatusBarPanels2Click(); });

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, &TmainFm::Timer1Timer);

    connect(m_view, &PhotoView::keyDown, this, &TmainFm::ImageEnViewKeyDown);
    connect(m_view, &PhotoView::imageMouseDown, this, &TmainFm::ImageEnViewMouseDown);
    connect(m_view, &PhotoView::keyUp, this, &TmainFm::ImageEnViewKeyUp);
    connect(m_view, &PhotoView::layerNotify, this,
            [this](int layer, LayerEvent e) { ImageEnViewLayerNotify(layer, int(e)); });
    connect(&m_view->layers(), &LayerStack::changed, this, &TmainFm::updateActions);

    resize(772, 675);
    FormCreate();
    createDigitalSaveAction();
    createCompliancePanel();

    // The update rules run whenever what they read changes: the settings
    // here, the document's stage (FormCreate), the view's layers above, the
    // count box below, and the undo history after every command (runCommand).
    connect(&m_data->settings(), &SettingsModel::changed, this, &TmainFm::updateActions);
    updateActions();
}

TmainFm::~TmainFm()
{
    // The base class still closes the window and moves the focus away; no
    // child may call back into this half-destroyed window then.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    FormDestroy();
}

void TmainFm::createActions()
{
    auto make = [this](const char *name, const QString &caption, const QString &hint,
                       const QString &icon, const QKeySequence &shortcut, int tag) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        a->setProperty("hint", hint);
        a->setProperty("tag", tag);
        if (!icon.isEmpty())
            a->setIcon(QIcon(QStringLiteral(":/icons/") + icon + QStringLiteral(".png")));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        return a;
    };
    using QKS = QKeySequence;
    acOpen = make("acOpen", "Öffnen", "Bild öffnen", "open", QKS(Qt::CTRL | Qt::Key_N), 0);
    acOpenWithProfile = make("acOpenWithProfile", "Mit Einstellungen öffnen",
                             "Wendet Einstellungen automatisch an", "open-profile", {}, 0);
    acClose = make("acClose", "Beenden", "Beenden", "close", QKS(Qt::CTRL | Qt::Key_Q), 0);
    acCrop = make("acCrop", "Passbilder erstellen", "Passbilder erstellen", "crop",
                  QKS(Qt::CTRL | Qt::Key_P), 5);
    acPrintImage = make("acPrintImage", "Drucken", "Drucken", "print", {}, 5);
    acPrinSetup =
        make("acPrinSetup", "Drucker Einstellung", "Drucker Einstellung", "printer-setup", {}, 0);
    acZoomFull = make("acZoomFull", "Volle Bildgröße", "Volle Bildgröße", "zoom-full", {}, 0);
    acZoomFit = make("acZoomFit", "Bildgröße anpassen", "Bildgröße anpassen", "zoom-fit", {}, 0);
    acRotateLeft =
        make("acRotateLeft", "Nach Links drehen", "Nach Links drehen", "rotate-left", {}, 0);
    acRotateRight =
        make("acRotateRight", "Nach Rechts drehen", "Nach Rechts drehen", "rotate-right", {}, 0);
    acAbout = make("acAbout", "Über", "Info", "about", {}, 0);
    acSave = make("acSave", "Speichern", "Speichern", "save", QKS(Qt::CTRL | Qt::Key_S), 0);
    acUndo = make("acUndo", "Rückgängig", "Rückgängig", "undo", QKS(Qt::CTRL | Qt::Key_Z), 0);
    acRotateDlg =
        make("acRotateDlg", "Bild drehen", "Bild stufenweise drehen", "rotate-dlg", {}, 3);
    acSetWhitePoint =
        make("acSetWhitePoint", "Weißpunkt", "Weißpunkt setzen", "white-point", {}, 4);
    acGradation = make("acGradation", "Gradation", "Gradationskurve", "gradation",
                       QKS(Qt::CTRL | Qt::Key_G), 1);
    acShowLayer = make("acShowLayer", "Schablone an/aus", "Schablone an/aus", "show-layer",
                       QKS(Qt::CTRL | Qt::Key_L), 7);
    acPrinterProfilDlg =
        make("acPrinterProfilDlg", "Druck Profile", "Druck Profile", "printer-profiles", {}, 0);
    acSchwarzweiss =
        make("acSchwarzweiss", "Schwarz Weiß", "Schwarz Weiß Bild", "black-white", {}, 2);
    acShowConfig = make("acShowConfig", "Einstellungen", "Einstellungen", "settings", {}, 0);
    acSearchArchiv = make("acSearchArchiv", "Bild Archiv", "Bild Archiv öffnen", "archive",
                          QKS(Qt::CTRL | Qt::Key_F), 0);
    acColorConfig = make("acColorConfig", "Farben anpassen", QString(), "color-config", {}, 6);
    acSaveImageFast = make("acSaveImageFast", "Speichern", QString(), "save-fast", {}, 0);

    // Action group 1: white-point mode and hidden overlay exclude each other.
    acSetWhitePoint->setCheckable(true);
    acShowLayer->setCheckable(true);
    m_group1 = new QActionGroup(this);
    m_group1->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_group1->addAction(acSetWhitePoint);
    m_group1->addAction(acShowLayer);

    // Every command runs through runCommand, so an error ends only that command.
    auto bind = [this](QAction *a, void (TmainFm::*handler)()) {
        connect(a, &QAction::triggered, this,
                [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    };
    bind(acOpen, &TmainFm::acOpenExecute);
    bind(acOpenWithProfile, &TmainFm::acOpenWithProfileExecute);
    bind(acClose, &TmainFm::acCloseExecute);
    bind(acZoomFit, &TmainFm::acZoomFitExecute);
    bind(acZoomFull, &TmainFm::acZoomFullExecute);
    bind(acUndo, &TmainFm::acUndoExecute);
    bind(acShowLayer, &TmainFm::acShowLayerExecute);
    bind(acShowConfig, &TmainFm::acShowConfigExecute);
    bind(acCrop, &TmainFm::acCropExecute);
    bind(acSave, &TmainFm::acSaveExecute);
    bind(acSaveImageFast, &TmainFm::acSaveImageFastExecute);
    bind(acPrintImage, &TmainFm::acPrintImageExecute);
    bind(acPrinSetup, &TmainFm::acPrinSetupExecute);
    bind(acPrinterProfilDlg, &TmainFm::acPrinterProfilDlgExecute);

    bind(acRotateLeft, &TmainFm::acRotateLeftExecute);
    bind(acRotateRight, &TmainFm::acRotateRightExecute);
    bind(acRotateDlg, &TmainFm::acRotateDlgExecute);
    bind(acSetWhitePoint, &TmainFm::acSetWhitePointExecute);
    bind(acSchwarzweiss, &TmainFm::acSchwarzweissExecute);
    bind(acColorConfig, &TmainFm::acColorConfigExecute);
    bind(acGradation, &TmainFm::acGradationExecute);
    connectCorrectionActions();

    connect(acAbout, &QAction::triggered, this, [this] { fmAbout->exec(); });
    bind(acSearchArchiv, &TmainFm::acSearchArchivExecute);
}

void TmainFm::createMenusAndToolbar()
{
    QMenu *datei = menuBar()->addMenu(QStringLiteral("Datei"));
    datei->addAction(acOpenWithProfile);
    datei->addAction(acOpen);
    datei->addAction(acSave);
    datei->addAction(acSearchArchiv);
    datei->addSeparator();
    datei->addAction(acClose);
    QMenu *bearbeiten = menuBar()->addMenu(QStringLiteral("Bearbeiten"));
    bearbeiten->addAction(acPrinSetup);
    bearbeiten->addAction(acPrinterProfilDlg);
    bearbeiten->addAction(acShowConfig);
    bearbeiten->addSeparator();
    bearbeiten->addAction(acChooseTemplate);
    bearbeiten->addAction(acAutoPlaceTemplate);

    m_toolbar = addToolBar(QStringLiteral("Bearbeiten"));
    m_toolbar->setObjectName(QStringLiteral("Bearbeiten"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setStyleSheet(
        QStringLiteral("QToolBar { spacing: 0px; } QToolButton { padding: 1px; }"));

    auto *comboBox = new QWidget(m_toolbar);
    auto *comboLayout = new QHBoxLayout(comboBox);
    comboLayout->setContentsMargins(4, 0, 4, 0);
    auto *caption = new QLabel(QStringLiteral("Anzahl"), comboBox);
    m_combo = new QComboBox(comboBox);
    m_combo->setObjectName(QStringLiteral("dxBarComboFormat"));
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->addItems(imageCountLabels());
    m_combo->setCurrentIndex(0);
    m_combo->setFixedWidth(58);
    m_combo->setToolTip(
        screenTip(QStringLiteral("Bildanzahl"),
                  QStringLiteral("Wählen Sie hier die Anzahl der gewünschten Passbilder"), true));
    connect(m_combo, &QComboBox::currentIndexChanged, this, &TmainFm::updateActions);
    connect(m_combo, &QComboBox::editTextChanged, this, &TmainFm::updateActions);
    connect(m_combo, &QComboBox::activated, this, &TmainFm::imageCountChosen);
    connect(m_combo->lineEdit(), &QLineEdit::editingFinished, this, &TmainFm::settleImageCount);
    comboLayout->addWidget(caption);
    comboLayout->addWidget(m_combo);
    m_toolbar->addWidget(comboBox);

    auto addWithCaption = [this](QAction *a) {
        m_toolbar->addAction(a);
        if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    };
    addWithCaption(acCrop);
    addWithCaption(acSaveImageFast);
    addWithCaption(acPrintImage);
    // The tool buttons take their tips from the actions (and put them back
    // whenever an action changes), so the screen tips live on the actions.
    acCrop->setToolTip(screenTip(
        QStringLiteral("Passbilder erstellen"),
        QStringLiteral("Nach dem Sie ein Bild geöffnet haben, und die Schablone positioniert "
                       "wurde, können Sie hier die gewünschte Anzahl Passbilder erstellen."),
        true));
    acSaveImageFast->setToolTip(
        screenTip(QStringLiteral("Speichern"), SaveCommands::kQuickSaveTip, false));
    m_toolbar->addSeparator();
    for (QAction *a : {acUndo, acGradation, acSchwarzweiss, acRotateLeft, acRotateRight,
                       acRotateDlg, acSetWhitePoint, acColorConfig})
        m_toolbar->addAction(a);
    m_toolbar->addSeparator();
    for (QAction *a : {acZoomFit, acZoomFull, acShowLayer, acAutoPlaceTemplate})
        m_toolbar->addAction(a);
    m_toolbar->addSeparator();
    m_toolbar->addAction(acAbout);
}

QAction *TmainFm::action(const QString &name) const { return findChild<QAction *>(name); }

QLabel *TmainFm::statusPanel(int index) const
{
    return (index >= 0 && index < 3) ? m_panels[index] : nullptr;
}

int TmainFm::imageCountIndex() const
{
    // A typed text that is an item counts; any other text is not taken: the
    // last chosen item stays (settleImageCount puts its text back).
    const int typed =
        m_combo->findText(m_combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return typed >= 0 ? typed : m_combo->currentIndex();
}

void TmainFm::settleImageCount()
{
    const int typed =
        m_combo->findText(m_combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (typed >= 0) {
        if (typed != m_combo->currentIndex())
            m_combo->setCurrentIndex(typed);
    } else if (m_combo->currentIndex() >= 0) {
        m_combo->setEditText(m_combo->itemText(m_combo->currentIndex()));
    }
}

void TmainFm::imageCountChosen()
{
    // The keyboard goes back to the photo, so that Space scrolls it instead
    // of typing into the box.
    settleImageCount();
    if (m_view->isVisible())
        m_view->setFocus(Qt::OtherFocusReason);
}

void TmainFm::runCommand(const std::function<void()> &command)
{
    try {
        command();
    } catch (const PortrikaError &e) {
        // The German message; a technical reason (a server's, a database
        // engine's) only behind "Details".
        if (e.details().isEmpty())
            dialogs().error(e.message());
        else
            dialogs().errorWithDetails(e.message(), e.details());
    } catch (const std::exception &e) {
        dialogs().error(QString::fromLocal8Bit(e.what()));
    }
    updateActions();
}

void TmainFm::updateActions()
{
    const SettingsValues &s = m_data->settings().values();
    const bool isSheet = m_document->isSheet();
    // acUpdate
    for (QAction *a : {acCrop, acRotateDlg, acSetWhitePoint, acGradation, acShowLayer,
                       acSchwarzweiss, acColorConfig, acChooseTemplate, acAutoPlaceTemplate}) {
        a->setEnabled(m_document->isEditable());
        switch (a->property("tag").toInt()) {
        case 1:
            a->setVisible(!s.ShowGradation);
            break;
        case 2:
            a->setVisible(!s.ShowBlackWhite);
            break;
        case 3:
            a->setVisible(!s.ShowRotate);
            break;
        case 4:
            a->setVisible(!s.WhiteBalancePipette);
            break;
        default:
            break;
        }
    }
    // Pipette mode ends when the photo is cut (or closed): no pick on a sheet.
    if (!acSetWhitePoint->isEnabled() && acSetWhitePoint->isChecked())
        acSetWhitePoint->setChecked(false);
    // acPrintImageUpdate
    for (QAction *a : {acPrintImage, acSave}) {
        a->setEnabled(isSheet);
        a->setVisible(!s.PrintAfterCrop);
    }
    // acSaveImageFastUpdate
    const auto fast =
        SaveCommands::acSaveImageFastUpdate(isSheet, imageCountIndex(), s.PrintAfterCrop);
    acSaveImageFast->setEnabled(fast.enabled);
    acSaveImageFast->setVisible(fast.visible);
    updateDigitalSaveAction();
    // acUndoUpdate
    acUndo->setEnabled(m_view->layers().UndoCount() > 0);
}

// --- start-up and shut-down

void TmainFm::FormCreate()
{
    ImageCount = ClientRoutines::RegReadInteger(RegRoot::CurrentUser, ClientRoutines::kSaveKey,
                                                QStringLiteral("DBCount"));
    m_data = new TData(dialogs(), this);
    createDocument();
    EinstellungenFm = new TEinstellungenFm(m_data->settingsStore(), dialogs(), this);
    EinstellungenFm->TemplateNames = [this] { return m_data->GetSchablonenList(); };
    EinstellungenFm->setPaperModel(&m_data->paper());
    EinstellungenFm->ReadAutoPlace = [this] { return m_data->face().autoPlace(); };
    EinstellungenFm->WriteAutoPlace = [this](bool on) {
        if (!m_data->face().setAutoPlace(on))
            dialogs().warning(m_data->face().lastError());
    };
    connect(m_data, &TData::DoInitPropertys, EinstellungenFm, &TEinstellungenFm::InitPropertys);
    connect(EinstellungenFm, &TEinstellungenFm::AnzahlChangeEvent, this, &TmainFm::AnzahlChanged);
    connect(EinstellungenFm, &TEinstellungenFm::ArchiveConnectionChanged, this,
            [this] { m_data->ConnectArchive(); });
    connect(EinstellungenFm, &TEinstellungenFm::ArchiveTransferRequested, this,
            [this] { acTransferArchiveExecute(EinstellungenFm); });

    if (!m_printDevice) {
        m_ownPrintDevice = std::make_unique<QtPrintDevice>(this);
        m_printDevice = m_ownPrintDevice.get();
    }
    m_data->setPrintDevice(*m_printDevice);
    EinstellungenFm->PrinterProfileNames = [this] {
        return m_data->printerProfiles().profileNames();
    };

    m_data->InitSystem();
    createPaperControls();

    SchabloneFm = new TSchabloneFm(this);
    connect(SchabloneFm, &TSchabloneFm::OnRotateImage, this, &TmainFm::SchabloneFmRotateImage);
    SchabloneFm->StartOptions = [this] {
        const SettingsValues &s = m_data->settings().values();
        return PickerStart{s.SchabloneBoxIndex, s.ImgRotateLeft, s.ImgRotateRight};
    };
    ProfileDlgFM = new TProfileDlgFM(m_data->profiles(), this);
    SchabloneFm->setTemplateEntries(
        templateEntries(m_data->templates().listLines(), m_data->MaskDir));
    BeforPrintDlgFm = new TBeforPrintDlgFm(m_data->printerProfiles(), dialogs(), this);
    BeforPrintDlgFm->readDefaults = [this] {
        const SettingsValues &s = m_data->settings().values();
        return TBeforPrintDlgFm::Defaults{s.PrintAfterCrop, s.PrintProfileBoxIndex};
    };
    PrintProfilDlg = new TPrintProfilDlg(m_data->printerProfiles(), dialogs(), this);
    PrintProfilDlg->resetPrintSettings = [this] {
        // The default profile is kept by position: after a deletion it could
        // name another one, so printing after the crop waits until it is set again.
        m_data->settings().update([](SettingsValues &v) {
            v.PrintProfileBoxIndex = -1;
            v.PrintAfterCrop = false;
        });
        m_data->settingsStore().StoreSettings();
    };
    fmRotateDlg = new TfmRotateDlg(this);
    ColorDlg = new ColorAdjustDialog(this);
    fmAbout = new TfmAbout(UpdateSettings::readAddresses(m_data->pkxIniPath()), dialogs(), this);

    // Once the installer of a newer build runs, the program ends at once,
    // without the close handlers.
    connect(&m_data->updates(), &UpdateService::installerStarted, this,
            [] { QCoreApplication::exit(0); });
    // Its message or question waits until no other window is open.
    m_data->updates().setReportGate((new PromptGate(this, this))->poster());
    fmRGBKurve = new TfmRGBKurve(m_data->curvePresets(), dialogs(), this);
    createArchiveWindows();

    // The view: Alt always held for layer resizes, automatic undo of 10 steps.
    m_view->setForceALTkey(true);
    m_view->layers().setAutoUndo(true);
    m_view->layers().setUndoLimit(10);
    m_view->setAutoShrink(true);
    m_view->setAutoStretch(true);

    // "PosX" and "PosY" only gate the restore: the window opens centred.
    const TLayerPos p = m_data->ReadLayerPosFromIni(objectName());
    if (p.PosX != 0 && p.PosY != 0 && p.Width > 0 && p.Height > 0) {
        m_storedOuter = QSize(p.Width, p.Height);
        applyStoredPlacement();
    }

    AnzahlChanged(m_data->settings().values().ImageCount);
    // Timer1 is switched on by the program entry at the end of start-up.
}

void TmainFm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    applyStoredPlacement();
    // A window manager may report the frame only once the window is mapped.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && frameGeometry() != geometry())
            applyStoredPlacement();
    });
}

void TmainFm::applyStoredPlacement()
{
    // The stored size is the outer frame; the first showing is centred on
    // the primary screen, frame included.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->availableGeometry() : QRect();
    if (m_storedOuter.isValid())
        resize(WindowPlacement::innerSizeForOuter(
            m_storedOuter, WindowPlacement::frameMargins(frameGeometry(), geometry()), desk));
    if (m_shownOnce && screen)
        move(WindowPlacement::centredOuter(frameGeometry().size(), desk).topLeft());
}

void TmainFm::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    event->accept();
}

void TmainFm::FormCloseQuery()
{
    const QRect g = frameGeometry(); // the outer frame, title bar included
    TLayerPos p;
    p.PosX = g.top();
    p.PosY = g.left();
    p.Width = g.width();
    p.Height = g.height();
    m_data->SaveLayerPosToIni(objectName(), p);
}

void TmainFm::FormDestroy()
{
    ClientRoutines::RegWriteSaveInteger(QStringLiteral("DBCount"), ImageCount);
    delete m_data;
    m_data = nullptr;
}

QString TmainFm::webSiteAddress() const
{
    // Kept as a setting so a reseller can point it elsewhere.
    if (!m_data)
        return MakerAddresses().home;
    return UpdateSettings::readAddresses(m_data->pkxIniPath()).home;
}

// --- opening photos

void TmainFm::createDocument()
{
    m_document = new PhotoDocument(m_view->layers(),
                                   {m_data->templates(), m_data->positions(), m_data->sheet(),
                                    m_data->saving(), m_data->face(), dialogs()},
                                   this);
    connect(m_document, &PhotoDocument::changed, this, &TmainFm::updateActions);
    connect(m_document, &PhotoDocument::changed, this, [this] {
        if (!m_document->isSheet())
            forgetPaper(); // another photo, or none
    });
    connect(m_document, &PhotoDocument::faceChanged, this, &TmainFm::faceFound);
}

void TmainFm::OpenPhoto(const QString &fileName)
{
    // Read first: a file that cannot be read leaves the current photo alone.
    // Off the interface thread: a metafile is drawn by a helper process.
    LoadResult loaded = runWithWaitCursor([&fileName] { return loadImageFile(fileName); });
    if (!loaded.ok()) {
        dialogs().message(loaded.error);
        return;
    }

    LayerStack &layers = m_view->layers();
    m_view->setVisible(true);
    m_view->LockPaint();
    m_view->setViewCursor(Qt::WaitCursor);

    m_panels[1]->setText(QDir::toNativeSeparators(fileName));
    m_document->open(fileName, std::move(loaded));
    // The landmark model loads in the background while the user picks the template.
    m_data->face().prepare();
    m_compliance->setFace(FaceFind()); // the previous photo's face is gone
    m_compliance->setPlacementProblem(QString());
    m_compliance->releaseSheet();

    m_view->UnlockPaint();
    m_view->Fit();
    m_view->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    m_view->setViewCursor(QCursor());
    m_view->setFocus(); // the scroll key reaches the view

    // After the history was emptied, so that undo returns the unbalanced photo.
    if (m_data->settings().values().AutoWhiteBalance)
        m_data->corrections().autoWhiteBalance(layers);

    acSetWhitePoint->setChecked(false); // a new photo starts without the pipette
    acShowLayer->setChecked(false);
    acShowLayer->setIcon(QIcon(QStringLiteral(":/icons/show-layer.png")));

    // A template that cannot be read ends the pipeline here with an error;
    // the photo stays loaded without overlay.
    if (SchabloneFm->exec() == QDialog::Accepted)
        placeChosenTemplate(SchabloneFm->ItemIndex());
}

void TmainFm::placeChosenTemplate(int index)
{
    const bool drawn = m_document->chooseTemplate(index);
    QString problem;
    const bool zones = feedComplianceTemplate(m_data->GetMaskFileName(index), &problem);
    if (!zones)
        dialogs().warning(problem +
                          QStringLiteral("\nKopfhöhe, Augenlinie und Mitte werden für diese "
                                         "Schablone nicht geprüft, und sie wird nicht "
                                         "automatisch auf das Gesicht gesetzt."));
    // A template that is not installed leaves the overlay there was.
    if (drawn && !m_document->placeStored() && m_data->face().autoPlace())
        autoPlaceTemplate();
}

int TmainFm::currentTemplateIndex() const
{
    if (m_document->templateIndex() >= 0)
        return m_document->templateIndex();
    return m_data->settings().values().SchabloneBoxIndex;
}

void TmainFm::createChooseTemplateAction()
{
    acChooseTemplate = new QAction(QStringLiteral("Schablone wählen…"), this);
    acChooseTemplate->setObjectName(QStringLiteral("acChooseTemplate"));
    acChooseTemplate->setToolTip(QStringLiteral("Schablone für das geöffnete Bild wählen"));
    acChooseTemplate->setStatusTip(acChooseTemplate->toolTip());
    acChooseTemplate->setProperty("hint", acChooseTemplate->toolTip());
    acChooseTemplate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(acChooseTemplate, &QAction::triggered, this,
            [this] { runCommand([this] { acChooseTemplateExecute(); }); });
}

void TmainFm::acChooseTemplateExecute()
{
    // As the opening does, but the photo is not turned again and its
    // corrections stay; the overlay goes to the new template's stored place.
    if (!m_document->isEditable())
        return;
    if (SchabloneFm->ChooseForOpenPhoto(currentTemplateIndex()) != QDialog::Accepted)
        return;
    placeChosenTemplate(SchabloneFm->ItemIndex());
    ShowTemplateLayer(true); // a new overlay is shown, "Schablone an/aus" follows
    m_view->setFocus(Qt::OtherFocusReason);
}

void TmainFm::createAutoPlaceAction()
{
    acAutoPlaceTemplate = new QAction(QStringLiteral("Schablone automatisch ausrichten"), this);
    acAutoPlaceTemplate->setObjectName(QStringLiteral("acAutoPlaceTemplate"));
    acAutoPlaceTemplate->setToolTip(
        QStringLiteral("Schablone auf das Gesicht im Bild setzen (rückgängig mit Strg+Z)"));
    acAutoPlaceTemplate->setStatusTip(acAutoPlaceTemplate->toolTip());
    acAutoPlaceTemplate->setProperty("hint", acAutoPlaceTemplate->toolTip());
    acAutoPlaceTemplate->setIcon(QIcon(QStringLiteral(":/icons/auto-place.png")));
    acAutoPlaceTemplate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(acAutoPlaceTemplate, &QAction::triggered, this,
            [this] { runCommand([this] { acAutoPlaceTemplateExecute(); }); });
}

void TmainFm::acAutoPlaceTemplateExecute()
{
    if (!m_document->isEditable() || m_view->layers().LayersCount() < 2)
        return;
    ShowTemplateLayer(true); // the user wants to see where it went
    autoPlaceTemplate();
    m_view->setFocus(Qt::OtherFocusReason);
}

const FaceFind &TmainFm::face() const { return m_document->face(); }

const FaceFind &TmainFm::detectFace()
{
    if (!m_document->isLoaded() || m_document->isFaceMeasured())
        return m_document->face();
    FaceService &service = m_data->face();
    if (!m_faceErrorShown && !service.loadError().isEmpty()) {
        m_faceErrorShown = true;
        dialogs().warning(service.loadError());
    }
    const WaitCursor wait;
    return m_document->measureFace();
}

bool TmainFm::autoPlaceTemplate()
{
    if (m_view->layers().LayersCount() < 2)
        return false;
    detectFace(); // with the wait cursor, and a detector that cannot load says so
    const FacePlacement placed = m_document->placeOnFace();
    showPlacementProblem(placed.problem);
    switch (placed.outcome) {
    case FacePlacement::Outcome::Placed:
        if (!placed.problem.isEmpty()) {
            statusBar()->showMessage(placed.problem, 15000);
            return true;
        }
        break;
    case FacePlacement::Outcome::NoZones:
        statusBar()->showMessage(placed.reason, 10000);
        return false;
    case FacePlacement::Outcome::NoOverlay:
        return false;
    case FacePlacement::Outcome::NoDetector:
    case FacePlacement::Outcome::NoFace:
        statusBar()->showMessage(
            placed.problem.isEmpty()
                ? QStringLiteral("Kein Gesicht gefunden – die Schablone bleibt, wo sie ist.")
                : placed.problem,
            10000);
        return false;
    }
    statusBar()->showMessage(placed.zonesFromTemplate
                                 ? QStringLiteral("Schablone auf das Gesicht gesetzt.")
                                 : QStringLiteral("Schablone auf das Gesicht gesetzt (die "
                                                  "Schablone nennt keine Kopfzonen: Maße für "
                                                  "35 x 45 mm)."),
                             6000);
    return true;
}

void TmainFm::SchabloneFmRotateImage(int angle)
{
    ::SchabloneFmRotateImage(m_view->layers(), angle);
    m_view->Fit();
}

void TmainFm::acOpenExecute()
{
    EinstellungenFm->AktivateProfileByName(kStandardProfile, false);
    showOpenDialog();
}

void TmainFm::showOpenDialog()
{
    // Before the first photo the dialog starts in the user's pictures.
    QString folder = m_document->openDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString file = dialogs().openFile(QStringLiteral("Öffnen"), folder, kOpenFilter);
    if (!file.isEmpty())
        OpenPhoto(file);
}

void TmainFm::acOpenWithProfileExecute()
{
    const QString name = ProfileDlgFM->ChooseProfile();
    if (name.isEmpty())
        return;
    EinstellungenFm->AktivateProfileByName(name, false);
    showOpenDialog();
}

void TmainFm::acShowConfigExecute() { EinstellungenFm->ShowEx(); }

void TmainFm::acCropExecute()
{
    CropRequest request;
    const bool paper = paperSettings().enabled;
    forgetPaper();
    // The second template of the paper is cut while the photo is still there.
    const TemplateCut second = paper ? cutPaperSecond() : TemplateCut();
    request.enterSheetState = [this, paper, &second] {
        // Photo paper: the single cut photo becomes the paper before it is
        // shown, printed or saved.
        if (paper)
            turnCutIntoPaper(second);
        m_view->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
        m_view->Fit();
    };
    request.printImage = [this] { acPrintImageExecute(); };
    request.saveImageFast = [this] { m_data->saving().quickSave(m_view->layers()); };
    request.archiveStep = archiveStep();
    request.photoGoesFirst = true; // the history is emptied anyway: photo and sheet not at once
    settleImageCount();            // a typed text that is no item shows the count used
    request.tileIndex = paper ? kImageCountOneByOne : imageCountIndex();
    // The check's rows belong to the photo being cut: they stay for its
    // sheet, also while the keyword editor is open.
    m_compliance->holdForSheet();
    try {
        m_document->crop(std::move(request));
    } catch (...) {
        if (!m_document->isSheet())
            m_compliance->releaseSheet();
        throw;
    }
    if (!m_document->isSheet())
        m_compliance->releaseSheet(); // refused: the photo is still there
}

void TmainFm::acPrintImageExecute()
{
    if (viewHoldsPaper()) {
        printPaper();
        return;
    }
    const PrintChoice answer = BeforPrintDlgFm->ShowEx();
    // Only the photo layer: the overlay is never printed.
    const LayerStack &layers = m_view->layers();
    m_data->printerProfiles().print(answer, BeforPrintDlgFm->selectedProfile(), layers.photo(),
                                    layers.params().DpiX, layers.params().DpiY);
}

void TmainFm::acPrinSetupExecute() { m_printDevice->setupDialog(); }

void TmainFm::acPrinterProfilDlgExecute() { PrintProfilDlg->exec(); }

void TmainFm::acSaveExecute()
{
    // A paper saved as PDF is the paper to the thousandth of a point.
    m_data->saving().saveWithDialog(m_view->layers(),
                                    viewHoldsPaper() ? paperPdfWriter() : SaveService::PdfWriter());
}

void TmainFm::acSaveImageFastExecute() { m_data->saving().quickSave(m_view->layers()); }

Qt::DropAction TmainFm::DropFileTargetDrop(const QStringList &files, Qt::DropAction action)
{
    EinstellungenFm->AktivateProfileByName(kStandardProfile, false);
    if (!files.isEmpty())
        OpenPhoto(files.constFirst());
    // Reporting a move back to the source would make it delete the file.
    return action == Qt::MoveAction ? Qt::IgnoreAction : action;
}

void TmainFm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() &&
        (event->possibleActions() & (Qt::CopyAction | Qt::LinkAction | Qt::MoveAction)))
        event->acceptProposedAction();
}

void TmainFm::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    Qt::DropAction result = Qt::IgnoreAction;
    runCommand([&] { result = DropFileTargetDrop(files, event->dropAction()); });
    event->setDropAction(result);
    event->accept();
}

// --- view

void TmainFm::acZoomFitExecute() { m_view->Fit(); }

void TmainFm::acZoomFullExecute()
{
    m_view->setAutoShrink(false);
    m_view->setAutoStretch(false);
    m_view->setZoom(100);
}

void TmainFm::acUndoExecute()
{
    LayerStack &layers = m_view->layers();
    layers.setLayersCurrent(0);
    layers.Undo();
    // The overlay stays the layer the user works on: its frame and grips
    // show again, as after every correction.
    if (layers.LayersCount() > 1)
        layers.setLayersCurrent(1);
    layers.Update();
}

void TmainFm::ImageEnViewKeyDown(int key)
{
    if (!isScrollKey(key) || !(m_view->MouseInteractLayers() & PhotoView::mlMoveLayers))
        return;
    OldCursor = m_view->viewCursor();
    m_view->setViewCursor(PhotoView::scrollCursor());
    m_view->setMouseInteractLayers({});
    m_view->setMouseInteract(PhotoView::miScroll);
}

void TmainFm::ImageEnViewKeyUp(int key)
{
    if (!isScrollKey(key) || !(m_view->MouseInteract() & PhotoView::miScroll))
        return;
    m_view->setMouseInteract(PhotoView::miNone);
    m_view->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    m_view->setViewCursor(OldCursor);
}

void TmainFm::ImageEnViewMouseDown(Qt::MouseButton button, QPoint bitmapPos)
{
    if (m_view->MouseInteract() & PhotoView::miScroll)
        return;
    if (acSetWhitePoint->isChecked() && acSetWhitePoint->isEnabled() && button == Qt::LeftButton)
        runCommand([&] { pickWhitePoint(bitmapPos); });
}

void TmainFm::ImageEnViewLayerNotify(int layer, int event)
{
    // Only the end of a move keeps the layer inside the photo; a resize is
    // never clamped.
    if (event == int(LayerEvent::ielMoved))
        clampLayerAfterMove(m_view->layers(), layer);
}

void TmainFm::acShowLayerExecute()
{
    // The action has toggled itself already; checked means hidden.
    acShowLayer->setIcon(QIcon(acShowLayer->isChecked()
                                   ? QStringLiteral(":/icons/show-layer-off.png")
                                   : QStringLiteral(":/icons/show-layer.png")));
    ShowTemplateLayer(!acShowLayer->isChecked());
}

void TmainFm::ShowTemplateLayer(bool value)
{
    if (::ShowTemplateLayer(m_view->layers(), value) && value && acShowLayer->isChecked()) {
        acShowLayer->setChecked(false);
        acShowLayer->setIcon(QIcon(QStringLiteral(":/icons/show-layer.png")));
    }
}

void TmainFm::AnzahlChanged(int itemIndex)
{
    m_combo->setCurrentIndex(itemIndex);
    if (itemIndex < 0)
        m_combo->setEditText(QString());
    updateActions();
}

void TmainFm::acCloseExecute() { close(); }

void TmainFm::Timer1Timer()
{
    m_timer1->stop();
    m_data->Check4Updates();
}

void TmainFm::dxStatusBarPanels2Click() { dialogs().openUrl(webSiteAddress()); }
