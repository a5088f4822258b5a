#include "face/faceservice.h"

#include "face/facedetector.h"
#include "face/placement.h"
#include "platform/inifile.h"
#include "platform/metadata.h"
#include "template/zonesfile.h"

#include <QDir>
#include <QFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
const QString kSection = QStringLiteral("Gesicht");
const QString kAutoPlace = QStringLiteral("SchabloneAutomatisch");
} // namespace

FaceService::FaceService(QString pkxIniPath, QString modelDir)
    : m_iniPath(std::move(pkxIniPath)), m_modelDir(std::move(modelDir))
{
}

FaceService::~FaceService() = default;

const FaceDetector &FaceService::detector() const
{
    // Only when a face is first looked for (or prepare()): the module and its
    // model are not loaded at start. The detector reads the model in the
    // background; the first find waits for it.
    std::call_once(m_loaded, [this] {
        m_detector = std::make_unique<FaceDetector>(
            m_modelDir.isEmpty() ? FaceDetector::defaultModelDir() : m_modelDir);
    });
    return *m_detector;
}

void FaceService::prepare() const { (void)detector(); }

FaceFind FaceService::find(const QImage &photo) const { return detector().find(photo); }

FaceFind FaceService::findInJpegFile(const QString &path) const
{
    // A compressed photo of this size is no photo at all.
    constexpr qint64 kMaxFileBytes = qint64(512) << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return {};
    const PhotoMetadata meta =
        readPhotoMetadata(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true);
    const FaceFind found = detector().findInJpeg(bytes, meta.orientation);
#ifdef __GLIBC__
    // The file, the reduced copy and the detector's scratch (some MiB) were
    // freed onto the heap; a caller that decodes the cut next would keep
    // them as its own on top of the cut.
    malloc_trim(0);
#endif
    return found;
}

QString FaceService::loadError() const { return detector().loadError(); }

std::optional<TemplateZones> FaceService::zonesFor(const QString &templateFile, QString *problem)
{
    return readTemplateZones(templateFile, problem);
}

Placement FaceService::placement(QSize photoSize, const QRectF &current, const TemplateZones &zones,
                                 const FaceFind &face)
{
    return placeOnFace(photoSize, current, zones, face);
}

QRectF FaceService::place(QSize photoSize, const QRectF &current, const TemplateZones &zones,
                          const FaceFind &face)
{
    return placeOverlay(photoSize, current, zones, face);
}

bool FaceService::autoPlace() const
{
    return IniFile(m_iniPath).readBool(kSection, kAutoPlace, false);
}

bool FaceService::setAutoPlace(bool on)
{
    m_lastError.clear();
    IniFile ini(m_iniPath);
    if (ini.valueExists(kSection, kAutoPlace) && ini.readBool(kSection, kAutoPlace, false) == on)
        return true;
    if (!ini.valueExists(kSection, kAutoPlace) && !on)
        return true; // off is the default: nothing to write
    ini.setAutoSave(false);
    ini.writeInteger(kSection, kAutoPlace, on ? 1 : 0);
    if (ini.save())
        return true;
    m_lastError = QStringLiteral("Die Einstellung konnte nicht in \"%1\" gespeichert werden.\n%2")
                      .arg(QDir::toNativeSeparators(m_iniPath), ini.errorString());
    return false;
}
