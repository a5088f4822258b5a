#pragma once

#include "face/facefind.h"
#include "platform/imagereader.h"
#include "sheet/cropcommand.h"
#include "template/templaterules.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class DialogService;
class FaceService;
class LayerPositions;
class LayerStack;
class SaveService;
class SheetBuilder;
class TemplateStore;

// How putting the overlay on the face went.
struct FacePlacement
{
    enum class Outcome {
        Placed,     // the overlay sits on the face (one undo step when it moved)
        NoOverlay,  // no template placed
        NoDetector, // faces cannot be found here: reason says why
        NoFace,     // no face on the photo, or one it is not put on (problem says why)
        NoZones,    // the template's zones file is damaged: reason names it
    };
    Outcome outcome = Outcome::NoOverlay;
    QString reason; // German, for NoDetector and NoZones
    // German: why the overlay stayed (no face, two faces, a head cut by the
    // edge), or which of the template's rules the placed frame misses
    // (Placement::problem); empty when every rule holds.
    QString problem;
    // The template names its head zones (otherwise those of 35 x 45 mm were used).
    bool zonesFromTemplate = false;
    [[nodiscard]] bool placed() const { return outcome == Outcome::Placed; }
    // German: why the overlay was not put on the face; empty when it was.
    [[nodiscard]] QString whyNotPlaced() const;
};

// Which places cutTemplate tries, in this order.
struct TemplateCutRequest
{
    int templateIndex = -1; // the list entry of the template
    bool stored = true;     // the rectangle stored for it and the photo's size
    bool onFace = true;     // the face measured on the photo
};

// The open photo cut to another template than the chosen one (the second
// template of a paper).
struct TemplateCut
{
    enum class Outcome {
        Cut,
        NotFound,   // the entry's file is not installed; reason names it
        NoPosition, // nothing stored and not to be put on the face
        NoFace,     // not put on the face; reason says why
        NoPhoto,    // no whole photo to cut (none open, a sheet, a section)
    };
    Outcome outcome = Outcome::NoPhoto;
    QImage image;        // the cut (white beyond the photo), at the photo's resolution
    QSize frame;         // the template's frame, tenths of a millimetre
    QRectF rect;         // where it was cut, photo pixels
    bool onFace = false; // put on the face (not a stored rectangle)
    QString reason;      // German, when not cut
    QString problem;     // German: a rule of the template the face frame misses
    [[nodiscard]] bool isCut() const { return outcome == Outcome::Cut; }
};

// The open photo: the layer stack it lives in (layer 0 the photo, layer 1
// the chosen template's overlay), where it came from, the chosen template,
// how far the work has come and the face measured on it. Its operations are
// the road from a file to a sheet; the main window and the batch both go it
// through here. Widget-free: what needs a window (a wait cursor, a status
// line) stays with the caller.
class PhotoDocument : public QObject
{
    Q_OBJECT
public:
    enum class Stage {
        Empty,  // no photo
        Photo,  // a photo, no overlay
        Placed, // a photo with the chosen template's overlay
        Sheet,  // a finished sheet (cut, or reprinted from the archive)
    };
    Q_ENUM(Stage)

    // The services the road uses; they outlive the document.
    struct Services
    {
        TemplateStore &templates;
        const LayerPositions &positions;
        const SheetBuilder &sheet;
        SaveService &saving; // told the source, for its save proposals
        const FaceService &faces;
        DialogService &dialogs;
    };

    // layers: the stack the document works on (the view's, in the main
    // window); it outlives the document.
    PhotoDocument(LayerStack &layers, const Services &services, QObject *parent = nullptr);

    [[nodiscard]] LayerStack &layers() { return m_layers; }
    [[nodiscard]] const LayerStack &layers() const { return m_layers; }
    [[nodiscard]] Stage stage() const { return m_stage; }
    [[nodiscard]] bool isLoaded() const { return m_stage != Stage::Empty; }
    [[nodiscard]] bool isSheet() const { return m_stage == Stage::Sheet; }
    // A photo that can still be corrected, placed and cut.
    [[nodiscard]] bool isEditable() const { return isLoaded() && !isSheet(); }
    // The file as opened (a bare name for a sheet from the archive).
    [[nodiscard]] QString sourcePath() const { return m_source; }
    // The folder of the photo opened last, with a trailing separator; stays
    // when the document is closed; empty before the first photo.
    [[nodiscard]] QString openDir() const { return m_openDir; }
    // The list entry of the template whose overlay is placed; -1 for none.
    [[nodiscard]] int templateIndex() const { return m_templateIndex; }
    // The face measured on the photo (found == false when none was found or
    // none was looked for yet); see measureFace().
    [[nodiscard]] const FaceFind &face() const { return m_face; }
    // face() belongs to the photo's current pixels.
    [[nodiscard]] bool isFaceMeasured() const;

    // --- opening
    // Reads path on this thread and opens it. False, with the reader's
    // German reason in *error (empty when the file held no picture), when
    // it cannot be read: everything stays as it was then.
    bool open(const QString &path, QString *error = nullptr);
    // The same for a photo read elsewhere (the main window reads off the
    // interface thread).
    bool open(const QString &path, LoadResult loaded, QString *error = nullptr);
    enum class SectionOpen {
        Opened, // the section is in the stack, the overlay at its rectangle
        Whole,  // the photo must be opened whole (open()): nothing changed
        Failed, // unreadable, reason in *error: nothing changed
    };
    // For a caller that only cuts (the batch), with a template chosen: reads
    // only the part of the photo under the overlay while decoding it.
    // overlayFor gets the photo's size and gives the overlay's rectangle
    // (unset: the photo is needed whole; asked once). The crop then knows
    // the section and, as far as its warning needs it, the whole photo's
    // brightness by itself.
    SectionOpen openSection(const QString &path,
                            const std::function<std::optional<QRectF>(QSize photoSize)> &overlayFor,
                            QString *error = nullptr);
    // The layer stack holds a sheet reprinted from the archive (loaded there
    // by the archive service); sourceName is the archived file's name.
    void setArchivedSheet(const QString &sourceName);
    // Declares the stage of a stack filled by other means; the source and
    // template stay.
    void setStage(Stage stage);
    // Empties the stack: Stage::Empty, no source, no template.
    void close();

    // --- the template
    // Draws the overlay of list entry index over the photo (not yet placed:
    // where a new one starts). False, after telling the user, when the
    // entry's file is not installed; everything stays then. Throws
    // PortrikaError for a damaged file; no overlay is left then. Also on an
    // empty document, for openSection.
    bool chooseTemplate(int index);
    // Puts the overlay where it was last cut for this template and photo
    // size; false when nothing usable is stored (it stays then).
    bool placeStored();
    // The same for a photo of photoSize that is not read yet (openSection).
    bool placeStored(QSize photoSize);
    // Puts the overlay at rect (photo pixels).
    void placeAt(const QRectF &rect);
    // Looks for the face unless that has been done for these pixels already.
    // faceChanged when the result differs from face().
    const FaceFind &measureFace();
    // Moves the overlay onto the face (measured if it is not yet), within
    // the template's head zones; one undo step when it moves.
    FacePlacement placeOnFace();
    // The same for a JPEG photo that is not opened yet (for openSection's
    // overlayFor, with a template chosen): the face is looked for on a copy
    // of the file decoded at a reduced size; photoSize is the photo's
    // upright size. Nothing is measured into face().
    FacePlacement placeOnFaceInFile(const QString &path, QSize photoSize);
    // The photo cut for list entry request.templateIndex as if it were
    // chosen, placed and cut 1 x 1, without choosing it: the overlay, the
    // chosen template, the stack and the stored rectangles stay. Placed at
    // its stored rectangle or on the measured face (whole pixels as the
    // crop cuts them). Throws PortrikaError for a damaged template file.
    [[nodiscard]] TemplateCut cutTemplate(const TemplateCutRequest &request);

    // --- the digital photo
    // The chosen template's digital form (what its office asks of a photo
    // handed in as a file); nothing when it publishes none or its rules
    // cannot be read.
    [[nodiscard]] const std::optional<DigitalForm> &digitalForm() const { return m_digitalForm; }
    // The single photo as "Passbilder erstellen" cuts it (no border, grid or
    // turn): cut now while the overlay is placed; once the sheet is made,
    // the one kept from the cut for a template with a digital form. Null
    // otherwise.
    [[nodiscard]] QImage singlePhoto() const;
    // The chosen template's frame in tenths of a millimetre (as when it was cut).
    [[nodiscard]] QSize templateFrame() const;
    // A digital photo can be saved: a digital form and a single photo.
    [[nodiscard]] bool canSaveDigital() const;

    // --- the sheet
    // "Passbilder erstellen" on the photo (see runCrop). The document enters
    // Stage::Sheet before the request's enterSheetState runs; a section
    // opened by openSection is cut as such.
    CropResult crop(CropRequest request);
    // The sheet of the last crop that asked for rows (CropRequest::sheetAsRows)
    // and got them; unset otherwise, and once taken or the photo is gone.
    [[nodiscard]] std::optional<SheetOps::SheetRows> takeSheetRows();

Q_SIGNALS:
    // The stage, the source or the chosen template changed.
    void changed();
    // The measured face changed: found by measureFace(), or gone with the photo.
    void faceChanged(const FaceFind &face);

private:
    void adoptPhoto(const QString &path, Stage stage);
    void forgetFace();
    void forgetTemplate();
    [[nodiscard]] QImage cutUnderOverlay() const;
    // The crop's cut of the photo in the stack at an overlay rectangle.
    [[nodiscard]] QImage cutAt(const QRectF &overlay) const;
    // NoDetector, with the reason, when the face is not measured yet and
    // cannot be.
    [[nodiscard]] std::optional<FacePlacement> detectorMissing() const;
    // Puts the overlay on found (photoSize: the whole photo's), one undo step.
    FacePlacement placeOnFound(const FaceFind &found, QSize photoSize);
    // Where an overlay of templateFile, now at `now`, goes on found on a
    // photo of photoSize; *placed is the rectangle. Changes nothing.
    [[nodiscard]] static FacePlacement placement(const FaceFind &found, const QString &templateFile,
                                                 QSize photoSize, const QRectF &now,
                                                 QRectF *placed);

    LayerStack &m_layers;
    TemplateStore &m_templates;
    const LayerPositions &m_positions;
    const SheetBuilder &m_sheet;
    SaveService &m_saving;
    const FaceService &m_faces;
    DialogService &m_dialogs;

    Stage m_stage = Stage::Empty;
    QString m_source;
    QString m_openDir;
    int m_templateIndex = -1;
    std::optional<DigitalForm> m_digitalForm; // of m_templateIndex
    QImage m_cut;                             // kept at the cut for the digital photo
    QSize m_cutFrame;
    std::optional<PhotoSection> m_section; // set when the stack holds only this part
    // The whole photo's, with a section: exact, or a bound of the exact
    // value on the same side of the crop's warning limit.
    int m_photoBrightness = 0;
    std::optional<SheetOps::SheetRows> m_sheetRows; // the sheet, when cut as rows
    FaceFind m_face;
    qint64 m_facePhotoKey = 0; // cacheKey of the photo m_face belongs to; 0: none
};
