#pragma once

#include "platform/archiveconnection.h"
#include "settings/propertiesstore.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class DialogService;
class ProfileService;
class SettingsModel;

// The settings window "Einstellungen": the settings profiles on the left,
// the pages "Allgemein" and "Optionen" on the right. Created hidden at
// start-up and kept for the whole run. Its stored controls edit the
// settings model on every change; the rest of the program reads the model.
class TEinstellungenFm : public QDialog
{
    Q_OBJECT
public:
    TEinstellungenFm(SettingsModel &settings, ProfileService &profiles, DialogService &dialogs,
                     QWidget *parent = nullptr);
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
    std::function<QStringList()> GetPrinterProfileList;
    // Names for "Standard Schablone", in list order.
    std::function<QStringList()> TemplateNames;
    // "Schablone automatisch auf das Gesicht setzen" is no profile setting:
    // read when the window opens, handed back when it closes.
    std::function<bool()> ReadAutoPlace;
    std::function<void(bool)> WriteAutoPlace;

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

    PropertiesStore cxPropertiesStore;

    // --- handlers
    void FormShow();
    void FormClose();
    void ProfileListBoxClick();
    void btnNewClick();
    void btnDeleteClick();
    void ImageAutoSaveClick();
    void ImageAutoSave2Click();
    void ImageDestinationDirPropertiesButtonClick();
    void ImageSaveDirPropertiesButtonClick();
    void ImageCountPropertiesChange();
    void WhiteBalancePipettePropertiesChange();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void done(int result) override;

private:
    // A stored list selection the box cannot show (its list lacks the entry,
    // e.g. no printer profiles yet): kept and written back unchanged until
    // the user picks something else.
    struct PendingSelection
    {
        std::optional<int> index;
        std::optional<QString> text;
    };

    void buildUi();
    void bindStore();
    int restoreValues(); // number of values the bound file held
    void updateSettings();
    void applyModel();
    [[nodiscard]] bool checkSaveFolder(const QString &dir);
    void takeOverFrameSize();
    void updateDeleteButton();
    void selectProfileRow(int row);
    void fillPrintProfiles();
    void browseFolder(QLineEdit *field);
    [[nodiscard]] bool checkAutoSave();
    [[nodiscard]] bool checkAutoSave2();
    [[nodiscard]] PendingSelection &pendingFor(QComboBox *box);
    void setListIndex(QComboBox *box, int index);
    void setListText(QComboBox *box, const QString &text);
    void runGuarded(const std::function<void()> &work);

    PendingSelection m_pendingSchablone;
    PendingSelection m_pendingPrintProfile;
    SettingsModel &m_settings;
    ProfileService &m_profiles;
    DialogService &m_dialogs;
    bool m_applying = false;
    bool m_restoring = false;
    bool m_selecting = false;
    bool m_formClosed = false;
};
