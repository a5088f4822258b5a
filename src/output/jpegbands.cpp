#include "jpegbands.h"
#include "jpegerror.h"

#include "imagewriter.h"

#include <QTemporaryFile>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kBlock = 8;              // rows and columns of a block; 4:4:4 has one per MCU
constexpr int kMaxRestartMcus = 65535; // the restart interval is a 16-bit field
constexpr int kBlockRowsPerBand = 8;   // rows of blocks one band encodes at most
constexpr int kCopyRows = kBlock;      // rows copied at a time from a source that is not shared
constexpr int kMaxThreads = 4;

// ------------------------------------------------------------ one band

// libjpeg's output grows one vector; the band is small (a few dozen rows).
struct VectorDestination
{
    jpeg_destination_mgr pub;
    std::vector<JOCTET> *bytes;
};

void vectorInit(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<VectorDestination *>(cinfo->dest);
    if (d->bytes->size() < 4096)
        d->bytes->resize(4096);
    d->pub.next_output_byte = d->bytes->data();
    d->pub.free_in_buffer = d->bytes->size();
}

boolean vectorEmpty(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<VectorDestination *>(cinfo->dest);
    const size_t used = d->bytes->size();
    d->bytes->resize(used * 2); // bad_alloc is caught around the whole band
    d->pub.next_output_byte = d->bytes->data() + used;
    d->pub.free_in_buffer = d->bytes->size() - used;
    return TRUE;
}

void vectorTerm(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<VectorDestination *>(cinfo->dest);
    d->bytes->resize(d->bytes->size() - d->pub.free_in_buffer);
}

// Gives rows first .. first + count - 1 of the picture (count <= kCopyRows).
struct RowFeed
{
    const uchar *(*rows)(void *user, int first, int count, JSAMPROW *out) = nullptr;
    void *user = nullptr;
};

// Encodes picture rows firstRow .. firstRow + height - 1 as a JPEG of their
// own, a restart marker after each row of blocks. Plain C on purpose:
// longjmp must not skip C++ destructors.
bool compressBand(int width, int firstRow, int height, const JpegBandSettings &s, bool withMetadata,
                  const RowFeed &feed, VectorDestination *dest, char *message)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest->pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = JCS_EXT_BGRX; // QRgb in memory: libjpeg converts it directly
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    // 4:4:4: no chroma subsampling, so skin tones and edges stay clean.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_in_rows = 1;
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = UINT16(s.dpiX);
    cinfo.Y_density = UINT16(s.dpiY);
    jpeg_start_compress(&cinfo, TRUE);
    if (withMetadata) {
        for (qsizetype i = 0; i < s.segmentCount; ++i) {
            const QByteArray &payload = s.segments[i].payload;
            jpeg_write_marker(&cinfo, s.segments[i].marker,
                              reinterpret_cast<const JOCTET *>(payload.constData()),
                              unsigned(payload.size()));
        }
    }
    JSAMPROW rows[kCopyRows];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int done = int(cinfo.next_scanline);
        const int n = std::min(kCopyRows, height - done);
        feed.rows(feed.user, firstRow + done, n, rows);
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Where a band's file splits: the header up to the end of the scan header,
// then the coded rows of blocks between the restart markers.
struct BandParts
{
    size_t headerEnd = 0;
    std::vector<size_t> starts; // per row of blocks: first byte
    std::vector<size_t> ends;   // one past its last byte
};

quint16 bigEndian16(const JOCTET *p) { return quint16(p[0] << 8 | p[1]); }

bool splitBand(const std::vector<JOCTET> &b, int blockRows, BandParts *parts)
{
    const size_t n = b.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[n - 2] != 0xFF || b[n - 1] != 0xD9)
        return false;
    size_t pos = 2;
    for (;;) { // marker segments up to and including the scan header
        if (pos + 4 > n || b[pos] != 0xFF)
            return false;
        const JOCTET marker = b[pos + 1];
        const size_t length = bigEndian16(&b[pos + 2]);
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    parts->headerEnd = pos;
    const size_t end = n - 2; // the end-of-image marker
    parts->starts.assign(1, pos);
    parts->ends.clear();
    // Coded data holds 0xFF only as FF 00; FF D0 .. FF D7 are the restart
    // markers libjpeg put between the rows of blocks.
    for (size_t i = pos; i + 1 < end; ++i) {
        if (b[i] != 0xFF)
            continue;
        const JOCTET next = b[i + 1];
        if (next >= 0xD0 && next <= 0xD7) {
            parts->ends.push_back(i);
            parts->starts.push_back(i + 2);
        }
        ++i;
    }
    parts->ends.push_back(end);
    return int(parts->starts.size()) == blockRows;
}

// ------------------------------------------------------------ the plan

struct Band
{
    int firstBlockRow = 0;
    int blockRows = 0;
    std::vector<JOCTET> bytes;
    BandParts parts;
    int lastUse = -1; // the last row of blocks of the file that copies from here
    bool done = false;
    // Once its own rows are written, a band copied from later waits in the
    // spill file (bytes then empty): byte i of bytes is at spillBase + i.
    bool spilled = false;
    qint64 spillBase = 0;
};

// For each row of blocks the earlier one with the same rows (itself when
// none). Without keys, or for the last row of blocks when it is cut short,
// every row of blocks is its own.
std::vector<int> sourcesOf(const ImageRows &rows, int blockRows)
{
    std::vector<int> source(static_cast<size_t>(blockRows));
    for (int m = 0; m < blockRows; ++m)
        source[size_t(m)] = m;
    if (!rows.key)
        return source;
    const int fullRows = rows.height / kBlock;
    std::vector<qint64> keys(size_t(fullRows) * kBlock);
    for (int y = 0; y < fullRows * kBlock; ++y)
        keys[size_t(y)] = rows.key(y);
    std::unordered_multimap<quint64, int> seen;
    for (int m = 0; m < fullRows; ++m) {
        const qint64 *k = keys.data() + size_t(m) * kBlock;
        if (std::any_of(k, k + kBlock, [](qint64 v) { return v < 0; }))
            continue;
        quint64 h = 1469598103934665603ull;
        for (int i = 0; i < kBlock; ++i)
            h = (h ^ quint64(k[i])) * 1099511628211ull;
        const auto range = seen.equal_range(h);
        bool found = false;
        for (auto it = range.first; it != range.second && !found; ++it) {
            const qint64 *e = keys.data() + size_t(it->second) * kBlock;
            if (std::equal(k, k + kBlock, e)) {
                source[size_t(m)] = it->second;
                found = true;
            }
        }
        if (!found)
            seen.emplace(h, m);
    }
    return source;
}

class BandEncoder
{
public:
    BandEncoder(const ImageRows &rows, const JpegBandSettings &s, const FileWriteFunction &write)
        : m_rows(rows), m_settings(s), m_write(write)
    {
    }

    bool run(QString *error);

private:
    static const uchar *feedRows(void *user, int first, int count, JSAMPROW *out);
    void encode(int index);
    void helperLoop();
    // The next band to encode, or -1; the lock is held.
    int claim();
    bool writeOut(QString *error);
    // Moves a band's coded rows from memory into the spill file, where it can.
    void spill(Band &band);

    const ImageRows &m_rows;
    const JpegBandSettings &m_settings;
    const FileWriteFunction &m_write;
    int m_blockRows = 0;
    std::vector<int> m_source; // per row of blocks
    std::vector<int> m_bandOf; // per row of blocks that is encoded
    std::vector<int> m_indexInBand;
    std::vector<Band> m_bands;

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nextBand = 0;   // bands below were claimed
    int m_neededBand = 0; // the band the writer waits for; helpers stay close to it
    int m_ahead = 2;
    bool m_stop = false;
    QString m_failure;
    std::mutex m_sourceLock; // a source that is not shared gives one row at a time
    // The coded rows of blocks that later rows copy (a third of a 3 x 3
    // sheet's file) wait here instead of in memory: they would cost more
    // than the whole rest of the encoder. Used by the writer only.
    QTemporaryFile m_spill;
    bool m_spillFailed = false;
    std::vector<char> m_readBack;
};

// Per thread: rows of a source that is not shared, copied under the lock.
struct CopyBuffer
{
    std::vector<quint32> pixels;
};

const uchar *BandEncoder::feedRows(void *user, int first, int count, JSAMPROW *out)
{
    auto *self = static_cast<BandEncoder *>(user);
    const ImageRows &rows = self->m_rows;
    if (rows.shared) {
        for (int i = 0; i < count; ++i)
            out[i] = const_cast<JSAMPROW>(rows.row(first + i));
        return nullptr;
    }
    thread_local CopyBuffer copy;
    const size_t width = size_t(rows.width);
    if (copy.pixels.size() < width * kCopyRows)
        copy.pixels.resize(width * kCopyRows);
    const std::lock_guard<std::mutex> hold(self->m_sourceLock);
    for (int i = 0; i < count; ++i) {
        quint32 *dst = copy.pixels.data() + size_t(i) * width;
        std::memcpy(dst, rows.row(first + i), width * 4);
        out[i] = reinterpret_cast<JSAMPROW>(dst);
    }
    return nullptr;
}

void BandEncoder::encode(int index)
{
    Band &band = m_bands[size_t(index)];
    const int firstRow = band.firstBlockRow * kBlock;
    const int height = std::min(band.blockRows * kBlock, m_rows.height - firstRow);
    std::vector<JOCTET> bytes;
    BandParts parts;
    char message[JMSG_LENGTH_MAX] = {};
    bool ok = false;
    try {
        // About a byte a pixel at quality 90 leaves few regrowths.
        bytes.reserve(size_t(m_rows.width) * size_t(height) + 4096);
        VectorDestination dest{};
        dest.pub.init_destination = vectorInit;
        dest.pub.empty_output_buffer = vectorEmpty;
        dest.pub.term_destination = vectorTerm;
        dest.bytes = &bytes;
        const RowFeed feed{feedRows, this};
        ok = compressBand(m_rows.width, firstRow, height, m_settings, index == 0, feed, &dest,
                          message);
        if (ok && !splitBand(bytes, band.blockRows, &parts)) {
            ok = false;
            std::snprintf(message, sizeof message, "unexpected band layout");
        }
    } catch (const std::bad_alloc &) {
        ok = false;
        std::snprintf(message, sizeof message, "out of memory");
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    if (!ok) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("JPEG-Kodierung fehlgeschlagen (%1).")
                            .arg(QString::fromLocal8Bit(message));
        m_stop = true;
    } else {
        band.bytes = std::move(bytes);
        band.parts = std::move(parts);
        band.done = true;
    }
    m_changed.notify_all();
}

int BandEncoder::claim()
{
    if (m_stop || m_nextBand >= int(m_bands.size()) || m_nextBand > m_neededBand + m_ahead)
        return -1;
    return m_nextBand++;
}

void BandEncoder::helperLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_stop || m_nextBand >= int(m_bands.size()))
            return;
        const int index = claim();
        if (index < 0) {
            m_changed.wait(lock);
            continue;
        }
        lock.unlock();
        encode(index);
        lock.lock();
    }
}

bool BandEncoder::writeOut(QString *error)
{
    std::unique_lock<std::mutex> lock(m_lock);
    static const char kEnd[2] = {char(0xFF), char(0xD9)};
    for (int m = 0; m < m_blockRows; ++m) {
        const int src = m_source[size_t(m)];
        const int bandIndex = m_bandOf[size_t(src)];
        if (bandIndex > m_neededBand) {
            m_neededBand = bandIndex;
            m_changed.notify_all();
        }
        Band &band = m_bands[size_t(bandIndex)];
        while (!band.done && !m_stop) {
            // The writer encodes too rather than wait idle.
            const int index = claim();
            if (index >= 0) {
                lock.unlock();
                encode(index);
                lock.lock();
            } else {
                m_changed.wait(lock);
            }
        }
        if (m_stop) {
            if (error)
                *error = m_failure;
            return false;
        }
        lock.unlock();
        bool ok = true;
        if (m == 0) {
            // The first band's header, with the height of the whole picture
            // in its frame header.
            std::vector<JOCTET> header(band.bytes.begin(),
                                       band.bytes.begin() + qsizetype(band.parts.headerEnd));
            for (size_t pos = 2; pos + 9 <= header.size();) {
                const JOCTET marker = header[pos + 1];
                if (marker == 0xC0) {
                    header[pos + 5] = JOCTET(m_rows.height >> 8);
                    header[pos + 6] = JOCTET(m_rows.height & 0xFF);
                    break;
                }
                pos += 2 + bigEndian16(&header[pos + 2]);
            }
            ok = m_write(reinterpret_cast<const char *>(header.data()), qsizetype(header.size()));
        }
        const int part = m_indexInBand[size_t(src)];
        const size_t from = band.parts.starts[size_t(part)];
        const size_t to = band.parts.ends[size_t(part)];
        if (band.spilled) {
            m_readBack.resize(to - from);
            ok = ok && m_spill.seek(band.spillBase + qint64(from)) &&
                 m_spill.read(m_readBack.data(), qint64(to - from)) == qint64(to - from);
            if (!ok && error)
                *error = QStringLiteral("Die Zwischendatei des JPEG-Kodierers ist nicht lesbar.");
            ok = ok && m_write(m_readBack.data(), qsizetype(to - from));
        } else {
            ok = ok && m_write(reinterpret_cast<const char *>(band.bytes.data() + from),
                               qsizetype(to - from));
        }
        if (ok && src == m && part == band.blockRows - 1 && band.lastUse > m)
            spill(band);
        if (m + 1 < m_blockRows) {
            const char marker[2] = {char(0xFF), char(0xD0 + m % 8)};
            ok = ok && m_write(marker, 2);
        } else {
            ok = ok && m_write(kEnd, 2);
        }
        lock.lock();
        if (!ok) {
            m_stop = true; // the caller knows the write error
            m_changed.notify_all();
            return false;
        }
        // A band nobody copies from any more gives its memory back.
        if (band.lastUse == m) {
            std::vector<JOCTET>().swap(band.bytes);
        }
    }
    return true;
}

void BandEncoder::spill(Band &band)
{
    if (m_spillFailed)
        return;
    if (!m_spill.isOpen() && !m_spill.open()) {
        m_spillFailed = true; // kept in memory then
        return;
    }
    const size_t from = band.parts.starts.front();
    const size_t size = band.parts.ends.back() - from;
    const qint64 at = m_spill.size();
    if (!m_spill.seek(at) || m_spill.write(reinterpret_cast<const char *>(band.bytes.data() + from),
                                           qint64(size)) != qint64(size)) {
        m_spillFailed = true;
        return;
    }
    band.spillBase = at - qint64(from);
    band.spilled = true;
    std::vector<JOCTET>().swap(band.bytes);
}

bool BandEncoder::run(QString *error)
{
    m_blockRows = (m_rows.height + kBlock - 1) / kBlock;
    m_source = sourcesOf(m_rows, m_blockRows);
    m_bandOf.assign(size_t(m_blockRows), -1);
    m_indexInBand.assign(size_t(m_blockRows), -1);
    // Bands: runs of rows of blocks that are encoded, kBlockRowsPerBand at most.
    for (int m = 0; m < m_blockRows; ++m) {
        if (m_source[size_t(m)] != m)
            continue;
        if (m_bands.empty() || m_bands.back().firstBlockRow + m_bands.back().blockRows != m ||
            m_bands.back().blockRows == kBlockRowsPerBand)
            m_bands.push_back(Band{m, 0, {}, {}, -1, false, false, 0});
        Band &band = m_bands.back();
        m_bandOf[size_t(m)] = int(m_bands.size()) - 1;
        m_indexInBand[size_t(m)] = band.blockRows++;
    }
    for (int m = 0; m < m_blockRows; ++m)
        m_bands[size_t(m_bandOf[size_t(m_source[size_t(m)])])].lastUse = m;

    int threads = m_settings.threads > 0 ? m_settings.threads
                                         : std::min(QThread::idealThreadCount(), kMaxThreads);
    threads = std::clamp(threads, 1, std::max(1, int(m_bands.size())));
    m_ahead = 2 * threads;
    std::vector<std::thread> helpers;
    const auto finish = [&] {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
            m_changed.notify_all();
        }
        for (std::thread &t : helpers)
            t.join();
    };
    bool ok = false;
    try {
        for (int i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back([this] { helperLoop(); });
            } catch (const std::system_error &) {
                break; // no more threads to be had: the others and the caller carry on
            }
        }
        ok = writeOut(error);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = QStringLiteral("Nicht genügend Speicher.");
        ok = false;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return ok;
}

} // namespace

bool encodeJpegInBands(const ImageRows &rows, const JpegBandSettings &settings,
                       const FileWriteFunction &write, QString *error)
{
    if (rows.width <= 0 || rows.height <= 0 || rows.width > JPEG_MAX_DIMENSION ||
        rows.height > JPEG_MAX_DIMENSION) {
        if (error)
            *error = QStringLiteral("Das Bild ist für JPEG zu groß (höchstens %1 Pixel je Seite).")
                         .arg(JPEG_MAX_DIMENSION);
        return false;
    }
    try {
        BandEncoder encoder(rows, settings, write);
        return encoder.run(error);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = QStringLiteral("Nicht genügend Speicher.");
        return false;
    }
}
