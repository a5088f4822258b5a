#pragma once

#include "face/facefind.h"
#include "face/placement.h"
#include "template/templatezones.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class FaceDetector;

// The program's face finding: one detector (its landmark model read on first
// use, in the background), the head zones of a template and the switch "Schablone automatisch
// auf das Gesicht setzen". The switch lives in "pkx.ini", section "Gesicht",
// key "SchabloneAutomatisch" (1 or 0), outside the profile settings; the
// section is written only once the user changes the switch.
class FaceService
{
public:
    // modelDir: the folder of the landmark model; empty: the detector's default.
    explicit FaceService(QString pkxIniPath, QString modelDir = QString());
    ~FaceService();
    FaceService(const FaceService &) = delete;
    FaceService &operator=(const FaceService &) = delete;

    // Starts reading the landmark model in the background and returns at
    // once (a photo was opened: the face will be looked for soon). Later calls
    // do nothing.
    void prepare() const;
    // Finds the face (nothing when the detector is not ready). Safe from
    // several threads at once.
    [[nodiscard]] FaceFind find(const QImage &photo) const;
    // The same for the JPEG file at path, looked for on a copy decoded at a
    // reduced size (the photo is never decoded whole); coordinates in the
    // photo turned upright by its EXIF orientation. Nothing found for a
    // file that is no readable JPEG.
    [[nodiscard]] FaceFind findInJpegFile(const QString &path) const;
    // Why faces cannot be found, in German; empty when they can. Waits for
    // the model if it is still being read.
    [[nodiscard]] QString loadError() const;
    // The head zones of the template in templateFile (its ".zones" file or
    // the fallback); nothing when its ".zones" file is damaged, with the
    // German reason, naming the file, in *problem (see readTemplateZones).
    [[nodiscard]] static std::optional<TemplateZones> zonesFor(const QString &templateFile,
                                                               QString *problem);
    // The overlay rectangle for the found face (see placement.h).
    [[nodiscard]] static QRectF place(QSize photoSize, const QRectF &current,
                                      const TemplateZones &zones, const FaceFind &face);
    // The same with the German reason when it stays or misses a rule.
    [[nodiscard]] static Placement placement(QSize photoSize, const QRectF &current,
                                             const TemplateZones &zones, const FaceFind &face);

    // The switch; off unless the user has switched it on.
    [[nodiscard]] bool autoPlace() const;
    // Stores the switch; false (and the file as it was) when "pkx.ini"
    // cannot be written, with the reason in lastError().
    bool setAutoPlace(bool on);
    [[nodiscard]] QString lastError() const { return m_lastError; }

private:
    const FaceDetector &detector() const;

    QString m_iniPath;
    QString m_modelDir;
    QString m_lastError;
    mutable std::unique_ptr<FaceDetector> m_detector;
    mutable std::once_flag m_loaded;
};
