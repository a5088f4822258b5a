#include "teinstellungenfm.h"

#include "platform/archiveconnection.h"
#include "platform/clientroutines.h"
#include "platform/dialogservice.h"
#include "platform/imagecount.h"
#include "platform/portrikaerror.h"
#include "platform/ui/fixedrowdelegate.h"
#include "settings/profileindex.h"
#include "settings/profileservice.h"
#include "settings/settingsmodel.h"
#include "settings/storedsettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCheckFolder = QStringLiteral("Bitte geben Sie ein Verzeichnis an!");
const QString kBadFolder = QStringLiteral("Das Verzeichnis ist ungültig!");
const QString kNeedOneByOne = QStringLiteral("Die Bildanzahl muss 1x1 betragen!");
const QString kNeedFileName = QStringLiteral("Geben Sie einen Dateinamen an!");
constexpr int kMaxFrameSize = 10000; // px; beyond this a sheet could not be built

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

} // namespace

TEinstellungenFm::TEinstellungenFm(SettingsModel &settings, ProfileService &profiles,
                                   DialogService &dialogs, QWidget *parent)
    : QDialog(parent), cxPropertiesStore(dialogs), m_settings(settings), m_profiles(profiles),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EinstellungenFm"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    buildUi();
    bindStore();

    connect(ProfileListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!m_selecting)
            runGuarded([this] { ProfileListBoxClick(); });
        updateDeleteButton();
    });
    connect(btnNew, &QPushButton::clicked, this, [this] { runGuarded([this] { btnNewClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { runGuarded([this] { btnDeleteClick(); }); });
    connect(ImageAutoSave, &QCheckBox::toggled, this, [this] { ImageAutoSaveClick(); });
    connect(ImageAutoSave2, &QCheckBox::toggled, this, [this] { ImageAutoSave2Click(); });
    connect(ImageDestinationDirButton, &QToolButton::clicked, this,
            [this] { ImageDestinationDirPropertiesButtonClick(); });
    connect(ImageSaveDirButton, &QToolButton::clicked, this,
            [this] { ImageSaveDirPropertiesButtonClick(); });
    connect(ImageCount, &QComboBox::currentIndexChanged, this,
            [this] { ImageCountPropertiesChange(); });
    connect(WhiteBalancePipette, &QCheckBox::toggled, this,
            [this] { WhiteBalancePipettePropertiesChange(); });
    connect(SchabloneBox, &QComboBox::activated, this, [this] { m_pendingSchablone = {}; });
    connect(PrintProfileBox, &QComboBox::activated, this, [this] { m_pendingPrintProfile = {}; });

    // The mirror is connected after the handlers above, so it sees what they
    // left (an automatic-save box they unchecked again, say).
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, &TEinstellungenFm::updateSettings);
    connect(&m_settings, &SettingsModel::changed, this, &TEinstellungenFm::applyModel);
    for (QRadioButton *button : findChildren<QRadioButton *>())
        connect(button, &QRadioButton::toggled, this, &TEinstellungenFm::updateSettings);
    for (QLineEdit *field : {ImageDestinationDir, ImageSaveDir, FileNameEd, FrameSize})
        connect(field, &QLineEdit::textChanged, this, &TEinstellungenFm::updateSettings);
    for (QComboBox *box : {FileVarCombo, FileTypCombo, SchabloneBox, PrintProfileBox, ImageCount})
        connect(box, &QComboBox::currentIndexChanged, this, &TEinstellungenFm::updateSettings);
    updateSettings();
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

    FileNameEd = named(new QLineEdit(QStringLiteral("Bildname"), g), QStringLiteral("FileNameEd"));
    FileVarCombo = named(new QComboBox(g), QStringLiteral("FileVarCombo"));
    FileVarCombo->addItems({QStringLiteral("LEER"), QStringLiteral("DATUM"), QStringLiteral("UID"),
                            QStringLiteral("Zufall 8 Zeichen"), QStringLiteral("Zufall 6 Zeichen"),
                            QStringLiteral("Zufall 4 Zeichen")});
    FileTypCombo = named(new QComboBox(g), QStringLiteral("FileTypCombo"));
    FileTypCombo->addItems({QStringLiteral("JPG"), QStringLiteral("JP2")});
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
    ImageCount->addItems(imageCountLabels());
    // The gap's initial text never survives start-up: InitPropertys writes
    // the model's gap into it before the first restore.
    FrameSize = named(new QLineEdit(QStringLiteral("20"), g), QStringLiteral("FrameSize"));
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
    ImgAutoRotate->setChecked(true);
    opts->addSpacing(12);
    AutoPlaceTemplate =
        named(new QCheckBox(QStringLiteral("Schablone automatisch auf das Gesicht setzen"), o),
              QStringLiteral("AutoPlaceTemplate"));
    AutoPlaceTemplate->setToolTip(
        QStringLiteral("Nach der Wahl der Schablone wird sie auf das gefundene Gesicht gesetzt, "
                       "wenn für diese Schablone und Bildgröße noch keine Position gespeichert "
                       "ist."));
    opts->addWidget(AutoPlaceTemplate);
    opts->addStretch(1);
}

// --- store binding

void TEinstellungenFm::bindStore()
{
    using StoredSettings::Kind;
    const QString checked = QStringLiteral("Checked");
    const QString text = QStringLiteral("Text");
    const QString index = QStringLiteral("ItemIndex");
    for (const StoredSettings::Control &c : StoredSettings::controls()) {
        QWidget *w = findChild<QWidget *>(c.name);
        Q_ASSERT(w);
        switch (c.kind) {
        case Kind::Checked: {
            auto *b = qobject_cast<QAbstractButton *>(w);
            cxPropertiesStore.addProperty({c.name, checked,
                                           [b] { return QVariant(b->isChecked()); },
                                           [b](const QVariant &v) { b->setChecked(v.toBool()); }});
            break;
        }
        case Kind::Text: {
            auto *e = qobject_cast<QLineEdit *>(w);
            cxPropertiesStore.addProperty({c.name, text, [e] { return QVariant(e->text()); },
                                           [e](const QVariant &v) { e->setText(v.toString()); }});
            break;
        }
        case Kind::ItemIndex: {
            auto *box = qobject_cast<QComboBox *>(w);
            cxPropertiesStore.addProperty({c.name, index,
                                           [box] { return QVariant(box->currentIndex()); },
                                           [box](const QVariant &v) {
                                               // A fixed list cannot show an index it lacks; keep
                                               // the current one.
                                               if (v.toInt() >= -1 && v.toInt() < box->count())
                                                   box->setCurrentIndex(v.toInt());
                                           }});
            break;
        }
        case Kind::ListAndText: {
            auto *box = qobject_cast<QComboBox *>(w);
            cxPropertiesStore.addProperty(
                {c.name, index,
                 [this, box] {
                     const PendingSelection &p = pendingFor(box);
                     return QVariant(p.index ? *p.index : box->currentIndex());
                 },
                 [this, box](const QVariant &v) { setListIndex(box, v.toInt()); }});
            cxPropertiesStore.addProperty(
                {c.name, text,
                 [this, box] {
                     const PendingSelection &p = pendingFor(box);
                     return QVariant(p.text ? *p.text : box->currentText());
                 },
                 [this, box](const QVariant &v) { setListText(box, v.toString()); }});
            break;
        }
        }
    }
}

TEinstellungenFm::PendingSelection &TEinstellungenFm::pendingFor(QComboBox *box)
{
    return box == SchabloneBox ? m_pendingSchablone : m_pendingPrintProfile;
}

void TEinstellungenFm::setListIndex(QComboBox *box, int index)
{
    PendingSelection &p = pendingFor(box);
    p = {};
    if (index >= -1 && index < box->count())
        box->setCurrentIndex(index);
    else
        p.index = index;
}

void TEinstellungenFm::setListText(QComboBox *box, const QString &text)
{
    PendingSelection &p = pendingFor(box);
    if (text.isEmpty()) {
        p.text.reset();
        if (!p.index)
            return;
        // An index the list lacks, without a name: nothing to select.
        box->setCurrentIndex(-1);
        return;
    }
    // The name decides: lists filled by the program may have changed order
    // since the profile was written.
    const int found = box->findText(text, Qt::MatchFixedString);
    if (found >= 0) {
        box->setCurrentIndex(found);
        p = {};
        return;
    }
    // The entry no longer (or not yet) exists: select nothing rather than
    // whatever now sits at the stored index, and keep the stored pair.
    if (!p.index)
        p.index = box->currentIndex();
    p.text = text;
    box->setCurrentIndex(-1);
}

int TEinstellungenFm::restoreValues()
{
    m_restoring = true;
    const int restored = cxPropertiesStore.RestoreFrom();
    m_restoring = false;
    // The automatic-save checks judge the restored profile as a whole, not
    // the half-restored state in between (ImageAutoSave2 comes before
    // ImageCount and ImageSaveDir in store order), and also when the box was
    // checked before the restore but the new values no longer allow it.
    if (isVisible()) {
        if (ImageAutoSave->isChecked() && !checkAutoSave())
            ImageAutoSave->setChecked(false);
        if (ImageAutoSave2->isChecked() && !checkAutoSave2())
            ImageAutoSave2->setChecked(false);
    }
    updateSettings();
    return restored;
}

void TEinstellungenFm::updateSettings()
{
    if (m_applying)
        return;
    SettingsValues s = m_settings.values();
    s.AutoWhiteBalance = AutoWhiteBalance->isChecked();
    s.FileNameEd = FileNameEd->text();
    s.FileTypCombo = FileTypCombo->currentIndex();
    s.FileVarCombo = FileVarCombo->currentIndex();
    s.FrameSize = FrameSize->text();
    s.ImageAutoSave = ImageAutoSave->isChecked();
    s.ImageAutoSave2 = ImageAutoSave2->isChecked();
    s.ImageCount = ImageCount->currentIndex();
    s.ImageSaveDir = ImageSaveDir->text();
    s.ImgAutoRotate = ImgAutoRotate->isChecked();
    s.ImgRotateLeft = ImgRotateLeft->isChecked();
    s.ImgRotateRight = ImgRotateRight->isChecked();
    s.PrintAfterCrop = PrintAfterCrop->isChecked();
    s.PrintProfileBoxIndex = PrintProfileBox->currentIndex();
    s.PrintProfileBoxText = PrintProfileBox->currentText();
    s.RotateBeforeTileImg = RotateBeforeTileImg->isChecked();
    s.ScaleImageCk = ScaleImageCk->isChecked();
    s.SchabloneBoxIndex = SchabloneBox->currentIndex();
    s.SchabloneBoxText = SchabloneBox->currentText();
    s.ShowBlackWhite = ShowBlackWhite->isChecked();
    s.ShowGradation = ShowGradation->isChecked();
    s.ShowRotate = ShowRotate->isChecked();
    s.WhiteBalancePipette = WhiteBalancePipette->isChecked();
    s.ImageDestinationDir = ImageDestinationDir->text();
    m_settings.setValues(s);
}

void TEinstellungenFm::applyModel()
{
    // Values changed elsewhere (not through these controls) are shown here,
    // so the next store writes them. The controls' own edits arrive here
    // too and change nothing.
    if (m_applying)
        return;
    m_applying = true;
    const SettingsValues &s = m_settings.values();
    auto check = [](QAbstractButton *b, bool v) {
        if (b->isChecked() != v)
            b->setChecked(v);
    };
    auto text = [](QLineEdit *e, const QString &v) {
        if (e->text() != v)
            e->setText(v);
    };
    auto index = [](QComboBox *box, int v) {
        if (box->currentIndex() != v && v >= -1 && v < box->count())
            box->setCurrentIndex(v);
    };
    check(AutoWhiteBalance, s.AutoWhiteBalance);
    text(FileNameEd, s.FileNameEd);
    index(FileTypCombo, s.FileTypCombo);
    index(FileVarCombo, s.FileVarCombo);
    text(FrameSize, s.FrameSize);
    check(ImageAutoSave, s.ImageAutoSave);
    check(ImageAutoSave2, s.ImageAutoSave2);
    index(ImageCount, s.ImageCount);
    text(ImageSaveDir, s.ImageSaveDir);
    check(ImgAutoRotate, s.ImgAutoRotate);
    check(ImgRotateLeft, s.ImgRotateLeft);
    check(ImgRotateRight, s.ImgRotateRight);
    check(PrintAfterCrop, s.PrintAfterCrop);
    // The list boxes take an index they cannot show as a pending selection.
    if (PrintProfileBox->currentIndex() != s.PrintProfileBoxIndex)
        setListIndex(PrintProfileBox, s.PrintProfileBoxIndex);
    if (SchabloneBox->currentIndex() != s.SchabloneBoxIndex)
        setListIndex(SchabloneBox, s.SchabloneBoxIndex);
    check(RotateBeforeTileImg, s.RotateBeforeTileImg);
    check(ScaleImageCk, s.ScaleImageCk);
    check(ShowBlackWhite, s.ShowBlackWhite);
    check(ShowGradation, s.ShowGradation);
    check(ShowRotate, s.ShowRotate);
    check(WhiteBalancePipette, s.WhiteBalancePipette);
    text(ImageDestinationDir, s.ImageDestinationDir);
    m_applying = false;
    updateSettings();
}

void TEinstellungenFm::takeOverFrameSize()
{
    const QString text = FrameSize->text().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                           [](QChar c) { return c.isDigit(); });
    if (ok && digitsOnly && value <= kMaxFrameSize) {
        m_settings.setFramesize(value);
        return;
    }
    m_dialogs.message(QStringLiteral("Der Bildabstand \"%1\" ist keine ganze Zahl von 0 bis %2.\n"
                                     "Es bleibt beim bisherigen Abstand von %3 Pixeln.")
                          .arg(text)
                          .arg(kMaxFrameSize)
                          .arg(m_settings.framesize()));
    // The field shows the gap that stays, so the profile stores a number
    // instead of repeating this message on every open.
    FrameSize->setText(QString::number(m_settings.framesize()));
}

bool TEinstellungenFm::StoreSettings()
{
    if (cxPropertiesStore.StoreTo())
        return true;
    m_dialogs.error(QStringLiteral("Die Einstellungen konnten nicht im Profil \"%1\" gespeichert "
                                   "werden:\n%2")
                        .arg(cxPropertiesStore.ProfileName, cxPropertiesStore.errorString()));
    return false;
}

void TEinstellungenFm::runGuarded(const std::function<void()> &work)
{
    // Handlers run from the event loop, which must never see an exception.
    try {
        work();
    } catch (const PortrikaError &e) {
        m_dialogs.error(e.message());
    }
}

// --- profile operations

void TEinstellungenFm::AktivateProfileByName(const QString &profileName, bool storeIt)
{
    if (storeIt && cxPropertiesStore.isBound())
        StoreSettings();
    m_profiles.LoadProfile(profileName, cxPropertiesStore);
    restoreValues();
    takeOverFrameSize();
    emit AnzahlChangeEvent(ImageCount->currentIndex());
}

void TEinstellungenFm::InitPropertys()
{
    FrameSize->setText(QString::number(m_settings.framesize()));
    SchabloneBox->clear();
    if (TemplateNames)
        SchabloneBox->addItems(TemplateNames());
    SchabloneBox->setCurrentIndex(-1);
    fillPrintProfiles();

    const QStringList profiles = m_profiles.profileNames();
    m_selecting = true;
    ProfileListBox->clear();
    ProfileListBox->addItems(profiles);
    m_selecting = false;
    try {
        if (!profiles.isEmpty()) {
            selectProfileRow(0);
            m_profiles.LoadProfile(ProfileIndex::kStandardProfile, cxPropertiesStore);
            // An index without it (edited by hand) got it appended just now.
            if (ProfileListBox->findItems(ProfileIndex::kStandardProfile, Qt::MatchFixedString)
                    .isEmpty())
                ProfileListBox->addItem(ProfileIndex::kStandardProfile);
        } else if (m_profiles.SaveNewProfile(ProfileIndex::kStandardProfile, cxPropertiesStore)) {
            ProfileListBox->addItem(ProfileIndex::kStandardProfile);
            selectProfileRow(0);
        }
        // "Standard Profile" must hold values: every ordinary open restores
        // it, and from an empty file that would keep whatever profile was
        // shown before, which the next close then writes into it.
        if (restoreValues() == 0 && cxPropertiesStore.isBound())
            StoreSettings();
    } catch (const PortrikaError &e) {
        // Start-up goes on with the defaults and no bound profile.
        m_dialogs.error(e.message());
    }
    ImageDestinationDir->setText(ClientRoutines::GetArchivPath());
    showArchiveConnection(ClientRoutines::GetArchivConnection());
    takeOverFrameSize();
    updateDeleteButton();
    updateSettings();
}

QDialog::DialogCode TEinstellungenFm::ShowEx()
{
    const PendingSelection pending = m_pendingPrintProfile;
    const int remembered = PrintProfileBox->currentIndex();
    fillPrintProfiles();
    if (pending.index || pending.text) {
        // A stored default the list could not show before may exist now.
        setListIndex(PrintProfileBox, pending.index.value_or(-1));
        if (pending.text)
            setListText(PrintProfileBox, *pending.text);
    } else if (remembered >= 0 && remembered < PrintProfileBox->count()) {
        PrintProfileBox->setCurrentIndex(remembered);
    }
    m_formClosed = false;
    const int result = exec();
    takeOverFrameSize();
    return result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void TEinstellungenFm::fillPrintProfiles()
{
    PrintProfileBox->clear();
    if (GetPrinterProfileList)
        PrintProfileBox->addItems(GetPrinterProfileList());
    PrintProfileBox->setCurrentIndex(-1); // filling selects the first entry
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
    takeOverFrameSize();
    if (cxPropertiesStore.isBound())
        StoreSettings();
    ClientRoutines::SetArchivPath(ImageDestinationDir->text());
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
    const ArchiveConnection now = archiveConnection();
    if (now == ClientRoutines::GetArchivConnection())
        return;
    ClientRoutines::SetArchivConnection(now);
    emit ArchiveConnectionChanged();
}

bool TEinstellungenFm::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == SchabloneBox || watched == PrintProfileBox) &&
        event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        auto *box = static_cast<QComboBox *>(watched);
        pendingFor(box) = {};
        box->setCurrentIndex(-1);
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
    m_profiles.SaveNewProfile(answer, cxPropertiesStore);
    restoreValues();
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
    m_profiles.DeleteProfile(ProfileListBox->item(row)->text());
    m_selecting = true;
    delete ProfileListBox->takeItem(row);
    m_selecting = false;
    selectProfileRow(0);
    AktivateProfileByName(ProfileListBox->item(0)->text(), false);
}

// The automatic saves need an existing folder; tells the user when not.
bool TEinstellungenFm::checkSaveFolder(const QString &dir)
{
    if (dir.isEmpty()) {
        m_dialogs.message(kCheckFolder);
        return false;
    }
    if (!QFileInfo(dir).isDir()) {
        m_dialogs.message(kBadFolder);
        return false;
    }
    return true;
}

bool TEinstellungenFm::checkAutoSave() { return checkSaveFolder(ImageDestinationDir->text()); }

bool TEinstellungenFm::checkAutoSave2()
{
    if (!checkSaveFolder(ImageSaveDir->text()))
        return false;
    if (!isOneByOne(ImageCount->currentIndex())) {
        m_dialogs.message(kNeedOneByOne);
        return false;
    }
    if (FileNameEd->text().isEmpty()) {
        m_dialogs.message(kNeedFileName);
        return false;
    }
    return true;
}

void TEinstellungenFm::ImageAutoSaveClick()
{
    // Only while the window is shown: a restore into the hidden window
    // (start-up, "Öffnen") takes the profile as it was stored.
    if (!ImageAutoSave->isChecked() || !isVisible())
        return;
    if (m_restoring)
        return; // checked once the whole profile is in
    if (!checkAutoSave())
        ImageAutoSave->setChecked(false);
}

void TEinstellungenFm::ImageAutoSave2Click()
{
    if (!ImageAutoSave2->isChecked() || !isVisible())
        return;
    if (m_restoring)
        return;
    if (!checkAutoSave2())
        ImageAutoSave2->setChecked(false);
}

void TEinstellungenFm::browseFolder(QLineEdit *field)
{
    const QString current = field->text();
    const QString start = QFileInfo(current).isDir() ? current : QString();
    const QString chosen = m_dialogs.chooseFolder(QStringLiteral("Verzeichnis auswählen"), start);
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
    updateSettings();
    emit AnzahlChangeEvent(ImageCount->currentIndex());
}

void TEinstellungenFm::WhiteBalancePipettePropertiesChange()
{
    if (AutoWhiteBalance->isChecked() && !WhiteBalancePipette->isChecked())
        WhiteBalancePipette->setChecked(true);
}
