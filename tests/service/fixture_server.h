#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A small HTTP server of the tests' own on 127.0.0.1 for the odd cases a real service rarely
// shows: exact request capture, redirect chains, charsets, stalls and a connection cut mid-body.
// Each path answers with raw bytes written as they stand, so anything can be served.
class FixtureServer : public QObject {
public:
    // What to do with a request: the raw response, and whether to close the connection after it.
    struct Answer {
        QByteArray raw;
        bool close = true;
        bool stall = false; // send nothing at all, keep the connection open
    };
    using Handler = std::function<Answer(const QByteArray& target)>;

    FixtureServer()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }

    // The request heads received so far (request line and header fields), in order.
    QList<QByteArray> requests;
    // Serves `path` (the request target up to any "?") with `handler`; anything else is a 404.
    QHash<QByteArray, Handler> routes;

    static QByteArray response(int status, const QByteArray& contentType, const QByteArray& body,
                               const QByteArray& extraHeaders = {})
    {
        QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n" + extraHeaders;
        if (!contentType.isEmpty()) {
            raw += "Content-Type: " + contentType + "\r\n";
        }
        return raw + "Connection: close\r\n\r\n" + body;
    }

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& head = pending_[socket];
        head += socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QByteArray request = head.first(end);
        pending_.remove(socket);
        requests << request;
        const QByteArray target = request.split(' ').value(1);
        const QByteArray path = target.split('?').first();
        const auto route = routes.find(path);
        const Answer answer = route != routes.end() ? (*route)(target) : Answer{response(404, "", "")};
        if (answer.stall) {
            return;
        }
        socket->write(answer.raw);
        if (answer.close) {
            socket->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};
