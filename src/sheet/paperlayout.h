#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

// Photo paper ("Druckbogen"): where the photos of one or two templates lie
// on a sheet of paper, and where the cut marks go. Pure arithmetic in
// tenths of a millimetre, so that the view, the printer, the PDF, the image
// files and the batch all place every photo on the same tenth.
namespace PaperLayout {

// The papers offered, portrait, in tenths of a millimetre. The inch sizes
// are whole tenths too (4 x 6 in = 101.6 x 152.4 mm).
struct PaperEntry
{
    const char16_t *key;   // stored in "pkx.ini" and given to the batch ("10x15")
    const char16_t *label; // shown to the user
    int width;
    int height;
};

inline constexpr std::array<PaperEntry, 9> kPapers{{
    {u"10x15", u"10 x 15 cm", 1000, 1500},
    {u"13x18", u"13 x 18 cm", 1300, 1800},
    {u"9x13", u"9 x 13 cm", 900, 1300},
    {u"4x6in", u"4 x 6 in", 1016, 1524},
    {u"5x7in", u"5 x 7 in", 1270, 1778},
    {u"A6", u"A6", 1050, 1480},
    {u"A5", u"A5", 1480, 2100},
    {u"A4", u"A4", 2100, 2970},
    {u"Letter", u"Letter", 2159, 2794},
}};
// Key of a paper of the user's own size.
inline constexpr char16_t kCustomKey[] = u"custom";

// The labels of the papers in table order, then "Eigene Größe".
[[nodiscard]] QStringList paperLabels();
// Index into kPapers for key (letter case ignored); -1 when none.
[[nodiscard]] int paperIndex(const QString &key);
// Portrait size for a key of the table or "BxH" in millimetres ("100x150",
// "127x177.8"); an invalid size when neither.
[[nodiscard]] QSize paperSizeForKey(const QString &key);

// One kind of photo on the paper.
struct TemplateRequest
{
    QSize size;    // the template's frame, tenths of a millimetre
    int count = 0; // how many; 0 = as many as fit
};

enum class Orientation { Portrait, Landscape };

struct Request
{
    QSize paper;      // portrait paper size, tenths of a millimetre
    QMargins margins; // of the portrait paper (left, top, right, bottom), >= 0
    int gap = 20;     // between neighbouring photos, >= 0
    TemplateRequest first;
    TemplateRequest second; // an empty size: none
};

// Photos of the layout; template 0 or 1 of the request.
struct Photo
{
    QRect rect; // on the paper as it lies (after the turn), tenths of a mm
    int templateIndex = 0;
};

// A hairline along one photo edge's line, outside every photo: from and to
// are the ends of its centre line (one coordinate equal), in tenths of a
// millimetre; it is kCutMarkWidth wide, centred on that line.
struct CutMark
{
    QPoint from;
    QPoint to;
    friend bool operator==(const CutMark &, const CutMark &) = default;
};
inline constexpr int kCutMarkWidth = 1; // 0.1 mm

struct CutMarkStyle
{
    int length = 40; // 4 mm
    int offset = 10; // 1 mm clear of the photo's corner
};

struct Layout
{
    Orientation orientation = Orientation::Portrait;
    QSize paper; // as it lies: landscape swaps width and height
    QRect area;  // inside the margins, on the paper as it lies
    QList<Photo> photos;
    int placed[2] = {0, 0};    // photos of each template
    int requested[2] = {0, 0}; // the counts asked for (0 = as many as fit)

    [[nodiscard]] bool isEmpty() const { return photos.isEmpty(); }
    // Whether fewer photos fit than a count asked for.
    [[nodiscard]] bool shortOf() const
    {
        return placed[0] < requested[0] || placed[1] < requested[1];
    }
};

// The layout of the request: for each orientation the first template fills
// the area in rows from the top left (columns as many as fit), up to its
// count; the second template fills what is left below the rows used, or to
// the right of the columns used, whichever holds more. The orientation that
// holds more photos of the first template wins, then more of the second,
// then portrait. The photos together are then centred in the area (offsets
// rounded down to whole tenths). An empty layout when nothing fits or the
// request makes no sense.
[[nodiscard]] Layout layout(const Request &request);

// The margins as they lie on the paper in this orientation: landscape is
// the portrait paper turned a quarter to the left, so its left margin is
// the portrait's top one.
[[nodiscard]] QMargins turnedMargins(const QMargins &portrait, Orientation orientation);

// Whether every photo of the layout lies clear of margins (of the portrait
// paper, tenths), e.g. where a printer cannot print.
[[nodiscard]] bool photosInside(const Layout &layout, const QMargins &portraitMargins);

// Cut marks for every photo edge: for each of the four edge lines of a
// photo, a mark beyond each of its two ends, style.offset away from the
// photo's corner and style.length long. The parts of a mark that would lie
// on a photo (widened by half the mark's width) or off the paper are left
// out; pieces shorter than a millimetre are dropped, and marks lying on
// one another (neighbours in a row share their lines) are kept once.
[[nodiscard]] QList<CutMark> cutMarks(const Layout &layout, const CutMarkStyle &style = {});

} // namespace PaperLayout
