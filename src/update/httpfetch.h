#pragma once

#include "updateconfig.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>

class QIODevice;

// The update check's only HTTP code. Runs on the calling thread with a local
// event loop, so it belongs on a worker thread.
namespace HttpFetch {

struct Limits
{
    qint64 maxBytes = 0; // a longer body fails
    int stallMs = 30000; // nothing received for this long fails
    int totalMs = 60000; // the whole request must end within this time
    // Set from another thread to stop the request early (then it fails).
    const std::atomic<bool> *cancel = nullptr;
};

// GETs url and writes the body into sink. True only for a whole answer:
// status 200, no transport or TLS error, every redirect allowed by
// isAllowedUpdateUrl, the body as long as its Content-Length and within
// maxBytes, without a content encoding, and all of it written. The cap is
// counted while the bytes arrive, so an endless answer fails there and
// never more than a small buffer waits in memory. On false, sink may hold
// part of a body.
[[nodiscard]] bool get(const QUrl &url, const UpdateConfig &config, const Limits &limits,
                       QIODevice &sink);

// The same into memory; empty on failure.
[[nodiscard]] QByteArray get(const QUrl &url, const UpdateConfig &config, const Limits &limits);

} // namespace HttpFetch
