#pragma once

#include "platform/archiveconnection.h"
#include "settings/storedsettings.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class DialogService;
class PaperModel;
class SettingsModel;
class SettingsStore;

// The settings window "Einstellungen": the settings profiles on the left,
// the pages "Allgemein" and "Optionen" on the right. Created hidden at
// start-up and kept for the whole run. A change the user makes in a control
// goes into the settings model at once; the controls show the model and
// follow its changes, from wherever they come. Profiles, the registry and
// every other file are the settings store's business.
class TEinstellungenFm : public QDialog
{
    Q_OBJECT
public:
    TEinstellungenFm(SettingsStore &store, DialogService &dialogs, QWidget *parent = nullptr);
    ~TEinstellungenFm() override;

    // Refreshes the printer profile list, shows the window modally and then
    // takes over the gap.
    QDialog::DialogCode ShowEx();
    // Optionally stores the bound profile, binds profileName, restores it
    // and passes gap and image count on. Throws PortrikaError when the
    // profile cannot be created ("Can not save this profile settings!").
    void AktivateProfileByName(const QString &profileName, bool storeIt);
    // Start-up of the settings: handler of TData's DoInitPropertys.
    void InitPropertys();
    // Writes all settings into the bound profile now; tells the user and
    // returns false when that fails.
    bool StoreSettings();

    // Names for "Standard Druckprofil", in index order; unset means no
    // printer profiles.
    std::function<QStringList()> PrinterProfileNames;
    // Names for "Standard Schablone", in list order.
    std::function<QStringList()> TemplateNames;
    // "Schablone automatisch auf das Gesicht setzen" is no profile setting:
    // read when the window opens, handed back when it closes.
    std::function<bool()> ReadAutoPlace;
    std::function<void(bool)> WriteAutoPlace;
    // The photo paper settings the group "Druckbogen" edits and shows; kept
    // in "pkx.ini" by their owner, not in the profiles. Without one the
    // group stays disabled.
    void setPaperModel(PaperModel *model);

signals:
    // Raised whenever the image count changes (also by a profile restore)
    // and after every profile activation; item index "2 x 4" = 0 ... "3 x 3"
    // = 7, or -1.
    void AnzahlChangeEvent(int itemIndex);
    // The archive database was switched or the server named differently
    // (stored when the window closed): the archive must connect anew.
    void ArchiveConnectionChanged();
    // "Archiv übertragen": copy the embedded archive into the server's.
    void ArchiveTransferRequested();

public:
    // --- controls, named as the rest of the program refers to them
    QListWidget *ProfileListBox = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnDelete = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *tsAllgemein = nullptr;
    QWidget *tsOptionen = nullptr;
    // "Allgemein"
    QLineEdit *ImageDestinationDir = nullptr;
    QToolButton *ImageDestinationDirButton = nullptr;
    QCheckBox *ImageAutoSave = nullptr;
    // "Bildarchiv Datenbank": embedded or server, kept per user beside the
    // archive folder, not in the profiles.
    QComboBox *ArchiveDatabaseBox = nullptr;
    QWidget *ArchiveServerPanel = nullptr;
    QLineEdit *ArchiveServiceEd = nullptr;
    QLineEdit *ArchiveHostEd = nullptr;
    QSpinBox *ArchivePortEd = nullptr;
    QLineEdit *ArchiveDatabaseEd = nullptr;
    QLineEdit *ArchiveUserEd = nullptr;
    QLabel *ArchivePasswordHint = nullptr;
    QPushButton *btnArchiveTransfer = nullptr;
    // The connection as the fields show it.
    [[nodiscard]] ArchiveConnection archiveConnection() const;
    void showArchiveConnection(const ArchiveConnection &connection);
    // Stores the fields' connection; ArchiveConnectionChanged when it differs.
    void storeArchiveConnection();
    QLineEdit *ImageSaveDir = nullptr;
    QToolButton *ImageSaveDirButton = nullptr;
    QCheckBox *ImageAutoSave2 = nullptr;
    QLineEdit *FileNameEd = nullptr;
    QComboBox *FileVarCombo = nullptr;
    QComboBox *FileTypCombo = nullptr;
    QCheckBox *ScaleImageCk = nullptr;
    QComboBox *SchabloneBox = nullptr;
    QComboBox *PrintProfileBox = nullptr;
    QComboBox *ImageCount = nullptr;
    QLineEdit *FrameSize = nullptr;
    QCheckBox *PrintAfterCrop = nullptr;
    QCheckBox *RotateBeforeTileImg = nullptr;
    // "Optionen"
    QCheckBox *AutoWhiteBalance = nullptr;
    QCheckBox *ShowBlackWhite = nullptr;
    QCheckBox *ShowGradation = nullptr;
    QCheckBox *ShowRotate = nullptr;
    QCheckBox *WhiteBalancePipette = nullptr;
    QCheckBox *AutoPlaceTemplate = nullptr; // not part of the profiles
    QRadioButton *ImgAutoRotate = nullptr;
    QRadioButton *ImgRotateRight = nullptr;
    QRadioButton *ImgRotateLeft = nullptr;
    QButtonGroup *RotateGroup = nullptr;
    // "Druckbogen" (photo paper); lengths shown in millimetres
    QGroupBox *PaperGroup = nullptr;
    QComboBox *PaperBox = nullptr;
    QDoubleSpinBox *PaperWidthEd = nullptr; // the own size only
    QDoubleSpinBox *PaperHeightEd = nullptr;
    QDoubleSpinBox *PaperMarginEd = nullptr;
    QDoubleSpinBox *PaperGapEd = nullptr;
    QSpinBox *PaperCountEd = nullptr;    // 0 shows "so viele wie passen"
    QComboBox *PaperSecondBox = nullptr; // "keine", then the templates
    QSpinBox *PaperSecondCountEd = nullptr;
    QCheckBox *PaperCutMarks = nullptr;
    QDoubleSpinBox *PaperMarkLengthEd = nullptr;
    QDoubleSpinBox *PaperMarkOffsetEd = nullptr;

    // --- handlers
    void FormShow();
    void FormClose();
    void ProfileListBoxClick();
    void btnNewClick();
    void btnDeleteClick();
    // The checks before an automatic save is switched on while the window
    // is shown; false (the user told why) when it may not be.
    [[nodiscard]] bool ImageAutoSaveClick();
    [[nodiscard]] bool ImageAutoSave2Click();
    void ImageDestinationDirPropertiesButtonClick();
    void ImageSaveDirPropertiesButtonClick();
    void ImageCountPropertiesChange();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void done(int result) override;

private:
    // A stored control and the setting it shows.
    struct BoundControl
    {
        const StoredSettings::Field *field;
        QWidget *widget;
    };

    void buildUi();
    void buildPaperGroup(QWidget *page);
    void bindPaperControls();
    // paper model -> the group's controls
    void showPaper();
    void showPaperTemplates();
    void bindControls();
    // The user changed a control: its setting takes the value.
    void edit(const StoredSettings::Field &field, const QVariant &value);
    void editList(const StoredSettings::Field &field, QComboBox *box);
    // model -> controls
    void showSettings();
    void showChoices(StoredSettings::Choices list);
    [[nodiscard]] QComboBox *listBox(StoredSettings::Choices list) const;
    void restoreProfile();
    void checkRestoredAutoSaves();
    void updateDeleteButton();
    void selectProfileRow(int row);
    void browseFolder(QLineEdit *field);
    void runGuarded(const std::function<void()> &work);

    SettingsStore &m_store;
    SettingsModel &m_settings;
    DialogService &m_dialogs;
    QList<BoundControl> m_bound;
    PaperModel *m_paper = nullptr;
    bool m_selecting = false; // the program, not the user, selects a profile row
    bool m_formClosed = false;
};
