// The main window's part of the image archive: the browser command, the
// reprint of an archived photo and the archive step of the sheet.
#include "tmainfm.h"

#include "app/tdata.h"
#include "archive/archiveservice.h"
#include "archive/archivetransfer.h"
#include "archive/ui/tfmimagetagedit.h"
#include "archive/ui/tfmimgsearch.h"
#include "document/photodocument.h"
#include "face/ui/compliancepanel.h"
#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/ui/photoview.h"
#include "platform/ui/waitcursor.h"
#include "settings/settingsmodel.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressDialog>

void TmainFm::createArchiveWindows()
{
    fmImageTagEdit = new TfmImageTagEdit(this);
    fmImgSearch = new TfmImgSearch(m_data->archive(), *fmImageTagEdit, dialogs(), this);
}

std::function<void(LayerStack &)> TmainFm::archiveStep()
{
    // The bordered single photo, before the print turn and the grid. A
    // cancelled editor archives nothing. When archiving fails the sheet is
    // made all the same (the builder shows the reason), and the keywords
    // just typed are offered again at the next archiving.
    return [this](LayerStack &view) {
        if (fmImageTagEdit->ShowEx(m_unarchivedKeywords) != QDialog::Accepted)
            return;
        const QString keyWords = fmImageTagEdit->keyWords();
        try {
            m_data->SaveImageToArchiv(view, m_data->settings().values().ImageDestinationDir,
                                      keyWords, fmImageTagEdit->firstLine());
        } catch (const PortrikaError &e) {
            m_unarchivedKeywords = keyWords;
            throw PortrikaError(e.message() +
                                    QStringLiteral("\n\nDie eingegebenen Stichwörter werden beim "
                                                   "nächsten Archivieren wieder angeboten."),
                                e.details());
        }
        m_unarchivedKeywords.clear();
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
    // A server connection lost since is made again here.
    try {
        m_data->archive().ensureReady();
    } catch (const PortrikaError &e) {
        dialogs().errorWithDetails(e.message(), e.details());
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
    {
        // Read and tiled before the view changes: a file that cannot be read
        // leaves the current photo or sheet as it is.
        const WaitCursor wait;
        m_data->archive().loadArchiveSheet(layers, fileName, imageCountIndex(),
                                           s.RotateBeforeTileImg);
    }
    m_view->setVisible(true);
    m_panels[1]->setText(QStringLiteral("Archiv Image"));
    m_compliance->releaseSheet(); // an archived sheet: no photo was checked for it
    acSetWhitePoint->setChecked(false);
    acShowLayer->setChecked(false);
    forgetPaper(); // the sheet of the image count, not a paper
    m_document->setArchivedSheet(QFileInfo(fileName).fileName());
    m_view->setMouseInteractLayers(PhotoView::mlMoveLayers | PhotoView::mlResizeLayers);
    m_view->Fit();
    layers.Update();
    if (s.PrintAfterCrop)
        acPrintImageExecute();
}

void TmainFm::acTransferArchiveExecute(QWidget *parent)
{
    ArchiveService &archive = m_data->archive();
    if (archive.store().backend() != ArchiveStore::Backend::Server) {
        dialogs().message(QStringLiteral("Bitte wählen Sie zuerst \"Bildarchiv Datenbank: "
                                         "Server\" und geben Sie den Server an."));
        return;
    }
    try {
        if (!archive.ensureReady()) {
            dialogs().message(QStringLiteral("Das Bildarchiv auf dem Server ist nicht verfügbar."));
            return;
        }
        const QString dbDir = m_data->archiveDatabaseDir();
        if (!QFileInfo::exists(ArchiveStore::databaseFile(dbDir))) {
            dialogs().message(
                QStringLiteral("Auf diesem Arbeitsplatz gibt es kein eingebettetes Bildarchiv."));
            return;
        }
        ArchiveStore embedded;
        embedded.open(dbDir);
        embedded.createSchema();
        QProgressDialog progress(QStringLiteral("Das Bildarchiv wird auf den Server übertragen…"),
                                 QStringLiteral("Abbrechen"), 0, 0, parent ? parent : this);
        progress.setWindowTitle(QStringLiteral("Archiv übertragen"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setValue(0);
        const ArchiveTransferResult result =
            transferArchive(embedded, archive.store(), [&](int done, int total) {
                progress.setMaximum(total);
                progress.setValue(done);
                QCoreApplication::processEvents();
                return !progress.wasCanceled();
            });
        progress.reset();
        QString text = QStringLiteral("%1 von %2 Einträgen wurden auf den Server übertragen, %3 "
                                      "waren dort bereits vorhanden.")
                           .arg(result.copied)
                           .arg(result.total)
                           .arg(result.skipped);
        if (result.cancelled)
            text += QStringLiteral("\nDie Übertragung wurde abgebrochen; ein neuer Start setzt sie "
                                   "fort.");
        text += QStringLiteral("\nDie Bilddateien selbst werden nicht kopiert: Sie müssen im "
                               "gemeinsamen Bildarchiv-Verzeichnis liegen.");
        dialogs().message(text);
    } catch (const PortrikaError &e) {
        dialogs().error(e.message());
    }
}
