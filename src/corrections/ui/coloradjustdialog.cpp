#include "corrections/ui/coloradjustdialog.h"

#include "corrections/correctionservice.h"
#include "output/resample.h"
#include "platform/layerstack.h"
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The preview copy's longer side; the labels show it scaled to their size.
constexpr int kPreviewSide = 600;
} // namespace

ColorAdjustDialog::ColorAdjustDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ColorAdjustDialog"));
    setWindowTitle(QStringLiteral("Farben anpassen"));
    setSizeGripEnabled(true);
    resize(800, 800);

    auto *layout = new QVBoxLayout(this);

    auto *previews = new QHBoxLayout;
    const auto makePreview = [this, previews](const QString &caption) {
        auto *box = new QGroupBox(caption, this);
        auto *l = new QVBoxLayout(box);
        auto *label = new QLabel(box);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumSize(200, 200);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        l->addWidget(label);
        previews->addWidget(box);
        return label;
    };
    m_sourceLabel = makePreview(QStringLiteral("Original"));
    m_resultLabel = makePreview(QStringLiteral("Ergebnis"));
    layout->addLayout(previews, 1);

    pages = new QTabWidget(this);
    auto *pContrast = new QWidget(pages);
    auto *fContrast = new QFormLayout(pContrast);
    fContrast->addRow(QStringLiteral("Kontrast"), makeValueRow(pContrast, {}, -100, 100, contrast));
    fContrast->addRow(QStringLiteral("Helligkeit"),
                      makeValueRow(pContrast, {}, -100, 100, brightness));
    pages->addTab(pContrast, QStringLiteral("Kontrast"));

    auto *pHsl = new QWidget(pages);
    auto *fHsl = new QFormLayout(pHsl);
    fHsl->addRow(QStringLiteral("Farbton"), makeValueRow(pHsl, {}, -180, 180, hue));
    fHsl->addRow(QStringLiteral("Sättigung"), makeValueRow(pHsl, {}, -100, 100, saturation));
    fHsl->addRow(QStringLiteral("Luminanz"), makeValueRow(pHsl, {}, -100, 100, luminosity));
    pages->addTab(pHsl, QStringLiteral("HSL"));

    auto *pRgb = new QWidget(pages);
    auto *fRgb = new QFormLayout(pRgb);
    fRgb->addRow(QStringLiteral("Rot"), makeValueRow(pRgb, {}, -255, 255, red));
    fRgb->addRow(QStringLiteral("Grün"), makeValueRow(pRgb, {}, -255, 255, green));
    fRgb->addRow(QStringLiteral("Blau"), makeValueRow(pRgb, {}, -255, 255, blue));
    pages->addTab(pRgb, QStringLiteral("RGB"));

    auto *pEq = new QWidget(pages);
    auto *fEq = new QVBoxLayout(pEq);
    chkEqualize = new QCheckBox(QStringLiteral("Helligkeitsverteilung ausgleichen"), pEq);
    chkEqualize->setObjectName(QStringLiteral("chkEqualize"));
    fEq->addWidget(chkEqualize);
    fEq->addStretch();
    connect(chkEqualize, &QCheckBox::toggled, this, &ColorAdjustDialog::refreshPreview);
    pages->addTab(pEq, QStringLiteral("Ausgleich"));
    layout->addWidget(pages);

    auto *buttons = new QHBoxLayout;
    chkLockPreview = new QCheckBox(QStringLiteral("Lock Preview"), this);
    chkLockPreview->setObjectName(QStringLiteral("chkLockPreview"));
    chkLockPreview->setChecked(true);
    btnReset = new QPushButton(QStringLiteral("Zurücksetzen"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(chkLockPreview);
    buttons->addWidget(btnReset);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(chkLockPreview, &QCheckBox::toggled, this, &ColorAdjustDialog::refreshPreview);
    connect(btnReset, &QPushButton::clicked, this, [this] { setParams(ColorAdjustParams()); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget *ColorAdjustDialog::makeValueRow(QWidget *page, const QString &, int min, int max,
                                         ValueControl &c)
{
    auto *row = new QWidget(page);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    c.slider = new QSlider(Qt::Horizontal, row);
    c.slider->setRange(min, max);
    c.spin = new QSpinBox(row);
    c.spin->setRange(min, max);
    l->addWidget(c.slider, 1);
    l->addWidget(c.spin);
    QSlider *slider = c.slider;
    QSpinBox *spin = c.spin;
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(spin, &QSpinBox::valueChanged, this, [this] {
        if (!m_settingValues)
            refreshPreview();
    });
    return row;
}

ColorAdjustParams ColorAdjustDialog::params() const
{
    ColorAdjustParams p;
    p.contrast = contrast.spin->value();
    p.brightness = brightness.spin->value();
    p.hue = hue.spin->value();
    p.saturation = saturation.spin->value();
    p.luminosity = luminosity.spin->value();
    p.red = red.spin->value();
    p.green = green.spin->value();
    p.blue = blue.spin->value();
    p.equalize = chkEqualize->isChecked();
    return p;
}

void ColorAdjustDialog::setParams(const ColorAdjustParams &p)
{
    m_settingValues = true;
    contrast.spin->setValue(p.contrast);
    brightness.spin->setValue(p.brightness);
    hue.spin->setValue(p.hue);
    saturation.spin->setValue(p.saturation);
    luminosity.spin->setValue(p.luminosity);
    red.spin->setValue(p.red);
    green.spin->setValue(p.green);
    blue.spin->setValue(p.blue);
    const QSignalBlocker block(chkEqualize);
    chkEqualize->setChecked(p.equalize);
    m_settingValues = false;
    refreshPreview();
}

void ColorAdjustDialog::setSource(const QImage &photo)
{
    m_equalize = ColorAdjust::equalizeTables(photo);
    m_preview = QImage();
    if (!photo.isNull()) {
        const QSize size = photo.size().scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio);
        m_preview =
            photo.width() <= kPreviewSide && photo.height() <= kPreviewSide
                ? photo
                : resampleBicubic(photo, std::max(1, size.width()), std::max(1, size.height()));
        ColorTools::ensureRgb32(m_preview);
    }
    m_result = m_preview;
    setParams(ColorAdjustParams());
    m_result = m_preview;
    ColorAdjust::apply(m_result, params(), m_equalize);
    showPreviews();
}

void ColorAdjustDialog::refreshPreview()
{
    // With the box cleared the result stays as it is until it is checked again.
    if (!chkLockPreview->isChecked())
        return;
    m_result = m_preview;
    ColorAdjust::apply(m_result, params(), m_equalize);
    showPreviews();
}

void ColorAdjustDialog::showPreviews()
{
    const auto show = [](QLabel *label, const QImage &image) {
        if (image.isNull()) {
            label->clear();
            return;
        }
        const QSize room = label->size().boundedTo(image.size());
        label->setPixmap(
            QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    show(m_sourceLabel, m_preview);
    show(m_resultLabel, m_result);
}

void ColorAdjustDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    showPreviews();
}

bool ColorAdjustDialog::execute(LayerStack &view, const CorrectionService &service)
{
    if (view.isEmpty())
        return false;
    setSource(view.photo());
    chkLockPreview->setChecked(true);
    if (exec() != QDialog::Accepted)
        return false;
    const ColorAdjustParams p = params();
    if (p.isNeutral())
        return false;
    const WaitCursor wait;
    service.colorAdjust(view, p, m_equalize);
    return true;
}
