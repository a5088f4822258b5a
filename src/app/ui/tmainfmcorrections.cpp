// The main window's photo corrections: quarter turns, the rotation window,
// the white-point pipette, black-and-white, the colour window and the
// gradation curves. The work
// is done by the corrections service and windows; this file keeps the
// view's layers, cursors, zoom and the action group in step.
#include "tmainfm.h"

#include "app/tdata.h"
#include "corrections/correctionservice.h"
#include "corrections/ui/coloradjustdialog.h"
#include "corrections/ui/tfmrgbkurve.h"
#include "corrections/ui/tfmrotatedlg.h"
#include "document/photodocument.h"
#include "platform/ui/photoview.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

namespace {

// The pipette: the tool bar's white-point picture, pointing with its lower-left tip.
QCursor pipetteCursor()
{
    const QPixmap icon(QStringLiteral(":/icons/white-point.png"));
    if (icon.isNull())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(icon, 0, icon.height() - 1);
}

} // namespace

void TmainFm::connectCorrectionActions()
{
    // The group unchecks one action when the other is checked, without
    // running its handler. Every way of leaving pipette mode (a pick, the
    // action again, hiding the overlay with "Schablone an/aus") ends with
    // the normal cursor, and the toggle's picture follows its state.
    connect(acSetWhitePoint, &QAction::toggled, this, [this](bool on) {
        if (!on)
            m_view->setViewCursor(Qt::CrossCursor);
    });
    connect(acShowLayer, &QAction::toggled, this, [this](bool hidden) {
        acShowLayer->setIcon(QIcon(hidden ? QStringLiteral(":/icons/show-layer-off.png")
                                          : QStringLiteral(":/icons/show-layer.png")));
    });
}

void TmainFm::rotateQuarter(int angle)
{
    // Always available; without a photo there is nothing to turn.
    if (m_view->layers().isEmpty())
        return;
    m_data->corrections().rotateQuarter(m_view->layers(), angle, m_document->isSheet());
    m_view->Fit();
}

void TmainFm::acRotateLeftExecute() { rotateQuarter(90); }

void TmainFm::acRotateRightExecute() { rotateQuarter(-90); }

void TmainFm::acRotateDlgExecute()
{
    LayerStack &layers = m_view->layers();
    if (layers.isEmpty())
        return;
    // The step stays even when the window is cancelled.
    layers.SaveUndo();
    layers.setLayersCurrent(0);
    fmRotateDlg->RotateImage(layers, m_data->corrections());
    m_view->setViewCursor(QCursor());
    if (layers.LayersCount() > 1)
        layers.setLayersCurrent(1);
}

void TmainFm::acSetWhitePointExecute()
{
    // The action has toggled itself already.
    if (acSetWhitePoint->isChecked()) {
        m_view->setViewCursor(pipetteCursor());
        ShowTemplateLayer(false);
        acZoomFitExecute(); // "Bildgröße anpassen"
    } else {
        m_view->setViewCursor(Qt::CrossCursor);
        ShowTemplateLayer(true);
        acZoomFullExecute();
    }
}

void TmainFm::pickWhitePoint(QPoint bitmapPos)
{
    // A press beside the fitted photo is no pick: the mode stays on.
    if (!m_data->corrections().whitePointAt(m_view->layers(), bitmapPos))
        return;
    acSetWhitePoint->setChecked(false);
    m_view->setViewCursor(Qt::CrossCursor);
    ShowTemplateLayer(true);
}

void TmainFm::acSchwarzweissExecute()
{
    LayerStack &layers = m_view->layers();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor comes back even when the conversion fails.
    struct Restore
    {
        PhotoView *view;
        ~Restore()
        {
            QGuiApplication::restoreOverrideCursor();
            view->setViewCursor(Qt::CrossCursor);
        }
    } restore{m_view};
    m_data->corrections().blackWhite(layers);
    if (layers.LayersCount() > 1)
        layers.setLayersCurrent(1);
}

void TmainFm::acColorConfigExecute()
{
    ShowTemplateLayer(false);
    // The overlay comes back whether the window was confirmed, cancelled or failed.
    struct ShowAgain
    {
        TmainFm *fm;
        ~ShowAgain() { fm->ShowTemplateLayer(true); }
    } showAgain{this};
    ColorDlg->execute(m_view->layers(), m_data->corrections());
}

void TmainFm::acGradationExecute()
{
    LayerStack &layers = m_view->layers();
    if (layers.isEmpty())
        return;
    // An overlay the user has hidden stays hidden; any other is hidden while
    // the window works and comes back however the window ends.
    const bool userHidOverlay = acShowLayer->isChecked();
    struct ShowAgain
    {
        TmainFm *fm;
        bool show;
        ~ShowAgain()
        {
            if (show)
                fm->ShowTemplateLayer(true);
        }
    } showAgain{this, !userHidOverlay};
    if (!userHidOverlay)
        ShowTemplateLayer(false);

    // The photo as recorded in the undo entry is put back unless the window
    // is confirmed (also when it fails); the entry stays on the undo stack.
    layers.SaveUndo();
    const QImage before = layers.photo();
    const ImageParams beforeParams = layers.params();
    struct Restore
    {
        LayerStack &layers;
        const QImage &image;
        const ImageParams &params;
        bool confirmed = false;
        ~Restore()
        {
            if (!confirmed)
                layers.setPhoto(image, params);
        }
    } restore{layers, before, beforeParams};
    layers.setLayersCurrent(0);
    restore.confirmed = fmRGBKurve->ShowEx(layers) == QDialog::Accepted;
    if (layers.LayersCount() > 1)
        layers.setLayersCurrent(1);
}
