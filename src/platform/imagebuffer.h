#pragma once

#include <QImage>

// Pixel memory for large pictures: decoded photos, their quarter turns and
// the sheets made of them.
//
// A fresh 100 MB buffer costs more than decoding a JPEG into it, because the
// kernel hands it out and clears it one 4 KiB page at a time. So large
// pictures get memory from here instead: on Linux aligned to 2 MiB and marked
// for transparent huge pages (about 500 times fewer page faults), and the
// buffer of the last large picture that goes away is kept as a spare, already
// mapped, for the next one (a newly opened photo replacing the old one, the
// next photo of a batch worker, the next sheet). Spares have their pages
// marked free, so the system takes them back whenever it needs memory.
//
// The images are ordinary QImages that own their buffer through a cleanup
// function: the buffer comes back here only when the last QImage sharing it
// (an undo step, a copy held by a worker, ...) is gone, so handing it out
// again can never change a picture someone still holds. Writing to a shared
// copy detaches into ordinary memory as usual; writing to an unshared one
// stays in this buffer.
namespace ImageBuffer {

// Pictures of at least this many bytes get memory from here; smaller ones
// are plain QImages.
inline constexpr qint64 kMinBytes = qint64(8) << 20;

// Each kind of picture keeps its own spares: a photo and the sheet made of it
// differ several times in size, and neither should push out the other's.
enum class Pool { Photo, Sheet };

// An image of the given size and format with pixels not yet set (garbage, or
// an earlier picture's). Null when the size is empty or too large for QImage
// or the memory is refused.
[[nodiscard]] QImage allocate(int width, int height, QImage::Format format,
                              Pool pool = Pool::Photo);

// Gives the spare buffers (of all pools, or of one) back to the system.
void releaseSpare();
void releaseSpare(Pool pool);
// How many spare buffers a pool keeps (1 unless set): one per thread that
// works on a picture at a time (the batch's workers); 0 keeps none.
void setSpareCount(int count, Pool pool = Pool::Photo);

struct Stats
{
    qint64 liveBytes = 0;     // in images that still exist
    int liveBuffers = 0;      //
    qint64 spareBytes = 0;    // kept for the next large pictures
    qint64 freshBuffers = 0;  // taken from the system so far
    qint64 reusedBuffers = 0; // served from the spare so far
};
[[nodiscard]] Stats stats();

// Mirrors the image in its own buffer. QImage's in-place mirror copies an
// image whose buffer it does not own, which is every image from here; 32-bit
// images are mirrored here without that copy, others through Qt.
void mirror(QImage &image, bool horizontal, bool vertical);

} // namespace ImageBuffer
