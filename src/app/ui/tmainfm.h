#pragma once

#include "face/facefind.h"
#include "platform/imageparams.h"
#include "sheet/papersettings.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class DialogService;
class PhotoView;
class TData;
class TSchabloneFm;
class TEinstellungenFm;
class TProfileDlgFM;
class TBeforPrintDlgFm;
class TPrintProfilDlg;
class PrintDevice;
class TfmRotateDlg;
class TfmAbout;
class ColorAdjustDialog;
class TfmRGBKurve;
class TfmImageTagEdit;
class TfmImgSearch;
class CompliancePanel;
class LayerStack;
class PhotoDocument;
struct TemplateCut;

// The main window: photo view, menu, toolbar, status bar and the actions
// through which every command runs. It keeps the workflow state and calls
// into the subsystems; the work itself lives there.
class TmainFm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TmainFm(DialogService &dialogs, QWidget *parent = nullptr);
    // With printer as the program's printer instead of the system's (it
    // outlives the window): tests print to a device of their own.
    TmainFm(DialogService &dialogs, PrintDevice &printer, QWidget *parent = nullptr);
    ~TmainFm() override;

    QCursor OldCursor;     // a bitmap cursor (the pipette) comes back whole
    qint32 ImageCount = 0; // registry "DBCount", read at start, written at the end

    void OpenPhoto(const QString &fileName);
    void AnzahlChanged(int itemIndex);
    void ShowTemplateLayer(bool value);
    void SchabloneFmRotateImage(int angle);

    TSchabloneFm *SchabloneFm = nullptr;         // the template picker
    TEinstellungenFm *EinstellungenFm = nullptr; // the settings window
    TProfileDlgFM *ProfileDlgFM = nullptr;       // the open-with-profile chooser
    TBeforPrintDlgFm *BeforPrintDlgFm = nullptr; // the print-time profile chooser
    TPrintProfilDlg *PrintProfilDlg = nullptr;   // the printer profile manager
    TfmRotateDlg *fmRotateDlg = nullptr;         // "Bild drehen"
    ColorAdjustDialog *ColorDlg = nullptr;       // "Farben anpassen"
    TfmAbout *fmAbout = nullptr;                 // "Über Portrika"
    TfmRGBKurve *fmRGBKurve = nullptr;           // "RGB Kurve"
    TfmImageTagEdit *fmImageTagEdit = nullptr;   // "Schlüsselworte"
    TfmImgSearch *fmImgSearch = nullptr;         // "Bild Archiv"
    // Keywords typed for a photo whose archiving failed; offered again.
    QString m_unarchivedKeywords;

    // Runs a command; an error escaping it ends only this command and is
    // shown in the standard error box.
    void runCommand(const std::function<void()> &command);
    // Applies every action's update rule (also run when idle).
    void updateActions();

    // The toolbar's image count: the item index, -1 for a text that is no item.
    [[nodiscard]] int imageCountIndex() const;

    [[nodiscard]] PhotoView *ImageEnView() const { return m_view; }
    [[nodiscard]] QAction *action(const QString &name) const;
    [[nodiscard]] QComboBox *dxBarComboFormat() const { return m_combo; }
    [[nodiscard]] QLabel *statusPanel(int index) const;
    [[nodiscard]] QTimer *Timer1() const { return m_timer1; }
    [[nodiscard]] TData *data() const { return m_data; }
    // The open photo, its stage and its road to the sheet; the actions
    // follow its change signal.
    [[nodiscard]] PhotoDocument &document() const { return *m_document; }
    // "Passbild-Prüfung": the dockable check of the photo against the template.
    [[nodiscard]] CompliancePanel *compliancePanel() const { return m_compliance; }

    static const QString kOpenFilter;

    // Actions, named as in the action list.
    QAction *acOpen, *acOpenWithProfile, *acClose, *acCrop, *acPrintImage, *acPrinSetup,
        *acZoomFull, *acZoomFit, *acRotateLeft, *acRotateRight, *acAbout, *acSave, *acUndo,
        *acRotateDlg, *acSetWhitePoint, *acGradation, *acShowLayer, *acPrinterProfilDlg,
        *acSchwarzweiss, *acShowConfig, *acSearchArchiv, *acColorConfig, *acSaveImageFast;

    // "Schablone wählen…" (Bearbeiten, Ctrl+T): the picker for the open photo.
    QAction *acChooseTemplate = nullptr;
    // "Digitales Passbild speichern" (Datei): the single photo in the digital
    // form the chosen template's office publishes (tmainfmdigital.cpp).
    QAction *acSaveDigital = nullptr;
    // "Schablone automatisch ausrichten" (Bearbeiten and toolbar, Ctrl+E):
    // puts the overlay on the face found in the photo, as one undo step.
    QAction *acAutoPlaceTemplate = nullptr;
    // "Druckbogen": photo paper instead of the image count (tmainfmpaper.cpp).
    QAction *acPaperMode = nullptr;
    [[nodiscard]] QComboBox *paperBox() const { return m_paperCombo; }
    // The paper's second template: a menu of "keine" and the template
    // catalogue (by country as in the picker); shown in paper mode.
    [[nodiscard]] QToolButton *paperSecondButton() const { return m_paperSecondButton; }
    // The paper values of the paper model, with their layouts.
    [[nodiscard]] PaperSettings paperSettings() const;
    // The page the view shows, printed and saved as it is; empty while the
    // view holds no paper.
    [[nodiscard]] const PaperPage &paperPage() const { return m_paperPage; }

    // The face found on the open photo (found == false when none was found,
    // no photo is open or the photo has not been looked at yet).
    [[nodiscard]] const FaceFind &face() const;
    // Looks for the face on the open photo unless that has been done for
    // these pixels already; the result is face() (faceFound when it changed).
    const FaceFind &detectFace();

    // Handlers.
    void acChooseTemplateExecute();
    void acAutoPlaceTemplateExecute();
    void acOpenExecute();
    void acOpenWithProfileExecute();
    void acShowConfigExecute();
    void acCropExecute();
    void acSaveExecute();
    void acSaveImageFastExecute();
    void acSaveDigitalExecute();
    void acPrintImageExecute();
    void acPrinSetupExecute();
    void acPrinterProfilDlgExecute();
    void acCloseExecute();
    void acZoomFitExecute();
    void acZoomFullExecute();
    void acUndoExecute();
    void acShowLayerExecute();
    void acRotateLeftExecute();
    void acRotateRightExecute();
    void acRotateDlgExecute();
    void acSetWhitePointExecute();
    void acSchwarzweissExecute();
    void acColorConfigExecute();
    void acGradationExecute();
    // Image archive (tmainfmarchive.cpp).
    void acSearchArchivExecute();
    void OpenArchivImage(const QString &fileName);
    // "Archiv übertragen": the embedded archive into the server's, with a
    // progress dialog over parent.
    void acTransferArchiveExecute(QWidget *parent);
    void Timer1Timer();
    void dxStatusBarPanels2Click();
    void ImageEnViewKeyDown(int key);
    void ImageEnViewMouseDown(Qt::MouseButton button, QPoint bitmapPos);
    void ImageEnViewKeyUp(int key);
    void ImageEnViewLayerNotify(int layer, int event);
    // Handles a drop of local files; returns the drop action to report to
    // the source (a move is reported as no effect, so the source stays).
    Qt::DropAction DropFileTargetDrop(const QStringList &files, Qt::DropAction action);

Q_SIGNALS:
    // The face on the open photo changed: found after a detection, or gone
    // with a new photo.
    void faceFound(const FaceFind &face);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void createDocument();
    void FormCloseQuery();
    void FormDestroy();
    void createActions();
    void createMenusAndToolbar();
    void showOpenDialog();
    // Photo corrections (tmainfmcorrections.cpp).
    void connectCorrectionActions();
    // Image archive (tmainfmarchive.cpp): its windows and the archive step of the sheet.
    void createArchiveWindows();
    // The archive step of the sheet, for a crop request.
    [[nodiscard]] std::function<void(LayerStack &)> archiveStep();
    // The digital photo (tmainfmdigital.cpp): its action beside "Speichern"
    // and its update rule.
    void createDigitalSaveAction();
    void updateDigitalSaveAction();
    // The passport-photo check (tmainfmcompliance.cpp).
    void createCompliancePanel();
    void feedCompliancePanel();
    // Zones and published rules of the template in templateFile to the
    // panel; false (reason in *problem) when its zones are damaged.
    bool feedComplianceTemplate(const QString &templateFile, QString *problem);
    void showPlacementProblem(const QString &problem);
    void feedCompliancePhoto();
    void rotateQuarter(int angle);
    void pickWhitePoint(QPoint bitmapPos);
    [[nodiscard]] QString webSiteAddress() const;
    void createChooseTemplateAction();
    void createAutoPlaceAction();
    // Moves the overlay onto the face (one undo step); false and a note in
    // the status bar when there is no face.
    bool autoPlaceTemplate();
    // Draws the overlay of the template picked in the picker, then puts it
    // where it was last cut or, when the user wants it, on the face.
    void placeChosenTemplate(int index);
    [[nodiscard]] int currentTemplateIndex() const;
    void imageCountChosen();
    void settleImageCount();
    void applyStoredPlacement();

    [[nodiscard]] DialogService &dialogs() const { return m_dialogs; }

    TmainFm(DialogService &dialogs, PrintDevice *printer, QWidget *parent);

    // Photo paper (tmainfmpaper.cpp).
    void createPaperControls();
    void fillPaperSecondMenu();
    // Stores them, shows them in the controls and lays the paper in the
    // view out again.
    void paperSettingsChanged();
    void showPaperSettings();
    // Before the cut in paper mode: the photo cut for the paper's second
    // template, on the face; nothing (after telling why) when there is none
    // or it cannot be cut.
    [[nodiscard]] TemplateCut cutPaperSecond();
    // Turns the cut photo in the view (and second, when cut) into the paper.
    void turnCutIntoPaper(const TemplateCut &second);
    // Lays the paper out from the cut photos and the paper settings and
    // shows it; the single cut photo when nothing fits (told through
    // dialogs when atCut, in the status bar otherwise).
    void layOutPaper(bool atCut);
    // The page of the cut photos under the paper settings as they are now.
    [[nodiscard]] PaperPage composePaper(const std::optional<QMargins> &printerMargins) const;
    // The second template's photos are on the paper: it is still the one chosen.
    [[nodiscard]] bool paperSecondShown() const;
    // The view no longer holds a paper (another photo, an archived sheet).
    void forgetPaper();
    [[nodiscard]] bool viewHoldsPaper() const;
    void printPaper();
    // Writes the paper in the view as a PDF of the paper's exact size.
    [[nodiscard]] std::function<bool(const QString &, QString *)> paperPdfWriter() const;

    DialogService &m_dialogs;
    std::unique_ptr<PrintDevice> m_ownPrintDevice; // the system's, when none is given
    PrintDevice *m_printDevice = nullptr;          // the program's one printer
    TData *m_data = nullptr;
    PhotoDocument *m_document = nullptr;
    PhotoView *m_view = nullptr;
    QWidget *m_panel1 = nullptr;
    QComboBox *m_combo = nullptr;
    QComboBox *m_paperCombo = nullptr;
    QToolButton *m_paperSecondButton = nullptr;
    QActionGroup *m_paperSecondGroup = nullptr; // its menu's entries; data: the name
    QAction *m_paperSecondAction = nullptr;     // its place in the tool bar
    QAction *m_countBoxAction = nullptr;        // the image count's place in the tool bar
    // The cut photos behind the paper in the view (set from the cut in
    // paper mode until the view holds something else), the name of the
    // template of the second, and the resolution and parameters of the cut.
    std::optional<PaperPhotos> m_paperPhotos;
    QString m_paperSecondName;
    ImageParams m_paperParams;
    // A printer's margins the paper was laid out within to be printed whole.
    std::optional<QMargins> m_paperPrinterMargins;
    PaperPage m_paperPage; // the page the view shows; empty when none
    QToolBar *m_toolbar = nullptr;
    QLabel *m_panels[3] = {};
    QTimer *m_timer1 = nullptr;
    CompliancePanel *m_compliance = nullptr;
    QTimer *m_compliancePhotoTimer = nullptr; // gathers photo changes into one reduced copy
    bool m_compliancePhotoDirty = false;      // the panel's copy is older than the photo
    QActionGroup *m_group1 = nullptr;
    bool m_shownOnce = false;
    QSize m_storedOuter;           // outer frame size from "pkx.ini"; invalid when none is stored
    bool m_faceErrorShown = false; // a detector that cannot load says so once
};
