// The main window's part of the digital photo: "Digitales Passbild
// speichern" in the Datei menu, right after "Speichern". The document
// holds the single photo and the template's digital form; the save
// service makes and writes the file.
#include "tmainfm.h"

#include "app/tdata.h"
#include "document/photodocument.h"
#include "output/saveservice.h"
#include "platform/layerstack.h"
#include "platform/ui/photoview.h"

#include <QAction>
#include <QMenu>

namespace {

const QString kDigitalHint =
    QStringLiteral("Das einzelne Passbild als Datei nach den Vorgaben der Stelle speichern "
                   "(Pixel, Format, Dateigröße); nur für Schablonen mit solchen Vorgaben, "
                   "sobald die Schablone platziert ist");

} // namespace

void TmainFm::createDigitalSaveAction()
{
    acSaveDigital = new QAction(QStringLiteral("Digitales Passbild speichern"), this);
    acSaveDigital->setObjectName(QStringLiteral("acSaveDigital"));
    acSaveDigital->setToolTip(kDigitalHint);
    acSaveDigital->setStatusTip(kDigitalHint);
    acSaveDigital->setProperty("hint", kDigitalHint);
    acSaveDigital->setIcon(QIcon(QStringLiteral(":/icons/save.png")));
    connect(acSaveDigital, &QAction::triggered, this,
            [this] { runCommand([this] { acSaveDigitalExecute(); }); });
    // Beside "Speichern", wherever that stands.
    for (QObject *owner : acSave->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(owner)) {
            const QList<QAction *> actions = menu->actions();
            const qsizetype at = actions.indexOf(acSave);
            menu->insertAction(actions.value(at + 1), acSaveDigital);
        }
    }
    updateDigitalSaveAction();
}

void TmainFm::updateDigitalSaveAction()
{
    if (acSaveDigital)
        acSaveDigital->setEnabled(m_document->canSaveDigital());
}

void TmainFm::acSaveDigitalExecute()
{
    if (!m_document->canSaveDigital())
        return;
    m_data->saving().saveDigitalWithDialog(m_document->singlePhoto(), m_document->templateFrame(),
                                           m_view->layers().params(), *m_document->digitalForm());
}
