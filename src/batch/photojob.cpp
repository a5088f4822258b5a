#include "batch/photojob.h"

#include "face/compliance.h"
#include "output/digitalphoto.h"
#include "output/imagewriter.h"
#include "platform/imagecount.h"
#include "platform/portrikaerror.h"
#include "platform/safesave.h"
#include "sheet/cropcommand.h"
#include "sheet/paperpage.h"
#include "sheet/papersettings.h"
#include "sheet/sheetimageops.h"
#include "template/templaterules.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <new>

PhotoJob::PhotoJob(const PhotoJobSetup &setup)
    : m_setup(setup), m_templates(setup.maskDir, m_dialogs),
      m_positions(setup.dataDir + QStringLiteral("/pkx.ini"), m_dialogs),
      m_sheet(m_templates, m_positions, m_settings, m_dialogs),
      m_saving(setup.dataDir, m_settings, m_dialogs),
      m_faces(setup.dataDir + QStringLiteral("/pkx.ini"), setup.cascadeDir),
      m_document(m_view, {m_templates, m_positions, m_sheet, m_saving, m_faces, m_dialogs})
{
    m_settings.setValues(setup.settings);
    m_settings.setFramesize(setup.framesize);
    m_templates.setListLines(setup.templateList);
    // No one undoes here: the history would only hold copies of the photo.
    m_view.setAutoUndo(false);
    m_view.setUndoLimit(0);
}

PhotoJob::~PhotoJob() = default;

QString PhotoJob::noStoredPositionText(const QString &templateName, QSize photoSize)
{
    return QStringLiteral("Für die Schablone \"%1\" und Fotos mit %2 x %3 Pixeln ist keine "
                          "Position gespeichert. Bitte legen Sie die Schablone einmal im Programm "
                          "auf ein solches Foto und erstellen Sie die Passbilder, oder geben Sie "
                          "die Position mit --rect an.")
        .arg(templateName)
        .arg(photoSize.width())
        .arg(photoSize.height());
}

QString PhotoJob::lastShown(const QString &fallback) const
{
    return m_dialogs.shown.isEmpty() ? fallback : m_dialogs.shown.constLast();
}

PhotoOutcome PhotoJob::makeSheet(const QString &photo, const QString &outputDir,
                                 const QString &outputName)
{
    m_dialogs.shown.clear();
    m_photo = photo;
    PhotoOutcome outcome;
    try {
        outcome = make(photo, outputDir, outputName);
    } catch (const PortrikaError &e) {
        outcome.reason = e.message();
    } catch (const std::bad_alloc &) {
        outcome.reason = QStringLiteral("Der Arbeitsspeicher reicht für dieses Foto nicht aus.");
    } catch (const std::exception &e) {
        outcome.reason = QString::fromLocal8Bit(e.what());
    }
    // The next photo starts from nothing; the memory of this one goes now.
    m_document.close();
    return outcome;
}

std::optional<QString> PhotoJob::placeOnFace(QString *problem)
{
    const FacePlacement placed = m_document.placeOnFace();
    if (placed.placed()) {
        *problem = placed.problem;
        return std::nullopt;
    }
    return placed.whyNotPlaced();
}

QString PhotoJob::unreadableText(const QString &photo, const QString &error) const
{
    return error.isEmpty() ? QStringLiteral("Die Datei \"%1\" enthält kein lesbares Bild.")
                                 .arg(QDir::toNativeSeparators(photo))
                           : error;
}

QStringList PhotoJob::checkLines()
{
    const FaceFind &face = m_document.measureFace();
    const QString templateFile = m_templates.fileName(m_setup.templateIndex);
    QString problem;
    const std::optional<TemplateZones> zones = FaceService::zonesFor(templateFile, &problem);
    Compliance::Input in = Compliance::inputFor(m_view.photo(), m_view.layer(1).geometry, zones,
                                                face, m_templates.frameSize().height() / 10.0);
    if (const std::optional<TemplateRules> rules = readTemplateRules(templateFile, &problem)) {
        in.headMinTenths = rules->headMin;
        in.headMaxTenths = rules->headMax;
        in.background = rules->background;
    }
    QStringList lines;
    for (const Compliance::Check &c : Compliance::evaluate(in))
        lines << QStringLiteral("Prüfung ") + Compliance::reportLine(c);
    return lines;
}

std::optional<PhotoOutcome>
PhotoJob::makeFromSection(const QString &photo, const QString &outputDir, const QString &outputName)
{
    // The checks need the whole photo (the face, the backdrop beside it).
    if (m_setup.check)
        return std::nullopt;
    // The template first, on the empty document: the stored rectangle needs
    // its name and frame. Whatever goes wrong with it, the whole road tells.
    m_document.close();
    const qsizetype shown = m_dialogs.shown.size();
    try {
        if (!m_document.chooseTemplate(m_setup.templateIndex)) {
            m_dialogs.shown.resize(shown);
            return std::nullopt;
        }
    } catch (const PortrikaError &) {
        m_dialogs.shown.resize(shown);
        return std::nullopt;
    }

    PhotoOutcome outcome;
    bool onFace = false;
    auto overlayFor = [&](QSize photoSize) -> std::optional<QRectF> {
        if (m_setup.rect) {
            const TLayerPos &r = *m_setup.rect;
            if (!storedLayerRectFits(r.PosX, r.PosY, r.Width, r.Height, photoSize))
                return std::nullopt; // the whole road names the fault
            return QRectF(r.PosX, r.PosY, r.Width, r.Height);
        }
        if (m_document.placeStored(photoSize))
            return m_view.layer(1).geometry;
        if (!m_setup.placeOnFace)
            return std::nullopt; // no position: the whole road says so
        // The face is looked for on a reduced decode of the file, then only
        // the cut is decoded. Without a face the whole road looks again and
        // names the reason.
        const FacePlacement placed = m_document.placeOnFaceInFile(photo, photoSize);
        if (!placed.placed())
            return std::nullopt;
        onFace = true;
        outcome.notes << (placed.problem.isEmpty()
                              ? QStringLiteral("Die Schablone wurde auf das Gesicht gesetzt.")
                              : placed.problem);
        return m_view.layer(1).geometry;
    };
    QString error;
    switch (m_document.openSection(photo, overlayFor, &error)) {
    case PhotoDocument::SectionOpen::Whole:
        return std::nullopt;
    case PhotoDocument::SectionOpen::Failed: {
        PhotoOutcome failed;
        failed.reason = unreadableText(photo, error);
        return failed;
    }
    case PhotoDocument::SectionOpen::Opened:
        break;
    }
    return cutAndSave(std::move(outcome), outputDir, outputName, onFace);
}

PhotoOutcome PhotoJob::make(const QString &photo, const QString &outputDir,
                            const QString &outputName)
{
    if (std::optional<PhotoOutcome> fromSection = makeFromSection(photo, outputDir, outputName))
        return *std::move(fromSection);

    PhotoOutcome outcome;
    QString error;
    if (!m_document.open(photo, &error)) {
        outcome.reason = unreadableText(photo, error);
        return outcome;
    }
    const QSize photoSize = m_view.photo().size();

    if (!m_document.chooseTemplate(m_setup.templateIndex)) {
        outcome.reason = lastShown(QStringLiteral("Die Schablone wurde nicht gefunden."));
        return outcome;
    }
    bool onFace = false;
    if (m_setup.rect) {
        const TLayerPos &r = *m_setup.rect;
        if (!storedLayerRectFits(r.PosX, r.PosY, r.Width, r.Height, photoSize)) {
            outcome.reason = QStringLiteral("Die Position %1,%2,%3,%4 liegt nicht auf dem Foto "
                                            "mit %5 x %6 Pixeln.")
                                 .arg(r.PosX)
                                 .arg(r.PosY)
                                 .arg(r.Width)
                                 .arg(r.Height)
                                 .arg(photoSize.width())
                                 .arg(photoSize.height());
            return outcome;
        }
        m_document.placeAt(QRectF(r.PosX, r.PosY, r.Width, r.Height));
    } else if (!m_document.placeStored()) {
        const QString none =
            noStoredPositionText(m_templates.names().value(m_setup.templateIndex), photoSize);
        if (!m_setup.placeOnFace) {
            outcome.reason = none;
            return outcome;
        }
        QString problem;
        if (const auto why = placeOnFace(&problem)) {
            outcome.reason = none + u' ' + *why;
            return outcome;
        }
        outcome.notes << (problem.isEmpty()
                              ? QStringLiteral("Die Schablone wurde auf das Gesicht gesetzt.")
                              : problem);
        onFace = true;
    }
    if (m_setup.check)
        outcome.notes += checkLines();
    return cutAndSave(std::move(outcome), outputDir, outputName, onFace);
}

PhotoOutcome PhotoJob::cutAndSave(PhotoOutcome outcome, const QString &outputDir,
                                  const QString &outputName, bool onFace)
{
    CropRequest request;
    request.tileIndex = m_setup.paper ? kImageCountOneByOne : m_settings.values().ImageCount;
    request.storePosition = !onFace;
    // The sheet is only written: it is encoded row by row as it is composed
    // from the photo and never exists whole. The paper is made from the
    // single cut photo.
    request.sheetAsRows = !m_setup.paper;
    const qsizetype before = m_dialogs.shown.size();
    if (m_document.crop(request) != CropResult::SheetMade) {
        outcome.reason = lastShown(noTemplateMessage());
        return outcome;
    }
    // What the crop said on the way (the brightness warning) is a hint on
    // a sheet that was made.
    outcome.notes += m_dialogs.shown.mid(before);
    if (m_setup.paper)
        return savePaper(std::move(outcome), outputDir, outputName);

    const ExistingFile existing = m_setup.overwrite ? ExistingFile::Replace : ExistingFile::Keep;
    std::optional<SheetOps::SheetRows> rows = m_document.takeSheetRows();
    if (m_settings.values().ScaleImageCk && m_document.digitalForm()) {
        // The office's digital form: the single photo kept from the cut.
        const DigitalPhoto written = m_saving.saveDigitalAs(
            m_document.singlePhoto(), m_document.templateFrame(), m_view.params(),
            *m_document.digitalForm(), outputDir, outputName, existing);
        outcome.notes
            << QStringLiteral("Digitales Passbild: %1.").arg(digitalPhotoSummary(written));
        outcome.made = true;
        return outcome;
    }
    if (rows) {
        const ImageRows source{rows->width(), rows->height(),
                               [&rows](int y) { return rows->row(y); },
                               [&rows](int y) { return rows->rowKey(y); }};
        m_saving.saveRowsAs(m_view.params(), source, outputDir, outputName,
                            m_settings.values().ScaleImageCk, existing);
    } else {
        m_saving.saveAs(m_view, outputDir, outputName, m_settings.values().ScaleImageCk, existing);
    }
    outcome.made = true;
    return outcome;
}

// --- photo paper

std::optional<QString> PhotoJob::cutSecond(QImage *cut, QSize *templateSize, QStringList *notes)
{
    // The first cut took the photo's place: the second is cut from it again.
    m_document.close();
    QString error;
    if (!m_document.open(m_photo, &error))
        return unreadableText(m_photo, error);
    const TemplateCut second = m_document.cutTemplate(
        {m_setup.secondTemplateIndex, /*stored=*/true, /*onFace=*/m_setup.placeOnFace});
    const auto none = [&] {
        return noStoredPositionText(m_templates.names().value(m_setup.secondTemplateIndex),
                                    m_view.photo().size());
    };
    switch (second.outcome) {
    case TemplateCut::Outcome::Cut:
        break;
    case TemplateCut::Outcome::NoPosition:
        return none();
    case TemplateCut::Outcome::NoFace:
        return none() + u' ' + second.reason;
    case TemplateCut::Outcome::NotFound:
    case TemplateCut::Outcome::NoPhoto:
        return second.reason;
    }
    if (second.onFace)
        *notes << (second.problem.isEmpty()
                       ? QStringLiteral("Die zweite Schablone wurde auf das Gesicht gesetzt.")
                       : second.problem);
    *cut = second.image;
    *templateSize = second.frame;
    return std::nullopt;
}

PhotoOutcome PhotoJob::savePaper(PhotoOutcome outcome, const QString &outputDir,
                                 const QString &outputName)
{
    const PaperSettings paper = *m_setup.paper;
    const ImageParams params = m_view.params();
    PaperPhotos photos{m_view.photo(), m_templates.frameSize(), params.DpiX, {}, {}};
    if (m_setup.secondTemplateIndex >= 0) {
        if (const auto why = cutSecond(&photos.secondCut, &photos.secondFrame, &outcome.notes)) {
            outcome.reason = *why;
            return outcome;
        }
    }
    const PaperPage page = paper.page(photos);
    if (page.layout.isEmpty()) {
        outcome.reason = QStringLiteral("Auf dem gewählten Papier ist kein Platz für ein Passbild "
                                        "dieser Schablone.");
        return outcome;
    }
    if (page.layout.shortOf())
        outcome.notes << QStringLiteral("Auf das Papier passen nur %1 Passbilder.")
                             .arg(page.layout.placed[0] + page.layout.placed[1]);

    const ExistingFile existing = m_setup.overwrite ? ExistingFile::Replace : ExistingFile::Keep;
    if (QFileInfo(outputName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        // The page is the paper to the thousandth of a point, not an image
        // rounded to whole pixels.
        const QString path = outputDir + u'/' + outputName;
        removeStaleTemporaryFilesOnce(outputDir);
        QString why;
        if (!saveFileContents(path, PaperOutput::pdfBytes(page), &why, existing)) {
            outcome.reason = why;
            return outcome;
        }
        outcome.made = true;
        return outcome;
    }
    QImage whole = PaperOutput::renderImage(page);
    if (whole.isNull()) {
        outcome.reason = QStringLiteral("Der Arbeitsspeicher reicht für dieses Papier nicht aus.");
        return outcome;
    }
    m_view.setPhoto(std::move(whole), params);
    m_saving.saveAs(m_view, outputDir, outputName, false, existing);
    outcome.made = true;
    return outcome;
}
