#include "document/photodocument.h"

#include "face/faceservice.h"
#include "output/saveservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "sheet/cropcommand.h"
#include "sheet/sheetbuilder.h"
#include "sheet/sheetimageops.h"
#include "template/maskrender.h"
#include "template/templatestore.h"

#include <QFileInfo>

#include <utility>

PhotoDocument::PhotoDocument(LayerStack &layers, const Services &services, QObject *parent)
    : QObject(parent), m_layers(layers), m_templates(services.templates),
      m_positions(services.positions), m_sheet(services.sheet), m_saving(services.saving),
      m_faces(services.faces), m_dialogs(services.dialogs)
{
}

bool PhotoDocument::isFaceMeasured() const
{
    return m_facePhotoKey != 0 && isLoaded() && !m_layers.photo().isNull() &&
           m_layers.photo().cacheKey() == m_facePhotoKey;
}

// --- opening

bool PhotoDocument::open(const QString &path, QString *error)
{
    return open(path, loadImageFile(path), error);
}

bool PhotoDocument::open(const QString &path, LoadResult loaded, QString *error)
{
    // Read first: a file that cannot be read leaves the current photo alone.
    if (!loaded.ok()) {
        if (error)
            *error = loaded.error;
        return false;
    }
    m_layers.clear(); // also removes the previous photo's overlay
    m_layers.openPhoto(std::move(loaded.image), loaded.params);
    forgetTemplate();
    adoptPhoto(path, Stage::Photo);
    return true;
}

PhotoDocument::SectionOpen
PhotoDocument::openSection(const QString &path,
                           const std::function<std::optional<QRectF>(QSize)> &overlayFor,
                           QString *error)
{
    // Asked once: the second decode below cuts the same rectangle.
    std::optional<std::optional<QRectF>> overlay;
    ImageSectionRequest request;
    request.area = [&](QSize photoSize) -> std::optional<QRect> {
        if (!overlay)
            overlay = overlayFor(photoSize);
        if (!*overlay)
            return std::nullopt;
        // What the crop cuts: the overlay's whole-pixel corners, both included.
        Layer cut;
        cut.geometry = **overlay;
        return QRect(cut.PosX(), cut.PosY(), cut.Width() + 1, cut.Height() + 1);
    };
    // Only the cut is decoded; the crop's brightness check looks at the
    // whole photo, whose mean colour the JPEG's blocks tell within a bound.
    request.blockMeans = true;
    SectionLoadResult loaded = loadImageSection(path, {}, request);
    if (loaded.whole)
        return SectionOpen::Whole;
    std::optional<int> brightness;
    if (loaded.loaded.ok() && loaded.means) {
        const JpegBlockMeans &m = *loaded.means;
        const SheetOps::BrightnessRange range =
            SheetOps::brightnessRange(m.red, m.green, m.blue, JpegBlockMeans::kBound);
        // Either side of the warning limit as a whole: the check says what
        // it says on the exact mean.
        if (range.low > kBrightnessWarningLimit)
            brightness = range.low;
        else if (range.high <= kBrightnessWarningLimit)
            brightness = range.high;
    }
    if (loaded.loaded.ok() && !brightness) {
        // Too close to the limit to tell, or no estimate (CMYK): every row
        // is decoded and summed, and still only the cut kept.
        loaded = SectionLoadResult();
        SheetOps::RgbSums sums;
        request.blockMeans = false;
        request.strip = [&sums](const uchar *bits, qsizetype bytesPerLine, int width, int,
                                int count) { sums.addRows(bits, bytesPerLine, width, count); };
        loaded = loadImageSection(path, {}, request);
        if (loaded.whole)
            return SectionOpen::Whole;
        brightness = sums.brightness();
    }
    if (!loaded.loaded.ok()) {
        if (error)
            *error = loaded.loaded.error;
        return SectionOpen::Failed;
    }
    m_layers.openPhoto(std::move(loaded.loaded.image), loaded.loaded.params);
    m_templates.drawMask(m_layers);
    m_layers.layer(1).geometry = **overlay;
    adoptPhoto(path, Stage::Placed);
    m_section = PhotoSection{loaded.origin, loaded.photoSize};
    m_photoBrightness = *brightness;
    return SectionOpen::Opened;
}

void PhotoDocument::adoptPhoto(const QString &path, Stage stage)
{
    m_source = path;
    m_openDir = QFileInfo(path).absolutePath() + u'/';
    m_saving.setOriginalFileName(path);
    m_section.reset();
    m_cut = QImage();
    m_sheetRows.reset();
    m_photoBrightness = 0;
    m_stage = stage;
    forgetFace(); // the previous photo's face is gone
    emit changed();
}

void PhotoDocument::setArchivedSheet(const QString &sourceName)
{
    m_source = sourceName;
    m_saving.setOriginalFileName(sourceName);
    forgetTemplate();
    m_section.reset();
    m_stage = Stage::Sheet;
    emit changed();
}

void PhotoDocument::setStage(Stage stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit changed();
}

void PhotoDocument::close()
{
    m_layers.clear();
    m_source.clear();
    m_saving.setOriginalFileName(QString());
    forgetTemplate();
    m_section.reset();
    m_photoBrightness = 0;
    forgetFace();
    if (m_stage != Stage::Empty) {
        m_stage = Stage::Empty;
        emit changed();
    }
}

// --- the template

bool PhotoDocument::chooseTemplate(int index)
{
    bool drawn = false;
    try {
        drawn = m_templates.placeTemplate(m_layers, index);
    } catch (...) {
        // The overlay is gone with the template that could not be read.
        forgetTemplate();
        if (m_stage == Stage::Placed)
            m_stage = Stage::Photo;
        emit changed();
        throw;
    }
    if (!drawn)
        return false;
    forgetTemplate();
    m_templateIndex = index;
    // A damaged rules file only means no digital photo; placing on the
    // face names the damage.
    QString problem;
    if (const std::optional<TemplateRules> rules =
            readTemplateRules(m_templates.fileName(index), &problem))
        m_digitalForm = rules->digital;
    if (m_stage == Stage::Photo)
        m_stage = Stage::Placed;
    emit changed();
    return true;
}

bool PhotoDocument::placeStored() { return m_templates.loadLayer(m_layers, m_positions); }

bool PhotoDocument::placeStored(QSize photoSize)
{
    return m_templates.loadLayer(m_layers, m_positions, photoSize);
}

void PhotoDocument::placeAt(const QRectF &rect)
{
    if (m_layers.LayersCount() < 2)
        return;
    m_layers.layer(1).geometry = rect;
    m_layers.Update();
}

void PhotoDocument::forgetTemplate()
{
    m_templateIndex = -1;
    m_digitalForm.reset();
    m_cut = QImage();
    m_cutFrame = QSize();
    m_sheetRows.reset();
}

QImage PhotoDocument::cutUnderOverlay() const
{
    if (m_layers.LayersCount() < 2 || m_layers.photo().isNull())
        return QImage();
    return cutAt(m_layers.layer(1).geometry);
}

QImage PhotoDocument::cutAt(const QRectF &rect) const
{
    // The cut of the crop (SheetBuilder::crop): the overlay's whole-pixel
    // corners, both included, white beyond the photo.
    Layer overlay;
    overlay.geometry = rect;
    const QPoint origin = m_section ? m_section->origin : QPoint();
    return SheetOps::buildSheet(m_layers.photo(), overlay.PosX() - origin.x(),
                                overlay.PosY() - origin.y(), qint64(overlay.Width()) + 1,
                                qint64(overlay.Height()) + 1, 0, 1, 1);
}

QImage PhotoDocument::singlePhoto() const
{
    if (m_stage == Stage::Placed)
        return cutUnderOverlay();
    if (m_stage == Stage::Sheet)
        return m_cut;
    return QImage();
}

QSize PhotoDocument::templateFrame() const
{
    return m_stage == Stage::Sheet ? m_cutFrame : m_templates.frameSize();
}

bool PhotoDocument::canSaveDigital() const
{
    if (!m_digitalForm)
        return false;
    if (m_stage == Stage::Placed)
        return m_layers.LayersCount() >= 2;
    return m_stage == Stage::Sheet && !m_cut.isNull();
}

void PhotoDocument::forgetFace()
{
    const bool had = m_face.found;
    m_face = FaceFind{};
    m_facePhotoKey = 0;
    if (had)
        emit faceChanged(m_face);
}

const FaceFind &PhotoDocument::measureFace()
{
    if (!isLoaded() || m_layers.photo().isNull())
        return m_face;
    // Once per photo: a drag of the overlay does not look again, a changed
    // photo (turned, corrected) does.
    const qint64 key = m_layers.photo().cacheKey();
    if (key == m_facePhotoKey)
        return m_face;
    const FaceFind found = m_faces.find(m_layers.photo());
    m_facePhotoKey = key;
    const bool differs = found.found != m_face.found || found.face != m_face.face ||
                         found.leftEye != m_face.leftEye || found.rightEye != m_face.rightEye;
    m_face = found;
    if (differs)
        emit faceChanged(m_face);
    return m_face;
}

QString FacePlacement::whyNotPlaced() const
{
    switch (outcome) {
    case Outcome::Placed:
        return QString();
    case Outcome::NoFace:
        return problem.isEmpty() ? QStringLiteral("Auf dem Foto wurde kein Gesicht gefunden.")
                                 : problem;
    case Outcome::NoOverlay:
        return noTemplateMessage();
    case Outcome::NoDetector:
    case Outcome::NoZones:
        break;
    }
    return reason;
}

std::optional<FacePlacement> PhotoDocument::detectorMissing() const
{
    if (isFaceMeasured())
        return std::nullopt;
    const QString why = m_faces.loadError();
    if (why.isEmpty())
        return std::nullopt;
    FacePlacement result;
    result.outcome = FacePlacement::Outcome::NoDetector;
    result.reason = why;
    return result;
}

FacePlacement PhotoDocument::placeOnFace()
{
    if (m_layers.LayersCount() < 2)
        return FacePlacement();
    if (const std::optional<FacePlacement> missing = detectorMissing())
        return *missing;
    return placeOnFound(measureFace(), m_layers.photo().size());
}

FacePlacement PhotoDocument::placeOnFaceInFile(const QString &path, QSize photoSize)
{
    if (m_layers.LayersCount() < 2)
        return FacePlacement();
    if (const std::optional<FacePlacement> missing = detectorMissing())
        return *missing;
    return placeOnFound(m_faces.findInJpegFile(path), photoSize);
}

FacePlacement PhotoDocument::placeOnFound(const FaceFind &found, QSize photoSize)
{
    const QRectF now = m_layers.layer(1).geometry;
    QRectF placed;
    const FacePlacement result =
        placement(found, m_templates.fileName(m_templateIndex), photoSize, now, &placed);
    if (result.placed() && placed != now) {
        m_layers.SaveLayerUndo(1);
        m_layers.layer(1).geometry = placed;
        m_layers.Update();
    }
    return result;
}

FacePlacement PhotoDocument::placement(const FaceFind &found, const QString &templateFile,
                                       QSize photoSize, const QRectF &now, QRectF *placed)
{
    FacePlacement result;
    *placed = now;
    if (!found.found || !found.problem.isEmpty()) {
        result.outcome = FacePlacement::Outcome::NoFace;
        result.problem = found.found ? found.problem
                                     : QStringLiteral("Kein Gesicht gefunden – die Schablone "
                                                      "bleibt, wo sie ist.");
        return result;
    }
    // A template whose file is gone by now gets the fallback zones; one
    // whose zones file is damaged is not moved by wrong zones.
    const std::optional<TemplateZones> zones = FaceService::zonesFor(templateFile, &result.reason);
    if (!zones) {
        result.outcome = FacePlacement::Outcome::NoZones;
        return result;
    }
    const Placement p = FaceService::placement(photoSize, now, *zones, found);
    result.problem = p.problem;
    if (!p.placed) {
        result.outcome = FacePlacement::Outcome::NoFace;
        return result;
    }
    *placed = p.rect;
    result.outcome = FacePlacement::Outcome::Placed;
    result.zonesFromTemplate = zones->fromTemplate;
    return result;
}

TemplateCut PhotoDocument::cutTemplate(const TemplateCutRequest &request)
{
    TemplateCut out;
    if (!isEditable() || m_section || m_layers.photo().isNull()) {
        out.reason = QStringLiteral("Es ist kein Foto zum Zuschneiden geöffnet.");
        return out;
    }
    const QString file = m_templates.fileName(request.templateIndex);
    if (file.isEmpty()) {
        out.outcome = TemplateCut::Outcome::NotFound;
        out.reason = QStringLiteral("Die Schablone \"%1\" wurde nicht gefunden.")
                         .arg(m_templates.names().value(request.templateIndex));
        return out;
    }
    out.frame = maskFrameSize(TemplateStore::readElements(file));
    if (out.frame.width() <= 0)
        throw PortrikaError(invalidMaskWidthMessage(QFileInfo(file).fileName()));
    const QSize photoSize = m_layers.photo().size();
    std::optional<QRectF> rect;
    if (request.stored)
        rect = TemplateStore::storedRect(m_positions, QFileInfo(file).fileName(), out.frame,
                                         photoSize);
    if (!rect && !request.onFace) {
        out.outcome = TemplateCut::Outcome::NoPosition;
        return out;
    }
    if (!rect) {
        // From where a newly drawn overlay starts: the top left corner, one
        // overlay pixel per template unit.
        QRectF placed;
        const FacePlacement face = [&] {
            if (const std::optional<FacePlacement> missing = detectorMissing())
                return *missing;
            return placement(measureFace(), file, photoSize,
                             QRectF(QPointF(0, 0), QSizeF(out.frame)), &placed);
        }();
        if (!face.placed()) {
            out.outcome = TemplateCut::Outcome::NoFace;
            out.reason = face.whyNotPlaced();
            return out;
        }
        rect = placed;
        out.onFace = true;
        out.problem = face.problem;
    }
    out.rect = *rect;
    out.image = cutAt(*rect);
    if (out.image.isNull())
        throw PortrikaError(QStringLiteral("Der Arbeitsspeicher reicht nicht aus. Die Passbilder "
                                           "konnten nicht erstellt werden."));
    out.outcome = TemplateCut::Outcome::Cut;
    return out;
}

// --- the sheet

CropResult PhotoDocument::crop(CropRequest request)
{
    if (m_section) {
        request.section = m_section;
        request.photoBrightness = m_photoBrightness;
    }
    // The digital photo is made from the single cut, which the sheet no
    // longer holds: kept before the cut (it is small beside the photo).
    m_cut = QImage();
    if (m_digitalForm && m_stage == Stage::Placed) {
        m_cut = cutUnderOverlay();
        m_cutFrame = m_templates.frameSize();
    }
    std::function<void()> callerState = std::move(request.enterSheetState);
    request.enterSheetState = [this, &callerState] {
        m_section.reset();
        m_stage = Stage::Sheet;
        emit changed();
        if (callerState)
            callerState();
    };
    CropResult result = CropResult::Refused;
    try {
        result = runCrop(m_sheet, m_dialogs, m_layers, request, &m_sheetRows);
    } catch (...) {
        if (m_stage != Stage::Sheet)
            m_cut = QImage();
        throw;
    }
    if (result != CropResult::SheetMade)
        m_cut = QImage();
    return result;
}

std::optional<SheetOps::SheetRows> PhotoDocument::takeSheetRows()
{
    return std::exchange(m_sheetRows, std::nullopt);
}
