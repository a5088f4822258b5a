#pragma once

#include "output/imagewriter.h"
#include "template/templaterules.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// A passport photo handed in as a file: the single cut photo (never the
// sheet) made to what the issuing office publishes as its digital form
// (DigitalForm of the template's rules): pixel size, file format, colour
// space and largest file.

// How the cut becomes the file's pixels.
struct DigitalPlan
{
    QRect source; // the part of the cut used, px of the cut: all of it, or
                  // for an exact size of another aspect a centred part
    QSize size;   // px of the file
    int dpi = 0;  // at which `size` prints as large as `source` on paper

    friend bool operator==(const DigitalPlan &, const DigitalPlan &) = default;
};

// The plan for a cut of `cut` px whose template frame is `frame` tenths of a
// millimetre:
// - an exact size (least = most in both directions): exactly that, from
//   the centred part of the cut with that aspect;
// - otherwise the cut as it is, made smaller (aspect kept) only as far as
//   the largest size asks.
// A cut smaller than the least size is never enlarged: nothing, and *why
// says so in German with both sizes. Nothing either when no size with the
// cut's aspect lies within the range, or the frame has no size.
[[nodiscard]] std::optional<DigitalPlan> planDigitalPhoto(QSize cut, QSize frame,
                                                          const DigitalForm &form, QString *why);

// Binary search over the JPEG quality: the highest quality q in
// [lowest, highest] whose file of sizeAt(q) bytes is at most limitBytes;
// nothing when not even `lowest` fits. The file size is taken to grow with
// the quality; sizeAt is asked about log2(highest - lowest + 1) + 1 times.
[[nodiscard]] std::optional<int> searchJpegQuality(qint64 limitBytes, int lowest, int highest,
                                                   const std::function<qint64(int)> &sizeAt);

// The lowest JPEG quality a search goes down to: below it faces blur into
// blocks, which no office takes either.
inline constexpr int kLowestDigitalQuality = 20;

// The writer for a published format ("JPEG", "JPG", "PNG", any case);
// empty means JPEG. Nothing for a format this program does not write.
[[nodiscard]] std::optional<ImageFileFormat> digitalFileFormat(const QString &format);

// The finished picture and how to write it.
struct DigitalPhoto
{
    QImage image; // Format_RGB32, the plan's size, sRGB (or grey) pixels
    ImageFileFormat format = ImageFileFormat::Jpeg;
    ImageWriteOptions options; // quality, dpi and metadata for writeImageFile()
    qint64 bytes = 0;          // the file's size as encoded
    qint64 limitBytes = 0;     // the office's largest file; 0: none
};

// Plans, cuts, scales and converts the cut photo, and for a JPEG with a
// largest file searches the quality (at most options.jpegQuality, the
// user's setting). options carry the producer text and IPTC; the photo's
// EXIF is not carried (nothing of the camera goes to the office, and the
// file's bytes go to the picture): the file declares sRGB and its
// resolution. Nothing, with a German reason in *why, when the form cannot
// be met.
[[nodiscard]] std::optional<DigitalPhoto> makeDigitalPhoto(const QImage &cut, QSize frame,
                                                           const DigitalForm &form,
                                                           const ImageWriteOptions &options,
                                                           QString *why);

// A German line on a written digital photo: size, file size, quality.
[[nodiscard]] QString digitalPhotoSummary(const DigitalPhoto &photo);
