#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>

// A small HTTP server of the tests' own on 127.0.0.1 for the odd cases a real service rarely
// shows: exact request capture, redirect chains, charsets, stalls, drips, resets and endless
// bodies. Each path answers with raw bytes written as they stand, so anything can be served.
class FixtureServer : public QObject {
  public:
    // What to do with a request: the raw response, and whether to close the connection after it.
    struct Answer {
        QByteArray raw = {};
        bool close = true;
        bool stall = false;      // send nothing at all, keep the connection open
        bool reset = false;      // after `raw`, reset the connection (RST) instead of closing it
        QByteArray dripped = {}; // after `raw`, these bytes one at a time, `dripMs` milliseconds apart
        int dripMs = 50;
        qint64 fill = 0;           // after `raw`, this many more bytes, written as fast as the peer reads
        QByteArray fillLine = "x"; // what the fill repeats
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
    // An origin on 127.0.0.1 where nothing listens: a port just freed, so a connection is refused.
    static QString closedOrigin()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        return QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    quint16 port() const { return server_.serverPort(); }

    // The request heads received so far (request line and header fields), in order.
    QList<QByteArray> requests;
    // Serves `path` (the request target up to any "?") with `handler`; anything else is a 404.
    QHash<QByteArray, Handler> routes;

    static QByteArray response(int status, const QByteArray& contentType, const QByteArray& body,
                               const QByteArray& extraHeaders = {})
    {
        QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) +
                         " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders;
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
        if (!answer.dripped.isEmpty()) {
            socket->write(answer.raw);
            drip(socket, answer);
        } else if (answer.fill > 0) {
            socket->write(answer.raw);
            fill(socket, answer.fill, answer.fillLine);
        } else {
            socket->write(answer.raw);
            finish(socket, answer);
        }
    }

    static void finish(QTcpSocket* socket, const Answer& answer)
    {
        if (answer.reset) {
            socket->flush();
            const linger hard{1, 0}; // closing then sends RST
            setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                       sizeof hard);
            socket->abort();
        } else if (answer.close) {
            socket->disconnectFromHost();
        }
    }

    static void drip(QTcpSocket* socket, const Answer& answer)
    {
        auto* timer = new QTimer(socket);
        timer->start(answer.dripMs);
        connect(timer, &QTimer::timeout, socket, [socket, timer, answer, at = qsizetype{0}]() mutable {
            if (at < answer.dripped.size()) {
                socket->write(answer.dripped.sliced(at++, 1));
                return;
            }
            timer->stop();
            finish(socket, answer);
        });
    }

    // Keeps about 1 MiB in flight until `left` bytes are written or the peer goes away.
    static void fill(QTcpSocket* socket, qint64 total, const QByteArray& line)
    {
        const QByteArray kBlock = line.repeated((1 << 20) / line.size());
        const auto left = std::make_shared<qint64>(total);
        const auto topUp = [socket, left, kBlock] {
            while (*left > 0 && socket->bytesToWrite() < kBlock.size()) {
                const qint64 n = std::min<qint64>(*left, kBlock.size());
                socket->write(kBlock.constData(), n);
                *left -= n;
            }
            if (*left == 0 && socket->bytesToWrite() == 0) {
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};
