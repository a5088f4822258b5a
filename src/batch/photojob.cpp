#include "batch/photojob.h"

#include "face/facedetector.h"
#include "face/placement.h"
#include "output/imagewriter.h"
#include "platform/imagereader.h"
#include "platform/portrikaerror.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetimageops.h"
#include "template/zonesfile.h"

#include <QDir>

#include <exception>
#include <new>

PhotoJob::PhotoJob(const PhotoJobSetup &setup)
    : m_setup(setup), m_templates(setup.maskDir, m_dialogs),
      m_positions(setup.dataDir + QStringLiteral("/pkx.ini"), m_dialogs),
      m_sheet(m_templates, m_positions, m_settings, m_dialogs),
      m_saving(setup.dataDir, m_settings, m_dialogs)
{
    m_settings.setValues(setup.settings);
    m_settings.setFramesize(setup.framesize);
    m_templates.setListLines(setup.templateList);
    // No one undoes here: the history would only hold copies of the photo.
    m_view.setAutoUndo(false);
    m_view.setUndoLimit(0);
    // The sheet is only written: it is encoded row by row as it is composed
    // from the photo and never exists whole.
    m_sheet.setSheetAsRows(true);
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
    m_view.clear();
    return outcome;
}

std::optional<QString> PhotoJob::placeOnFace(QSize photoSize)
{
    // One detector per job: a job runs on one thread at a time, and the
    // cascades are loaded once for all its photos.
    if (!m_face)
        m_face = std::make_unique<FaceDetector>(
            m_setup.cascadeDir.isEmpty() ? FaceDetector::defaultCascadeDir() : m_setup.cascadeDir);
    if (!m_face->isReady())
        return m_face->loadError();
    const FaceFind found = m_face->find(m_view.photo());
    if (!found.found)
        return QStringLiteral("Auf dem Foto wurde kein Gesicht gefunden.");
    QString problem;
    const std::optional<TemplateZones> zones =
        readTemplateZones(m_templates.fileName(m_setup.templateIndex), &problem);
    if (!zones)
        return problem;
    Layer &overlay = m_view.layer(1);
    overlay.geometry = placeOverlay(photoSize, overlay.geometry, *zones, found);
    return std::nullopt;
}

QString PhotoJob::unreadableText(const QString &photo, const QString &error) const
{
    return error.isEmpty() ? QStringLiteral("Die Datei \"%1\" enthält kein lesbares Bild.")
                                 .arg(QDir::toNativeSeparators(photo))
                           : error;
}

std::optional<PhotoOutcome>
PhotoJob::makeFromSection(const QString &photo, const QString &outputDir, const QString &outputName)
{
    // The template first, on the empty view: the stored rectangle needs its
    // name and frame. Whatever goes wrong with it, the whole road tells.
    m_view.clear();
    const qsizetype shown = m_dialogs.shown.size();
    try {
        if (!m_templates.placeTemplate(m_view, m_setup.templateIndex)) {
            m_dialogs.shown.resize(shown);
            return std::nullopt;
        }
    } catch (const PortrikaError &) {
        m_dialogs.shown.resize(shown);
        return std::nullopt;
    }

    std::optional<QRectF> overlay;
    ImageSectionRequest request;
    request.area = [&](QSize photoSize) -> std::optional<QRect> {
        if (m_setup.rect) {
            const TLayerPos &r = *m_setup.rect;
            if (!storedLayerRectFits(r.PosX, r.PosY, r.Width, r.Height, photoSize))
                return std::nullopt; // the whole road names the fault
            overlay = QRectF(r.PosX, r.PosY, r.Width, r.Height);
        } else if (m_templates.loadLayer(m_view, m_positions, photoSize)) {
            overlay = m_view.layer(1).geometry;
        } else {
            return std::nullopt; // to be placed on the face, or no position
        }
        // What the crop cuts: the overlay's whole-pixel corners, both included.
        Layer cut;
        cut.geometry = *overlay;
        return QRect(cut.PosX(), cut.PosY(), cut.Width() + 1, cut.Height() + 1);
    };
    // The crop's brightness check looks at the whole photo.
    SheetOps::RgbSums sums;
    request.strip = [&sums](const uchar *bits, qsizetype bytesPerLine, int width, int, int count) {
        sums.addRows(bits, bytesPerLine, width, count);
    };

    SectionLoadResult loaded = loadImageSection(photo, {}, request);
    if (loaded.whole)
        return std::nullopt;
    PhotoOutcome outcome;
    if (!loaded.loaded.ok()) {
        outcome.reason = unreadableText(photo, loaded.loaded.error);
        return outcome;
    }
    m_view.openPhoto(std::move(loaded.loaded.image), loaded.loaded.params);
    m_saving.setOriginalFileName(photo);
    m_templates.drawMask(m_view);
    m_view.layer(1).geometry = *overlay;
    return cutAndSave(std::move(outcome), outputDir, outputName, false,
                      PhotoSection{loaded.origin, loaded.photoSize}, sums.brightness());
}

PhotoOutcome PhotoJob::make(const QString &photo, const QString &outputDir,
                            const QString &outputName)
{
    if (std::optional<PhotoOutcome> fromSection = makeFromSection(photo, outputDir, outputName))
        return *std::move(fromSection);

    PhotoOutcome outcome;
    LoadResult loaded = loadImageFile(photo);
    if (!loaded.ok()) {
        outcome.reason = unreadableText(photo, loaded.error);
        return outcome;
    }
    m_view.openPhoto(std::move(loaded.image), loaded.params);
    m_saving.setOriginalFileName(photo);
    const QSize photoSize = m_view.photo().size();

    if (!m_templates.placeTemplate(m_view, m_setup.templateIndex)) {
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
        m_view.layer(1).geometry = QRectF(r.PosX, r.PosY, r.Width, r.Height);
    } else if (!m_templates.loadLayer(m_view, m_positions)) {
        const QString none =
            noStoredPositionText(m_templates.names().value(m_setup.templateIndex), photoSize);
        if (!m_setup.placeOnFace) {
            outcome.reason = none;
            return outcome;
        }
        if (const auto why = placeOnFace(photoSize)) {
            outcome.reason = none + u' ' + *why;
            return outcome;
        }
        outcome.notes << QStringLiteral("Die Schablone wurde auf das Gesicht gesetzt.");
        onFace = true;
    }
    return cutAndSave(std::move(outcome), outputDir, outputName, onFace);
}

PhotoOutcome PhotoJob::cutAndSave(PhotoOutcome outcome, const QString &outputDir,
                                  const QString &outputName, bool onFace,
                                  const std::optional<PhotoSection> &section, int photoBrightness)
{
    m_sheet.setStorePosition(!onFace);
    const qsizetype before = m_dialogs.shown.size();
    const int tileIndex = m_settings.values().ImageCount;
    const CropResult cut =
        section ? runCrop(m_sheet, m_dialogs, m_view, tileIndex, *section, photoBrightness)
                : runCrop(m_sheet, m_dialogs, m_view, tileIndex);
    if (cut != CropResult::SheetMade) {
        outcome.reason = lastShown(noTemplateMessage());
        return outcome;
    }
    // What the crop said on the way (the brightness warning) is a hint on
    // a sheet that was made.
    outcome.notes += m_dialogs.shown.mid(before);

    const ExistingFile existing = m_setup.overwrite ? ExistingFile::Replace : ExistingFile::Keep;
    if (std::optional<SheetOps::SheetRows> rows = m_sheet.takeSheetRows()) {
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
