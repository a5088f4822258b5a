#include "corrections/ui/tfmrotatedlg.h"

#include "corrections/correctionservice.h"
#include "corrections/freerotation.h"
#include "corrections/ui/rotatepreview.h"
#include "output/resample.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 307;
constexpr int kClientHeight = 395;
constexpr int kButtonBarHeight = 41;
constexpr int kPreviewTransparency = 230;
} // namespace

TfmRotateDlg::TfmRotateDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmRotateDlg"));
    setWindowTitle(QStringLiteral("Bild drehen"));
    setFixedSize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PrevImageEnView = new RotatePreview(this);
    PrevImageEnView->setObjectName(QStringLiteral("PrevImageEnView"));
    PrevImageEnView->setFixedSize(kClientWidth, kClientHeight - kButtonBarHeight);
    layout->addWidget(PrevImageEnView);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kButtonBarHeight);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->addStretch();
    btnOk = new QPushButton(QStringLiteral("Übernehmen"), bar);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), bar);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    barLayout->addWidget(btnOk);
    barLayout->addWidget(btnCancel);
    layout->addWidget(bar);

    // QDialog closes with Cancel on Escape.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TfmRotateDlg::FormCreate()
{
    // Turned layers are drawn smoothed and framed by the preview itself.
    PrevImageEnView->setTransparency(255);
}

bool TfmRotateDlg::RotateImage(LayerStack &view, const CorrectionService &service)
{
    const QImage &photo = view.photo();
    if (photo.isNull())
        return false;
    const QSize size = rotatePreviewSize(photo.size());
    PrevImageEnView->setLayerImage(resampleBicubic(photo, size.width(), size.height()));
    PrevImageEnView->setTransparency(kPreviewTransparency);
    PrevImageEnView->setFocus();
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());

    // The preview is emptied in every case, also when the turn fails.
    struct Cleanup
    {
        RotatePreview *preview;
        ~Cleanup() { preview->removeLayer(); }
    } cleanup{PrevImageEnView};
    if (exec() != QDialog::Accepted)
        return false;
    const double angle = PrevImageEnView->angle();
    if (angle == 0)
        return false;
    bool turned = false;
    {
        const WaitCursor wait;
        turned = service.rotatePhoto(view, angle);
    }
    if (!turned)
        throw PortrikaError(QStringLiteral("Für das gedrehte Bild reicht der Arbeitsspeicher "
                                           "nicht. Das Bild bleibt unverändert."));
    return true;
}
