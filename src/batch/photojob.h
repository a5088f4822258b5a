#pragma once

#include "document/photodocument.h"
#include "face/faceservice.h"
#include "output/saveservice.h"
#include "platform/layerpos.h"
#include "platform/layerstack.h"
#include "platform/silentdialogs.h"
#include "settings/papermodel.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetbuilder.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"

#include <QString>
#include <QStringList>

#include <optional>

// What every photo of a batch shares. Plain values, so that each worker
// builds its own services from them.
struct PhotoJobSetup
{
    QString dataDir;                                  // the data folder; "pkx.ini" lives here
    QString maskDir;                                  // the template folder
    QStringList templateList;                         // lines of the template list, as read once
    int templateIndex = -1;                           // entry of the chosen template
    SettingsValues settings;                          // image count, print turn, digital photo, ...
    int framesize = SettingsModel::kDefaultFramesize; // gap in px
    std::optional<TLayerPos> rect;                    // unset: the stored rectangle
    bool overwrite = false;
    // Without a stored rectangle (and without rect): the overlay goes onto
    // the face found in the photo, as "Schablone automatisch ausrichten" does.
    bool placeOnFace = true;
    // The passport-photo checks of each photo, one note a check.
    bool check = false;
    QString cascadeDir; // empty: the detector's default

    // --- photo paper: set, each photo is cut singly and written as the
    // whole paper (a PDF of the paper's exact size for ".pdf").
    std::optional<PaperValues> paper;
    int secondTemplateIndex = -1; // entry of the paper's second template; -1 none
};

struct PhotoOutcome
{
    bool made = false;
    QString reason;    // German, when not made
    QStringList notes; // hints on a sheet that was made (too bright, ...)
};

// One photo into one output file, on the road of the main window: the
// photo document opens it, places the template from "pkx.ini" (or at the
// given rectangle, or on the face) and cuts the sheet; the save service
// writes it. The services, the layer stack and the document belong to this
// job and are reused from photo to photo; a job is used by one thread at a
// time.
class PhotoJob
{
public:
    explicit PhotoJob(const PhotoJobSetup &setup);
    ~PhotoJob();
    PhotoJob(const PhotoJob &) = delete;
    PhotoJob &operator=(const PhotoJob &) = delete;

    // Makes outputDir/outputName (a bare file name; its suffix chooses the
    // format) from the photo. Never throws; a photo that cannot be made
    // leaves no file.
    [[nodiscard]] PhotoOutcome makeSheet(const QString &photo, const QString &outputDir,
                                         const QString &outputName);

    // Text for a photo size without a stored rectangle.
    [[nodiscard]] static QString noStoredPositionText(const QString &templateName, QSize photoSize);

private:
    [[nodiscard]] PhotoOutcome make(const QString &photo, const QString &outputDir,
                                    const QString &outputName);
    // The road for a JPEG whose cut is known from its header (given or
    // stored rectangle) or from the face found on a reduced decode: only
    // the cut is decoded.
    // Unset when the photo must be opened whole instead.
    [[nodiscard]] std::optional<PhotoOutcome>
    makeFromSection(const QString &photo, const QString &outputDir, const QString &outputName);
    // Cuts the document's photo (or section of it) to the overlay and writes the sheet.
    [[nodiscard]] PhotoOutcome cutAndSave(PhotoOutcome outcome, const QString &outputDir,
                                          const QString &outputName, bool onFace);
    [[nodiscard]] QString unreadableText(const QString &photo, const QString &error) const;
    [[nodiscard]] QString lastShown(const QString &fallback) const;
    // Photo paper: the cut photo in the view laid out on the paper and written.
    [[nodiscard]] PhotoOutcome savePaper(PhotoOutcome outcome, const QString &outputDir,
                                         const QString &outputName);
    // The photo cut again to the paper's second template (stored position,
    // else the face); the reason when it cannot be.
    [[nodiscard]] std::optional<QString> cutSecond(QImage *cut, QSize *templateSize,
                                                   QStringList *notes);
    // Puts the overlay onto the face; the reason when that cannot be done.
    // A rule the placed frame misses goes to *problem.
    [[nodiscard]] std::optional<QString> placeOnFace(QString *problem);
    // The checks of the "Passbild-Prüfung" on the placed photo, one line each.
    [[nodiscard]] QStringList checkLines();

    const PhotoJobSetup &m_setup;
    QString m_photo; // the photo being made
    SilentDialogs m_dialogs;
    SettingsModel m_settings;
    TemplateStore m_templates;
    LayerPositions m_positions;
    const SheetBuilder m_sheet;
    SaveService m_saving;
    // This job's own: its cascades are loaded on the first face looked for,
    // once for all the job's photos.
    FaceService m_faces;
    LayerStack m_view;
    PhotoDocument m_document;
};
