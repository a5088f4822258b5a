#include "httpfetch.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace HttpFetch {

namespace {

constexpr qint64 kReadBufferBytes = 64 * 1024;

QSslConfiguration tlsConfiguration(const UpdateConfig &config)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!config.serverRoots.isEmpty()) {
        // Only the configured roots; a file without certificates trusts none.
        tls.setCaCertificates(QSslCertificate::fromPath(config.serverRoots, QSsl::Pem));
    }
    return tls;
}

} // namespace

bool get(const QUrl &url, const UpdateConfig &config, const Limits &limits, QIODevice &sink)
{
    if (!isAllowedUpdateUrl(url, config))
        return false;

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    request.setSslConfiguration(tlsConfiguration(config));
    request.setTransferTimeout(limits.stallMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Asked for by name, the body comes as sent: Qt unpacks a compressed one
    // only when it chose the encodings itself, and then holds what it has
    // unpacked beyond any cap of ours.
    request.setRawHeader("Accept-Encoding", "identity");

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt's network thread reads on only while this much waits unread here,
    // so a server that sends without end fills no memory.
    reply->setReadBufferSize(kReadBufferBytes);
    QEventLoop loop;
    bool failed = false;
    qint64 received = 0;

    // Aborting from inside one of the reply's own signals upsets it; the
    // abort runs right after, and the flag keeps any data arriving meanwhile out.
    const auto fail = [&] {
        if (failed)
            return;
        failed = true;
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Counted as the bytes arrive, whatever the transfer encoding: a
    // chunked or unannounced body has no length to refuse up front.
    const auto count = [&](qint64 bytesReceived) {
        if (bytesReceived > limits.maxBytes)
            fail();
    };
    const auto drain = [&] {
        while (!failed && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(64 * 1024);
            received += chunk.size();
            count(received);
            if (!failed && sink.write(chunk) != chunk.size())
                fail();
        }
    };

    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
        if (isAllowedUpdateUrl(target, config))
            emit reply->redirectAllowed();
        else
            fail();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        // An announced length over the cap fails before the body arrives.
        bool ok = false;
        const qint64 announced =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > limits.maxBytes)
            fail();
        // An encoded body is not what was asked for; it would be checked
        // and stored as other bytes than the server meant.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            fail();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 bytesReceived, qint64) { count(bytesReceived); });
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, fail);
    deadline.start(limits.totalMs);
    QTimer cancelPoll;
    if (limits.cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (limits.cancel->load())
                fail();
        });
        cancelPoll.start(100);
    }

    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    cancelPoll.stop();
    drain();

    if (failed || reply->error() != QNetworkReply::NoError)
        return false;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return false;
    // A connection closed early can end "successfully" with a short body.
    bool ok = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced != received)
        return false;
    return true;
}

QByteArray get(const QUrl &url, const UpdateConfig &config, const Limits &limits)
{
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    if (!get(url, config, limits, buffer))
        return {};
    buffer.close();
    return body;
}

} // namespace HttpFetch
