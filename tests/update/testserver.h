#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>

#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests, with
// TLS (QSslServer) or without. Each path answers as its route says; every
// request's path is recorded.
class TestServer : public QObject
{
public:
    enum class Mode {
        Whole,    // the whole body with its length
        Truncate, // announces twice the body's length, sends the body, closes
        Stall,    // sends the head and then nothing, keeping the connection open
        // A chunked body that never ends: body, then `repeat` (or 64 KiB of
        // "x") again and again, each piece sent when the last one has gone.
        Endless,
    };
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // whole header lines, each ended by CR LF
        Mode mode = Mode::Whole;
        QByteArray repeat; // Endless only
    };

    // tls empty (no local certificate): plain HTTP.
    explicit TestServer(const QSslConfiguration &tls = {});
    [[nodiscard]] bool listening() const { return m_server->isListening(); }
    [[nodiscard]] quint16 port() const { return m_server->serverPort(); }
    void setRoute(const QByteArray &path, const Route &route) { m_routes.insert(path, route); }

    QStringList requests;
    // Bytes handed to the connections so far (head and body). An endless
    // answer hands over the next piece only when the last one has left, so
    // this is what the client took in, give or take the sockets' buffers.
    qint64 sent = 0;

private:
    void serve(QTcpSocket *socket);
    void sendEndlessly(QTcpSocket *socket, const Route &route);

    std::unique_ptr<QTcpServer> m_server;
    QHash<QByteArray, Route> m_routes;
};
