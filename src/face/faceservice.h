#pragma once

#include "face/facefind.h"
#include "template/templatezones.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class FaceDetector;

// The program's face finding: one detector (its cascades loaded on first
// use), the head zones of a template and the switch "Schablone automatisch
// auf das Gesicht setzen". The switch lives in "pkx.ini", section "Gesicht",
// key "SchabloneAutomatisch" (1 or 0), outside the profile settings; the
// section is written only once the user changes the switch.
class FaceService
{
public:
    explicit FaceService(QString pkxIniPath, QString cascadeDir = QString());
    ~FaceService();
    FaceService(const FaceService &) = delete;
    FaceService &operator=(const FaceService &) = delete;

    // Finds the face (nothing when the detector is not ready). Safe from
    // several threads at once.
    [[nodiscard]] FaceFind find(const QImage &photo) const;
    // Why faces cannot be found, in German; empty when they can. Loads the
    // cascades if that has not happened yet.
    [[nodiscard]] QString loadError() const;
    // The head zones of the template in templateFile (its ".zones" file or
    // the fallback); nothing when its ".zones" file is damaged, with the
    // German reason, naming the file, in *problem (see readTemplateZones).
    [[nodiscard]] static std::optional<TemplateZones> zonesFor(const QString &templateFile,
                                                               QString *problem);
    // The overlay rectangle for the found face (see placement.h).
    [[nodiscard]] static QRectF place(QSize photoSize, const QRectF &current,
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
    QString m_cascadeDir;
    QString m_lastError;
    mutable std::unique_ptr<FaceDetector> m_detector;
    mutable std::once_flag m_loaded;
};
