#include "teinstellungenfm.h"

#include "platform/archiveconnection.h"
#include "platform/dialogservice.h"
#include "platform/portrikaerror.h"
#include "platform/ui/fixedrowdelegate.h"
#include "settings/profileindex.h"
#include "settings/profileservice.h"
#include "settings/settingschecks.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using StoredSettings::Choices;
using StoredSettings::Field;
using StoredSettings::Kind;

namespace {

template <typename W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

QWidget *folderField(QWidget *parent, QLineEdit *&field, QToolButton *&button, const QString &name)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    field = named(new QLineEdit(box), name);
    button = named(new QToolButton(box), name + QStringLiteral("Button"));
    button->setText(QStringLiteral("…"));
    row->addWidget(field, 1);
    row->addWidget(button);
    return box;
}

// The value a setting has now, of the type its member holds.
QVariant valueOf(const SettingsValues &values, const Field &field)
{
    return std::visit([&values](auto member) { return QVariant::fromValue(values.*member); },
                      field.member);
}

void setValueOf(SettingsValues &values, const Field &field, const QVariant &value)
{
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(values.*member)>;
            values.*member = value.value<T>();
        },
        field.member);
}

} // namespace

TEinstellungenFm::TEinstellungenFm(SettingsStore &store, DialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_store(store), m_settings(store.settings()), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EinstellungenFm"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    buildUi();
    bindControls();
    bindPaperControls();

    connect(ProfileListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!m_selecting)
            runGuarded([this] { ProfileListBoxClick(); });
        updateDeleteButton();
    });
    connect(btnNew, &QPushButton::clicked, this, [this] { runGuarded([this] { btnNewClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { runGuarded([this] { btnDeleteClick(); }); });
    connect(ImageDestinationDirButton, &QToolButton::clicked, this,
            [this] { ImageDestinationDirPropertiesButtonClick(); });
    connect(ImageSaveDirButton, &QToolButton::clicked, this,
            [this] { ImageSaveDirPropertiesButtonClick(); });
    // After the image count's own edit, so the count has reached the model.
    connect(ImageCount, &QComboBox::currentIndexChanged, this,
            [this] { ImageCountPropertiesChange(); });

    connect(&m_settings, &SettingsModel::changed, this, &TEinstellungenFm::showSettings);
    connect(&m_settings, &SettingsModel::choicesChanged, this, &TEinstellungenFm::showChoices);
    connect(&m_settings, &SettingsModel::choicesChanged, this, [this](Choices list) {
        if (list == Choices::Templates)
            showPaperTemplates();
    });
    showChoices(Choices::Templates);
    showChoices(Choices::PrintProfiles);
    showSettings();
}

TEinstellungenFm::~TEinstellungenFm() = default;

void TEinstellungenFm::buildUi()
{
    resize(644, 454);

    // --- left: profiles
    auto *profilePanel = new QWidget(this);
    profilePanel->setFixedWidth(179);
    auto *left = new QVBoxLayout(profilePanel);
    left->setContentsMargins(4, 4, 4, 4);
    auto *heading = new QLabel(QStringLiteral("Profile"), profilePanel);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    ProfileListBox = named(new QListWidget(profilePanel), QStringLiteral("ProfileListBox"));
    ProfileListBox->setItemDelegate(new FixedRowDelegate(17, ProfileListBox));
    btnNew = named(new QPushButton(QStringLiteral("Neu"), profilePanel), QStringLiteral("btnNew"));
    btnDelete = named(new QPushButton(QStringLiteral("Löschen"), profilePanel),
                      QStringLiteral("btnDelete"));
    btnNew->setAutoDefault(false);
    btnDelete->setAutoDefault(false);
    btnDelete->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnNew);
    buttons->addWidget(btnDelete);
    left->addWidget(heading);
    left->addWidget(ProfileListBox, 1);
    left->addLayout(buttons);

    PageControl = named(new QTabWidget(this), QStringLiteral("PageControl"));
    tsAllgemein = named(new QWidget(PageControl), QStringLiteral("tsAllgemein"));
    tsOptionen = named(new QWidget(PageControl), QStringLiteral("tsOptionen"));
    PageControl->addTab(tsAllgemein, QStringLiteral("Allgemein"));
    PageControl->addTab(tsOptionen, QStringLiteral("Optionen"));

    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 6, 6, 6);
    main->addWidget(profilePanel);
    main->addWidget(PageControl, 1);

    // --- "Allgemein"
    QWidget *g = tsAllgemein;
    auto *grid = new QGridLayout(g);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Bildarchiv Verzeichnis"), g), row++, 0, 1, 4);
    grid->addWidget(folderField(g, ImageDestinationDir, ImageDestinationDirButton,
                                QStringLiteral("ImageDestinationDir")),
                    row++, 0, 1, 4);
    ImageAutoSave = named(new QCheckBox(QStringLiteral("Automatisch im Bildarchiv speichern"), g),
                          QStringLiteral("ImageAutoSave"));
    grid->addWidget(ImageAutoSave, row++, 0, 1, 4);

    // Where the archive's table lives; the server's fields only when chosen.
    ArchiveDatabaseBox = named(new QComboBox(g), QStringLiteral("ArchiveDatabaseBox"));
    ArchiveDatabaseBox->addItems({QStringLiteral("Eingebettet"), QStringLiteral("Server")});
    btnArchiveTransfer = named(new QPushButton(QStringLiteral("Archiv übertragen…"), g),
                               QStringLiteral("btnArchiveTransfer"));
    btnArchiveTransfer->setAutoDefault(false);
    btnArchiveTransfer->setToolTip(
        QStringLiteral("Kopiert das eingebettete Bildarchiv dieses Arbeitsplatzes in das "
                       "Bildarchiv auf dem Server (bereits übertragene Einträge werden "
                       "übersprungen)."));
    auto *dbRow = new QHBoxLayout;
    dbRow->addWidget(new QLabel(QStringLiteral("Bildarchiv Datenbank:"), g));
    dbRow->addWidget(ArchiveDatabaseBox);
    dbRow->addStretch(1);
    dbRow->addWidget(btnArchiveTransfer);
    grid->addLayout(dbRow, row++, 0, 1, 4);
    ArchiveServerPanel = named(new QWidget(g), QStringLiteral("ArchiveServerPanel"));
    auto *server = new QGridLayout(ArchiveServerPanel);
    server->setContentsMargins(12, 0, 0, 0);
    ArchiveServiceEd = named(new QLineEdit(ArchiveServerPanel), QStringLiteral("ArchiveServiceEd"));
    ArchiveServiceEd->setPlaceholderText(QStringLiteral("aus pg_service.conf"));
    ArchiveHostEd = named(new QLineEdit(ArchiveServerPanel), QStringLiteral("ArchiveHostEd"));
    ArchivePortEd = named(new QSpinBox(ArchiveServerPanel), QStringLiteral("ArchivePortEd"));
    ArchivePortEd->setRange(1, 65535);
    ArchivePortEd->setValue(5432);
    ArchiveDatabaseEd =
        named(new QLineEdit(ArchiveServerPanel), QStringLiteral("ArchiveDatabaseEd"));
    ArchiveUserEd = named(new QLineEdit(ArchiveServerPanel), QStringLiteral("ArchiveUserEd"));
    server->addWidget(new QLabel(QStringLiteral("Dienst"), ArchiveServerPanel), 0, 0);
    server->addWidget(ArchiveServiceEd, 0, 1, 1, 3);
    server->addWidget(new QLabel(QStringLiteral("oder Server"), ArchiveServerPanel), 1, 0);
    server->addWidget(ArchiveHostEd, 1, 1);
    server->addWidget(new QLabel(QStringLiteral("Port"), ArchiveServerPanel), 1, 2);
    server->addWidget(ArchivePortEd, 1, 3);
    server->addWidget(new QLabel(QStringLiteral("Datenbank"), ArchiveServerPanel), 2, 0);
    server->addWidget(ArchiveDatabaseEd, 2, 1);
    server->addWidget(new QLabel(QStringLiteral("Benutzer"), ArchiveServerPanel), 2, 2);
    server->addWidget(ArchiveUserEd, 2, 3);
    ArchivePasswordHint = named(
        new QLabel(QStringLiteral("Das Passwort speichert Portrika nicht: Es steht wie für die "
                                  "PostgreSQL-Programme in der Datei ~/.pgpass (nur für Sie "
                                  "lesbar, Rechte 0600)."),
                   ArchiveServerPanel),
        QStringLiteral("ArchivePasswordHint"));
    ArchivePasswordHint->setWordWrap(true);
    ArchivePasswordHint->setMinimumHeight(3 * ArchivePasswordHint->fontMetrics().lineSpacing());
    server->addWidget(ArchivePasswordHint, 3, 0, 1, 4);
    grid->addWidget(ArchiveServerPanel, row++, 0, 1, 4);
    auto showServer = [this] {
        const bool onServer = ArchiveDatabaseBox->currentIndex() == 1;
        ArchiveServerPanel->setVisible(onServer);
        btnArchiveTransfer->setEnabled(onServer);
    };
    connect(ArchiveDatabaseBox, &QComboBox::currentIndexChanged, this, showServer);
    connect(btnArchiveTransfer, &QPushButton::clicked, this, [this] {
        // The server named here is the one the transfer goes to.
        storeArchiveConnection();
        emit ArchiveTransferRequested();
    });
    showServer();

    grid->addWidget(new QLabel(QStringLiteral("Bild Speichern Verzeichnis"), g), row++, 0, 1, 4);
    grid->addWidget(
        folderField(g, ImageSaveDir, ImageSaveDirButton, QStringLiteral("ImageSaveDir")), row++, 0,
        1, 4);
    ImageAutoSave2 = named(new QCheckBox(QStringLiteral("Automatisch speichern"), g),
                           QStringLiteral("ImageAutoSave2"));
    grid->addWidget(ImageAutoSave2, row++, 0, 1, 4);

    // The stored controls get their entries and values from the settings
    // (bindControls, showSettings).
    FileNameEd = named(new QLineEdit(g), QStringLiteral("FileNameEd"));
    FileVarCombo = named(new QComboBox(g), QStringLiteral("FileVarCombo"));
    FileTypCombo = named(new QComboBox(g), QStringLiteral("FileTypCombo"));
    grid->addWidget(new QLabel(QStringLiteral("Variable"), g), row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Format"), g), row++, 2);
    grid->addWidget(FileNameEd, row, 0);
    grid->addWidget(FileVarCombo, row, 1);
    grid->addWidget(FileTypCombo, row++, 2);
    ScaleImageCk = named(
        new QCheckBox(QStringLiteral("Bild auf Ausgabegröße der Bundesdruckerei skalieren"), g),
        QStringLiteral("ScaleImageCk"));
    grid->addWidget(ScaleImageCk, row++, 0, 1, 4);

    SchabloneBox = named(new QComboBox(g), QStringLiteral("SchabloneBox"));
    SchabloneBox->setToolTip(
        QStringLiteral("Schablonen, drücken Sie  ENTF um einen Eintrag zu löschen"));
    PrintProfileBox = named(new QComboBox(g), QStringLiteral("PrintProfileBox"));
    PrintProfileBox->setToolTip(
        QStringLiteral("Druckprofile, drücken Sie  ENTF um einen Eintrag zu löschen"));
    SchabloneBox->installEventFilter(this);
    PrintProfileBox->installEventFilter(this);
    // Long template or printer profile names must not widen the window;
    // the open list still shows them whole.
    for (QComboBox *box : {SchabloneBox, PrintProfileBox}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    grid->addWidget(new QLabel(QStringLiteral("Standard Schablone"), g), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("Standard Druckprofil"), g), row++, 1, 1, 2);
    grid->addWidget(SchabloneBox, row, 0);
    grid->addWidget(PrintProfileBox, row++, 1, 1, 2);

    ImageCount = named(new QComboBox(g), QStringLiteral("ImageCount"));
    FrameSize = named(new QLineEdit(g), QStringLiteral("FrameSize"));
    FrameSize->setAlignment(Qt::AlignRight);
    FrameSize->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,5}")), FrameSize));
    grid->addWidget(new QLabel(QStringLiteral("Standard Bildanzahl"), g), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("Bildabstand Pixel"), g), row++, 1);
    grid->addWidget(ImageCount, row, 0);
    grid->addWidget(FrameSize, row++, 1);

    PrintAfterCrop =
        named(new QCheckBox(
                  QStringLiteral("Bild sofort Drucken (Nur mit Standard Druckprofil möglich)"), g),
              QStringLiteral("PrintAfterCrop"));
    RotateBeforeTileImg =
        named(new QCheckBox(
                  QStringLiteral(
                      "Bild vor dem Druck 90° drehen (Achtung bei 10x15 nur bis max. 6 Bilder)"),
                  g),
              QStringLiteral("RotateBeforeTileImg"));
    grid->addWidget(PrintAfterCrop, row++, 0, 1, 4);
    grid->addWidget(RotateBeforeTileImg, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // --- "Optionen"
    QWidget *o = tsOptionen;
    auto *opts = new QVBoxLayout(o);
    AutoWhiteBalance = named(new QCheckBox(QStringLiteral("Automatischer Weißabgleich"), o),
                             QStringLiteral("AutoWhiteBalance"));
    ShowBlackWhite = named(new QCheckBox(QStringLiteral("Schwarzweiß Funktion deaktivieren"), o),
                           QStringLiteral("ShowBlackWhite"));
    ShowGradation = named(new QCheckBox(QStringLiteral("Gradation Funktion deaktivieren"), o),
                          QStringLiteral("ShowGradation"));
    ShowRotate = named(new QCheckBox(QStringLiteral("Schrittweise Bilddrehung deaktivieren"), o),
                       QStringLiteral("ShowRotate"));
    WhiteBalancePipette =
        named(new QCheckBox(QStringLiteral("Weißabgleich Pipette deaktivieren"), o),
              QStringLiteral("WhiteBalancePipette"));
    for (QWidget *w : std::initializer_list<QWidget *>{
             AutoWhiteBalance, ShowBlackWhite, ShowGradation, ShowRotate, WhiteBalancePipette})
        opts->addWidget(w);
    opts->addSpacing(12);
    opts->addWidget(new QLabel(QStringLiteral("Bilddrehung  nach dem Öffnen"), o));
    ImgAutoRotate = named(new QRadioButton(QStringLiteral("Bild automatisch drehen"), o),
                          QStringLiteral("ImgAutoRotate"));
    ImgRotateRight = named(new QRadioButton(QStringLiteral("Bild nach Rechts drehen"), o),
                           QStringLiteral("ImgRotateRight"));
    ImgRotateLeft = named(new QRadioButton(QStringLiteral("Bild nach Links drehen"), o),
                          QStringLiteral("ImgRotateLeft"));
    RotateGroup = new QButtonGroup(this);
    RotateGroup->setExclusive(true);
    for (QRadioButton *b : {ImgAutoRotate, ImgRotateRight, ImgRotateLeft}) {
        RotateGroup->addButton(b);
        opts->addWidget(b);
    }
    opts->addSpacing(12);
    AutoPlaceTemplate =
        named(new QCheckBox(QStringLiteral("Schablone automatisch auf das Gesicht setzen"), o),
              QStringLiteral("AutoPlaceTemplate"));
    AutoPlaceTemplate->setToolTip(
        QStringLiteral("Nach der Wahl der Schablone wird sie auf das gefundene Gesicht gesetzt, "
                       "wenn für diese Schablone und Bildgröße noch keine Position gespeichert "
                       "ist."));
    opts->addWidget(AutoPlaceTemplate);
    opts->addSpacing(6);
    buildPaperGroup(o);
    opts->addWidget(PaperGroup);
    opts->addStretch(1);
}

// --- the controls and the settings

void TEinstellungenFm::bindControls()
{
    for (const Field &f : StoredSettings::fields()) {
        if (f.kind == Kind::ListText)
            continue; // a list's text is its selected entry
        QWidget *w = findChild<QWidget *>(f.control);
        Q_ASSERT(w);
        m_bound.append({&f, w});
        switch (f.kind) {
        case Kind::Checked:
            connect(qobject_cast<QAbstractButton *>(w), &QAbstractButton::toggled, this,
                    [this, &f](bool on) { edit(f, on); });
            break;
        case Kind::Option:
            // The group unchecks the previous button first; the model's rule
            // does the same once the new one arrives.
            connect(qobject_cast<QAbstractButton *>(w), &QAbstractButton::toggled, this,
                    [this, &f](bool on) {
                        if (on)
                            edit(f, true);
                    });
            break;
        case Kind::Text:
            connect(qobject_cast<QLineEdit *>(w), &QLineEdit::textChanged, this,
                    [this, &f](const QString &text) { edit(f, text); });
            break;
        case Kind::ItemIndex: {
            auto *box = qobject_cast<QComboBox *>(w);
            box->addItems(f.items);
            connect(box, &QComboBox::currentIndexChanged, this,
                    [this, &f](int index) { edit(f, index); });
            break;
        }
        case Kind::ListIndex: {
            auto *box = qobject_cast<QComboBox *>(w);
            connect(box, &QComboBox::currentIndexChanged, this,
                    [this, &f, box] { editList(f, box); });
            // Picked by the user: a selection kept from a profile is given up.
            connect(box, &QComboBox::activated, this, [this, &f] {
                const StoredSettings::ListMembers m = StoredSettings::listMembers(f.choices);
                m_settings.update([&m](SettingsValues &v) { v.*m.kept = {}; });
            });
            break;
        }
        case Kind::ListText:
            break;
        }
    }
    connect(ImageDestinationDir, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_settings.update([&text](SettingsValues &v) { v.ImageDestinationDir = text; });
    });
}

void TEinstellungenFm::edit(const Field &field, const QVariant &value)
{
    if (valueOf(m_settings.values(), field) == value)
        return; // the control shows the model
    if (field.kind == Kind::Checked && value.toBool() && isVisible()) {
        const auto member = std::get<bool SettingsValues::*>(field.member);
        if ((member == &SettingsValues::ImageAutoSave && !ImageAutoSaveClick()) ||
            (member == &SettingsValues::ImageAutoSave2 && !ImageAutoSave2Click())) {
            showSettings(); // unchecked again
            return;
        }
    }
    m_settings.update([&](SettingsValues &v) { setValueOf(v, field, value); });
    // The model may have kept its value (the pipette's rule): show it.
    showSettings();
}

void TEinstellungenFm::editList(const Field &field, QComboBox *box)
{
    const StoredSettings::ListMembers m = StoredSettings::listMembers(field.choices);
    const int index = box->currentIndex();
    if (m_settings.values().*m.index == index)
        return;
    const QString text = box->currentText();
    m_settings.update([&](SettingsValues &v) {
        v.*m.index = index;
        v.*m.text = text;
    });
}

void TEinstellungenFm::showSettings()
{
    const SettingsValues &s = m_settings.values();
    for (const BoundControl &c : std::as_const(m_bound)) {
        const Field &f = *c.field;
        switch (f.kind) {
        case Kind::Checked:
        case Kind::Option: {
            // Of the radio buttons only the checked one is set; the group
            // unchecks the others.
            auto *b = qobject_cast<QAbstractButton *>(c.widget);
            const bool on = s.*std::get<bool SettingsValues::*>(f.member);
            if (b->isChecked() != on && (on || f.kind == Kind::Checked))
                b->setChecked(on);
            break;
        }
        case Kind::Text: {
            auto *e = qobject_cast<QLineEdit *>(c.widget);
            const QString &text = s.*std::get<QString SettingsValues::*>(f.member);
            if (e->text() != text)
                e->setText(text);
            break;
        }
        case Kind::ItemIndex:
        case Kind::ListIndex: {
            auto *box = qobject_cast<QComboBox *>(c.widget);
            const int index = s.*std::get<int SettingsValues::*>(f.member);
            if (box->currentIndex() == index)
                break;
            if (index >= -1 && index < box->count()) {
                box->setCurrentIndex(index);
            } else if (f.kind == Kind::ListIndex) {
                // An entry the list lacks: nothing shown, the setting stays.
                const QSignalBlocker quiet(box);
                box->setCurrentIndex(-1);
            }
            break;
        }
        case Kind::ListText:
            break;
        }
    }
    if (ImageDestinationDir->text() != s.ImageDestinationDir)
        ImageDestinationDir->setText(s.ImageDestinationDir);
}

QComboBox *TEinstellungenFm::listBox(Choices list) const
{
    return list == Choices::Templates ? SchabloneBox : PrintProfileBox;
}

void TEinstellungenFm::showChoices(Choices list)
{
    // The entries are the model's; refilling them is no choice of the user.
    QComboBox *box = listBox(list);
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(m_settings.choices(list));
    const int index = m_settings.values().*StoredSettings::listMembers(list).index;
    box->setCurrentIndex(index >= -1 && index < box->count() ? index : -1);
}

// --- profiles

void TEinstellungenFm::restoreProfile()
{
    m_store.restore();
    checkRestoredAutoSaves();
}

void TEinstellungenFm::checkRestoredAutoSaves()
{
    // The automatic-save checks judge the restored profile as a whole, and
    // also when the box was checked before the restore but the new values
    // no longer allow it. A restore into the hidden window (start-up,
    // "Öffnen") takes the profile as it was stored.
    if (!isVisible())
        return;
    if (m_settings.values().ImageAutoSave) {
        if (const QString problem = SettingsChecks::autoSaveProblem(m_settings.values());
            !problem.isEmpty()) {
            m_dialogs.message(problem);
            m_settings.update([](SettingsValues &v) { v.ImageAutoSave = false; });
        }
    }
    if (m_settings.values().ImageAutoSave2) {
        if (const QString problem = SettingsChecks::autoSave2Problem(m_settings.values());
            !problem.isEmpty()) {
            m_dialogs.message(problem);
            m_settings.update([](SettingsValues &v) { v.ImageAutoSave2 = false; });
        }
    }
}

bool TEinstellungenFm::StoreSettings() { return m_store.StoreSettings(); }

void TEinstellungenFm::runGuarded(const std::function<void()> &work)
{
    // Handlers run from the event loop, which must never see an exception.
    try {
        work();
    } catch (const PortrikaError &e) {
        m_dialogs.error(e.message());
    }
}

void TEinstellungenFm::AktivateProfileByName(const QString &profileName, bool storeIt)
{
    m_store.activate(profileName, storeIt);
    checkRestoredAutoSaves();
    m_store.takeOverFrameSize();
    emit AnzahlChangeEvent(m_settings.values().ImageCount);
}

void TEinstellungenFm::InitPropertys()
{
    m_settings.update([this](SettingsValues &v) {
        v.FrameSize = QString::number(m_settings.framesize());
        // Filled anew below, with nothing selected.
        v.SchabloneBoxIndex = -1;
        v.PrintProfileBoxIndex = -1;
    });
    m_settings.setChoices(Choices::Templates, TemplateNames ? TemplateNames() : QStringList());
    m_settings.setChoices(Choices::PrintProfiles,
                          PrinterProfileNames ? PrinterProfileNames() : QStringList());

    const QStringList profiles = m_store.profiles().profileNames();
    m_selecting = true;
    ProfileListBox->clear();
    ProfileListBox->addItems(profiles);
    m_selecting = false;
    try {
        if (!profiles.isEmpty()) {
            selectProfileRow(0);
            m_store.loadProfile(ProfileIndex::kStandardProfile);
            // An index without it (edited by hand) got it appended just now.
            if (ProfileListBox->findItems(ProfileIndex::kStandardProfile, Qt::MatchFixedString)
                    .isEmpty())
                ProfileListBox->addItem(ProfileIndex::kStandardProfile);
        } else if (m_store.saveNewProfile(ProfileIndex::kStandardProfile)) {
            ProfileListBox->addItem(ProfileIndex::kStandardProfile);
            selectProfileRow(0);
        }
        // "Standard Profile" must hold values: every ordinary open restores
        // it, and from an empty file that would keep whatever profile was
        // shown before, which the next close then writes into it.
        const int restored = m_store.restore();
        checkRestoredAutoSaves();
        if (restored == 0 && m_store.isBound())
            m_store.StoreSettings();
    } catch (const PortrikaError &e) {
        // Start-up goes on with the defaults and no bound profile.
        m_dialogs.error(e.message());
    }
    m_store.readArchiveFolder();
    showArchiveConnection(m_store.archiveConnection());
    m_store.takeOverFrameSize();
    updateDeleteButton();
}

QDialog::DialogCode TEinstellungenFm::ShowEx()
{
    // A stored default the list could not show before may exist now.
    m_settings.setChoices(Choices::PrintProfiles,
                          PrinterProfileNames ? PrinterProfileNames() : QStringList());
    m_formClosed = false;
    const int result = exec();
    m_store.takeOverFrameSize();
    return result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void TEinstellungenFm::selectProfileRow(int row)
{
    m_selecting = true;
    ProfileListBox->setCurrentRow(row);
    m_selecting = false;
    updateDeleteButton();
}

void TEinstellungenFm::updateDeleteButton()
{
    btnDelete->setEnabled(ProfileListBox->currentRow() > 0);
}

// --- window events

void TEinstellungenFm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TEinstellungenFm::FormShow()
{
    m_formClosed = false;
    PageControl->setCurrentWidget(tsAllgemein);
    if (ReadAutoPlace)
        AutoPlaceTemplate->setChecked(ReadAutoPlace());
    if (QListWidgetItem *item = ProfileListBox->currentItem())
        AktivateProfileByName(item->text(), false);
}

void TEinstellungenFm::done(int result)
{
    if (isVisible() && !m_formClosed) {
        m_formClosed = true;
        FormClose();
    }
    QDialog::done(result);
}

void TEinstellungenFm::FormClose()
{
    m_store.takeOverFrameSize();
    if (m_store.isBound())
        m_store.StoreSettings();
    m_store.storeArchiveFolder();
    storeArchiveConnection();
    if (WriteAutoPlace)
        WriteAutoPlace(AutoPlaceTemplate->isChecked());
}

ArchiveConnection TEinstellungenFm::archiveConnection() const
{
    ArchiveConnection c;
    c.server = ArchiveDatabaseBox->currentIndex() == 1;
    c.service = ArchiveServiceEd->text().trimmed();
    c.host = ArchiveHostEd->text().trimmed();
    c.port = ArchivePortEd->value();
    c.database = ArchiveDatabaseEd->text().trimmed();
    c.user = ArchiveUserEd->text().trimmed();
    return c;
}

void TEinstellungenFm::showArchiveConnection(const ArchiveConnection &c)
{
    ArchiveDatabaseBox->setCurrentIndex(c.server ? 1 : 0);
    ArchiveServiceEd->setText(c.service);
    ArchiveHostEd->setText(c.host);
    ArchivePortEd->setValue(c.port);
    ArchiveDatabaseEd->setText(c.database);
    ArchiveUserEd->setText(c.user);
}

void TEinstellungenFm::storeArchiveConnection()
{
    if (m_store.storeArchiveConnection(archiveConnection()))
        emit ArchiveConnectionChanged();
}

bool TEinstellungenFm::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == SchabloneBox || watched == PrintProfileBox) &&
        event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        const StoredSettings::ListMembers m = StoredSettings::listMembers(
            watched == SchabloneBox ? Choices::Templates : Choices::PrintProfiles);
        m_settings.update([&m](SettingsValues &v) {
            v.*m.kept = {};
            v.*m.index = -1;
        });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- handlers

void TEinstellungenFm::ProfileListBoxClick()
{
    if (QListWidgetItem *item = ProfileListBox->currentItem())
        AktivateProfileByName(item->text(), true);
}

void TEinstellungenFm::btnNewClick()
{
    QString answer;
    for (;;) {
        const std::optional<QString> typed =
            m_dialogs.inputBox(QStringLiteral("New Profile"), QStringLiteral("Name"), answer);
        if (!typed)
            return;
        answer = *typed;
        if (!ProfileListBox->findItems(answer, Qt::MatchFixedString).isEmpty()) {
            m_dialogs.message(QStringLiteral("Wählen Sie bitte einen eindeutigen Namen aus"));
            continue;
        }
        if (const QString problem = ProfileIndex::profileNameProblem(answer); !problem.isEmpty()) {
            m_dialogs.message(problem);
            continue;
        }
        break;
    }
    // The new profile starts with the values shown now; its file is empty,
    // so the restore changes nothing.
    m_store.saveNewProfile(answer);
    restoreProfile();
    m_selecting = true;
    ProfileListBox->addItem(ProfileIndex::upperCaseName(answer));
    m_selecting = false;
    selectProfileRow(ProfileListBox->count() - 1);
}

void TEinstellungenFm::btnDeleteClick()
{
    if (!m_dialogs.confirmWarning(
            QStringLiteral("Soll das Einstellungsprofil wirklich gelöscht werden?")))
        return;
    const int row = ProfileListBox->currentRow();
    if (row <= 0)
        return;
    m_store.deleteProfile(ProfileListBox->item(row)->text());
    m_selecting = true;
    delete ProfileListBox->takeItem(row);
    m_selecting = false;
    selectProfileRow(0);
    AktivateProfileByName(ProfileListBox->item(0)->text(), false);
}

bool TEinstellungenFm::ImageAutoSaveClick()
{
    SettingsValues wanted = m_settings.values();
    wanted.ImageAutoSave = true;
    const QString problem = SettingsChecks::autoSaveProblem(wanted);
    if (!problem.isEmpty())
        m_dialogs.message(problem);
    return problem.isEmpty();
}

bool TEinstellungenFm::ImageAutoSave2Click()
{
    SettingsValues wanted = m_settings.values();
    wanted.ImageAutoSave2 = true;
    const QString problem = SettingsChecks::autoSave2Problem(wanted);
    if (!problem.isEmpty())
        m_dialogs.message(problem);
    return problem.isEmpty();
}

void TEinstellungenFm::browseFolder(QLineEdit *field)
{
    const QString chosen = m_dialogs.chooseFolder(QStringLiteral("Verzeichnis auswählen"),
                                                  SettingsChecks::browseStart(field->text()));
    if (!chosen.isEmpty())
        field->setText(chosen);
}

void TEinstellungenFm::ImageDestinationDirPropertiesButtonClick()
{
    browseFolder(ImageDestinationDir);
}

void TEinstellungenFm::ImageSaveDirPropertiesButtonClick() { browseFolder(ImageSaveDir); }

void TEinstellungenFm::ImageCountPropertiesChange()
{
    emit AnzahlChangeEvent(ImageCount->currentIndex());
}
