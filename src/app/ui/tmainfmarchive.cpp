// The main window's part of the image archive: the browser command, the
// reprint of an archived photo and the archive step of the sheet.
#include "tmainfm.h"

#include "app/tdata.h"
#include "archive/archiveservice.h"
#include "archive/ui/tfmimagetagedit.h"
#include "archive/ui/tfmimgsearch.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetbuilder.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>

void TmainFm::createArchiveWindows()
{
    fmImageTagEdit = new TfmImageTagEdit(this);
    fmImgSearch = new TfmImgSearch(m_data->archive(), *fmImageTagEdit, dialogs(), this);
    // The bordered single photo, before the print turn and the grid. A
    // cancelled editor archives nothing; a failure ends the crop command.
    m_data->sheet().ArchiveTileImage = [this](LayerStack &view) {
        if (fmImageTagEdit->ShowEx(QString()) != QDialog::Accepted)
            return;
        m_data->SaveImageToArchiv(view, m_data->settings().values().ImageDestinationDir,
                                  fmImageTagEdit->keyWords(), fmImageTagEdit->firstLine());
    };
}

void TmainFm::acSearchArchivExecute()
{
    const QString archiveDir = m_data->settings().values().ImageDestinationDir;
    if (archiveDir.isEmpty()) {
        dialogs().message(QStringLiteral(
            "Sie haben kein Bilddatenbankverzeichnis in den Einstellungen angegeben"));
        return;
    }
    if (!m_data->archive().store().isReady()) {
        dialogs().message(QStringLiteral(
            "Das Bildarchiv ist nicht verfügbar: Die Datenbank konnte beim Start nicht geöffnet "
            "werden."));
        return;
    }
    if (fmImgSearch->ShowEx(archiveDir) != QDialog::Accepted)
        return;
    const QString file = m_data->GetFileNameFromRecord(archiveDir);
    if (!file.isEmpty())
        OpenArchivImage(file);
}

void TmainFm::OpenArchivImage(const QString &fileName)
{
    LayerStack &layers = m_view->layers();
    const SettingsValues &s = m_data->settings().values();
    settleImageCount();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Read and tiled before the view changes: a file that cannot be read
        // leaves the current photo or sheet as it is.
        m_data->archive().loadArchiveSheet(layers, fileName, imageCountIndex(),
                                           s.RotateBeforeTileImg);
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
    m_view->setVisible(true);
    m_panels[1]->setText(QStringLiteral("Archiv Image"));
    m_data->setOrgFileName(QFileInfo(fileName).fileName());
    acSetWhitePoint->setChecked(false);
    acShowLayer->setChecked(false);
    IsCrop = true;
    IsLoad = true;
    m_view->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    m_view->Fit();
    layers.Update();
    updateActions();
    if (s.PrintAfterCrop)
        acPrintImageExecute();
}
