#pragma once

#include <QImage>

#include <optional>
#include <vector>

// Pixel work of the crop and the sheet, free of any view. All functions take
// and return 32-bit images (Format_RGB32 or Format_ARGB32); other formats are
// converted first. A result that cannot be allocated comes back null, so the
// caller can report it.
namespace SheetOps {

// Per-channel means over all pixels, each truncated to a whole number.
struct AverageRGB
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

[[nodiscard]] AverageRGB CalcAverageRGB(const QImage &image);
// (mean red + mean green + mean blue) div 3; 0 for an empty image.
[[nodiscard]] int GetAverageBrightness(const QImage &image);

// What GetAverageBrightness gives for a photo whose per-channel means are
// known only as estimates within +-bound levels: the exact value lies in
// [low, high].
struct BrightnessRange
{
    int low = 0;
    int high = 0;
};
[[nodiscard]] BrightnessRange brightnessRange(double red, double green, double blue, double bound);

// The sums behind CalcAverageRGB, for a picture seen a strip at a time:
// rows added in any order give the same means as the picture whole.
class RgbSums
{
public:
    // rows rows of width 32-bit pixels, bytesPerLine apart.
    void addRows(const uchar *bits, qsizetype bytesPerLine, int width, int rows);
    [[nodiscard]] AverageRGB average() const;
    [[nodiscard]] int brightness() const; // as GetAverageBrightness

private:
    quint64 m_red = 0;
    quint64 m_green = 0;
    quint64 m_blue = 0;
    quint64 m_count = 0;
};

// Cuts the rectangle with the corners (x, y) and (x + width, y + height),
// both included, so the result is (width + 1) x (height + 1) px. A result
// pixel outside the photo is opaque white. No resampling. Null when the
// size is not positive or cannot be allocated.
[[nodiscard]] QImage cropInclusive(const QImage &photo, int x, int y, int width, int height);

// Enlarges the canvas by gap px in each direction without scaling: the image
// lands at (gap div 2, gap div 2), the rest of the gap goes right and bottom,
// new pixels opaque white.
[[nodiscard]] QImage addGapBorder(const QImage &image, int gap);

// The whole sheet in one pass: columns x rows cells, each the section of
// the photo that starts at (x, y) and is cutWidth x cutHeight px (pixels
// outside the photo white), with gap white px around it (gap div 2 left and
// top, the rest right and bottom). Equals MakeTile(addGapBorder(cut, gap))
// but writes every sheet row once, with no image in between. Null when a
// size is not positive or the sheet cannot be allocated.
[[nodiscard]] QImage buildSheet(const QImage &photo, int x, int y, qint64 cutWidth,
                                qint64 cutHeight, int gap, int columns, int rows);

// The sheet buildSheet() makes, row by row: each row is composed on demand
// into one row of memory, so a sheet that is only written never exists
// whole. Holds a shallow copy of the photo.
class SheetRows
{
public:
    // Same arguments as buildSheet(); not valid where buildSheet() would
    // give a null image for the sizes.
    SheetRows(const QImage &photo, int x, int y, qint64 cutWidth, qint64 cutHeight, int gap,
              int columns, int rows);

    [[nodiscard]] bool isValid() const { return m_width > 0; }
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] QImage::Format format() const { return m_format; }
    // Row y of the sheet (32 bits a pixel), valid until the next call.
    [[nodiscard]] const uchar *row(int y);
    // What row y shows, as a number: rows with the same number hold the
    // same pixels (the cells repeat the cut; the gaps are white).
    [[nodiscard]] qint64 rowKey(int y) const;
    // The whole sheet, for writers that need it in memory.
    [[nodiscard]] QImage toImage();

private:
    QImage m_src;
    int m_x = 0;
    int m_y = 0;
    qint64 m_cutWidth = 0;
    qint64 m_cutHeight = 0;
    int m_gap = 0;
    int m_columns = 1;
    int m_width = 0;
    int m_height = 0;
    QImage::Format m_format = QImage::Format_RGB32;
    std::vector<quint32> m_row;
    std::vector<quint32> m_white; // filled once, for the rows of the gaps
};

// Large images (sheets) reuse the memory of the last released one; this
// gives that kept memory back to the system at once.
void dropKeptSheetMemory();

// Sheets beyond this are refused before any work: nobody prints them, and a
// request that large (a stretched overlay, a damaged "pkx.ini") would only
// exhaust the memory.
inline constexpr qint64 kMaxSheetBytes = qint64(4) << 30;
// Whether a sheet of w x h px can be built (32 bits a pixel, within
// kMaxSheetBytes and the image limits).
[[nodiscard]] bool sheetSizeAllowed(qint64 w, qint64 h);

// Whether a cut of cutWidth x cutHeight px at (x, y) in a photo of
// photoSize holds enough of the photo to be a passport photo: at least a
// quarter of the cut's width and of its height must lie on the photo. A
// stored or given rectangle that misses the photo, or only grazes its edge,
// would otherwise make a white sheet.
[[nodiscard]] bool cutHoldsPhoto(qint64 x, qint64 y, qint64 cutWidth, qint64 cutHeight,
                                 QSize photoSize);

// Grid of columns x rows unchanged copies; the copy in cell (c, r) starts at
// (c * width, r * height).
[[nodiscard]] QImage MakeTile(const QImage &image, int columns, int rows);

struct TileGrid
{
    int columns = 1;
    int rows = 1;
};
// The image-count index ("2 x 4" ... "3 x 3", read rows x columns) as a grid;
// nothing for any other index.
[[nodiscard]] std::optional<TileGrid> tileGridForIndex(int tileIndex);
// Whether the gap border is added for this index and gap (never for "1 x 1").
[[nodiscard]] bool tileBorderApplies(int tileIndex, int gap);

// Print resolution at which widthPx prints maskWidth tenths of a millimetre
// wide: round(widthPx / (maskWidth / 100) * 2.54), halves to even. Nothing
// when maskWidth is not positive or the result does not fit a dpi value;
// at least 1 otherwise.
[[nodiscard]] std::optional<int> printDpi(int widthPx, int maskWidth);

} // namespace SheetOps
