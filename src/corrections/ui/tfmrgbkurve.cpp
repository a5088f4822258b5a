#include "corrections/ui/tfmrgbkurve.h"

#include "corrections/curvepresets.h"
#include "corrections/ui/colorcurve.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfmRGBKurve::TfmRGBKurve(CurvePresets &presets, DialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_presets(presets), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("fmRGBKurve"));
    setWindowTitle(QStringLiteral("RGB Kurve"));
    FormCreate();
}

void TfmRGBKurve::FormCreate()
{
    auto *layout = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    auto *channelRow = new QHBoxLayout;
    auto *channelLabel = new QLabel(QStringLiteral("Kanal"), this);
    cbChannel = new QComboBox(this);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("RGB"), QStringLiteral("Red"), QStringLiteral("Green"),
                         QStringLiteral("Blue")});
    channelLabel->setBuddy(cbChannel);
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(cbChannel, 1);
    left->addLayout(channelRow);
    IEColorCurve = new ColorCurve(this);
    IEColorCurve->setPointsFilled(false);
    IEColorCurve->setMinimumSize(300, 300);
    left->addWidget(IEColorCurve, 1);
    auto *resetRow = new QHBoxLayout;
    btnReset = new QPushButton(QStringLiteral("Kanal zurücksetzen"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnResetAll = new QPushButton(QStringLiteral("Alles zurücksetzen"), this);
    btnResetAll->setObjectName(QStringLiteral("btnResetAll"));
    resetRow->addWidget(btnReset);
    resetRow->addWidget(btnResetAll);
    left->addLayout(resetRow);
    layout->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    auto *presetBox = new QGroupBox(QStringLiteral("Vorlagen"), this);
    auto *presetLayout = new QVBoxLayout(presetBox);
    cbPreset2 = new QListWidget(presetBox);
    cbPreset2->setObjectName(QStringLiteral("cbPreset2"));
    presetLayout->addWidget(cbPreset2, 1);
    auto *presetButtons = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("Neu"), presetBox);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnUpdate = new QPushButton(QStringLiteral("Update"), presetBox);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnDelete = new QPushButton(QStringLiteral("Löschen"), presetBox);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    for (QPushButton *b : {btnAdd, btnUpdate, btnDelete}) {
        b->setAutoDefault(false);
        presetButtons->addWidget(b);
    }
    presetLayout->addLayout(presetButtons);
    right->addWidget(presetBox, 1);
    auto *closeRow = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    closeRow->addStretch();
    closeRow->addWidget(btnOk);
    closeRow->addWidget(btnCancel);
    right->addLayout(closeRow);
    layout->addLayout(right);
    for (QPushButton *b : {btnReset, btnResetAll, btnCancel})
        b->setAutoDefault(false);

    connect(cbChannel, &QComboBox::currentIndexChanged, this, &TfmRGBKurve::cbChannelChange);
    connect(btnReset, &QPushButton::clicked, this, &TfmRGBKurve::btnResetClick);
    connect(btnResetAll, &QPushButton::clicked, this, &TfmRGBKurve::btnResetAllClick);
    connect(cbPreset2, &QListWidget::itemClicked, this, &TfmRGBKurve::cbPreset2Click);
    connect(cbPreset2, &QListWidget::itemActivated, this, &TfmRGBKurve::cbPreset2Click);
    connect(btnAdd, &QPushButton::clicked, this, &TfmRGBKurve::btnAddClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TfmRGBKurve::btnUpdateClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfmRGBKurve::btnDeleteClick);
    connect(btnOk, &QPushButton::clicked, this, &TfmRGBKurve::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmRGBKurve::btnCancelClick);
    connect(IEColorCurve, &ColorCurve::curvesChanged, this, &TfmRGBKurve::refreshPreview);

    // The list as the folder holds it at start; later only "Neu" and
    // "Löschen" change it. The first entry is selected, not loaded.
    cbPreset2->addItems(m_presets.names());
    if (cbPreset2->count() > 0)
        cbPreset2->setCurrentRow(0);
    resize(620, 420);
}

int TfmRGBKurve::ShowEx(LayerStack &PrevImage)
{
    if (PrevImage.isEmpty())
        return QDialog::Rejected;
    // The source shares the photo's pixels; the preview writes into a buffer
    // of its own, so the photo as it was stays untouched.
    m_source = PrevImage.photo();
    if (m_source.format() != QImage::Format_RGB32 && m_source.format() != QImage::Format_ARGB32) {
        m_source = m_source.convertToFormat(QImage::Format_RGB32);
        PrevImage.setPhotoImage(m_source);
    }
    IEColorCurve->setSource(m_source);
    IEColorCurve->resetAll();
    // The link to the view ends however the window ends.
    struct Unlink
    {
        TfmRGBKurve *fm;
        ~Unlink()
        {
            fm->m_view = nullptr;
            fm->m_source = QImage();
            fm->IEColorCurve->clearSource();
        }
    } unlink{this};
    m_view = &PrevImage;
    IEColorCurve->setFocus();
    const int result = exec();
    if (result == QDialog::Accepted)
        PrevImage.Update();
    return result;
}

void TfmRGBKurve::refreshPreview()
{
    if (!m_view)
        return;
    const Curves::CurveSet &curves = IEColorCurve->curves();
    if (curves.isNeutral()) {
        m_view->setPhotoImage(m_source);
        return;
    }
    Layer &photo = m_view->layer(0);
    Curves::applyCurves(m_source, photo.bitmap, Curves::pixelTables(curves));
    if (photo.bitmap.isNull()) {
        // No memory for the preview's pixels: the photo stays as it was.
        m_view->setPhotoImage(m_source);
        m_dialogs.message(
            QStringLiteral("Für die Vorschau ist nicht genügend Arbeitsspeicher frei."));
        return;
    }
    m_view->Update();
}

QString TfmRGBKurve::selectedPreset() const
{
    const QListWidgetItem *item = cbPreset2->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TfmRGBKurve::cbChannelChange() { IEColorCurve->setChannel(cbChannel->currentIndex()); }

void TfmRGBKurve::btnResetClick() { IEColorCurve->resetChannel(); }

void TfmRGBKurve::btnResetAllClick() { IEColorCurve->resetAll(); }

void TfmRGBKurve::cbPreset2Click()
{
    const QString name = selectedPreset();
    if (name.isEmpty())
        return;
    // A file that cannot be read leaves neutral curves.
    const std::optional<Curves::CurveSet> set = m_presets.load(name);
    IEColorCurve->setCurves(set ? *set : Curves::CurveSet::neutral());
}

void TfmRGBKurve::btnAddClick()
{
    const std::optional<QString> answer =
        m_dialogs.inputBox(QStringLiteral("Kurven Name"),
                           QStringLiteral("Vergeben Sie einen eindeutigen Namen"), QString());
    if (!answer)
        return;
    QString name = answer->trimmed();
    if (name.isEmpty())
        return;
    // The same name in another letter case is the same preset: its file is
    // replaced (and not a second file made beside it where letter case counts).
    int row = -1;
    for (int i = 0; i < cbPreset2->count() && row < 0; ++i)
        if (cbPreset2->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            row = i;
    if (row >= 0)
        name = cbPreset2->item(row)->text();
    if (!m_presets.save(name, IEColorCurve->curves()))
        return;
    if (row < 0) {
        cbPreset2->addItem(name);
        row = cbPreset2->count() - 1;
    }
    cbPreset2->setCurrentRow(row);
}

void TfmRGBKurve::btnUpdateClick()
{
    const QString name = selectedPreset();
    if (name.isEmpty())
        return;
    if (m_presets.save(name, IEColorCurve->curves()))
        cbPreset2->setFocus();
}

void TfmRGBKurve::btnDeleteClick()
{
    const QString name = selectedPreset();
    if (name.isEmpty())
        return;
    if (!m_dialogs.confirm(QStringLiteral("Möchten Sie diese Vorlage löschen?")))
        return;
    // A file that stays is reported, and so is its entry.
    if (m_presets.remove(name))
        delete cbPreset2->takeItem(cbPreset2->currentRow());
}

void TfmRGBKurve::btnOkClick() { accept(); }

void TfmRGBKurve::btnCancelClick()
{
    IEColorCurve->resetAll();
    QDialog::reject();
}

void TfmRGBKurve::reject() { btnCancelClick(); }
