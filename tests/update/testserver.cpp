#include "testserver.h"

#include <QSslServer>
#include <QSslSocket>

TestServer::TestServer(const QSslConfiguration &tls)
{
    if (tls.localCertificate().isNull()) {
        m_server = std::make_unique<QTcpServer>();
    } else {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        m_server = std::move(server);
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    m_server->listen(QHostAddress::LocalHost, 0);
}

void TestServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        request->append(socket->readAll());
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() >= 2 ? first.at(1) : QByteArray();
        request->clear();
        requests << QString::fromLatin1(path);

        const auto it = m_routes.constFind(path);
        Route route;
        if (it == m_routes.constEnd())
            route.status = 404;
        else
            route = *it;
        const qsizetype announced =
            route.mode == Mode::Truncate ? route.body.size() * 2 + 1 : route.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Test\r\n";
        if (route.mode == Mode::Endless)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        head += "Content-Type: application/octet-stream\r\n" + route.extraHeaders;
        if (route.mode != Mode::Stall)
            head += "Connection: close\r\n";
        head += "\r\n";
        sent += socket->write(head);
        if (route.mode == Mode::Stall)
            return;
        if (route.mode == Mode::Endless) {
            sendEndlessly(socket, route);
            return;
        }
        sent += socket->write(route.body);
        socket->disconnectFromHost(); // after what is written has gone out
    });
}

void TestServer::sendEndlessly(QTcpSocket *socket, const Route &route)
{
    // A small send buffer, so that the client's appetite alone decides how
    // much leaves this side.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
    const auto piece = [](const QByteArray &data) {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    };
    const QByteArray repeat =
        piece(route.repeat.isEmpty() ? QByteArray(0x10000, 'x') : route.repeat);
    // A TLS socket reports written bytes once they are encrypted; they have
    // left only when the encrypted ones have.
    auto *tls = qobject_cast<QSslSocket *>(socket);
    const auto more = [this, socket, tls, repeat] {
        const qint64 pending = socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
        if (socket->state() == QAbstractSocket::ConnectedState && pending == 0)
            sent += socket->write(repeat);
    };
    connect(socket, &QTcpSocket::bytesWritten, this, more);
    if (tls)
        connect(tls, &QSslSocket::encryptedBytesWritten, this, more);
    if (!route.body.isEmpty())
        sent += socket->write(piece(route.body));
    else
        more();
}
