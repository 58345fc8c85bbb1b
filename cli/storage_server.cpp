#include "storage_server.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void logRequest(const QHttpServerRequest& request, int status, qint64 size)
{
    const QByteArray method = QVariant::fromValue(request.method()).toByteArray().toUpper();
    std::printf("%s %s %d %lld\n", method.constData(),
                request.url().path(QUrl::FullyEncoded).toUtf8().constData(), status,
                static_cast<long long>(size));
    std::fflush(stdout);
}

constexpr qint64 kSlice = 1 << 20;        // bytes read from a file at a time
constexpr qint64 kMaxQueued = 4 * kSlice; // bytes waiting for one client, at most
const char* const kWatched = "tarnwellWatched";

bool wantsClose(const QHttpServerRequest& request)
{
    return request.value("connection").toLower().contains("close");
}

} // namespace

StorageServer::StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout)
    : root_(root.canonicalPath()), idleTimeout_(idleTimeout)
{
}

int StorageServer::maxConnections()
{
    rlimit files{};
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 256;
    const auto usable = static_cast<long long>(std::min<rlim_t>(limit, 1024)) - 32; // stdio, the loop's own
    return static_cast<int>(std::clamp<long long>(usable / 2, 1, 64));
}

quint16 StorageServer::start(const QHostAddress& address, quint16 port)
{
    const quint16 bound = listen(address, port);
    for (QTcpServer* server : servers()) {
        // Connected after the HTTP server's own slot, which has taken the new sockets by then.
        QObject::connect(server, &QTcpServer::newConnection, this, [this] { watchNewConnections(); });
    }
    return bound;
}

// Each new connection gets its idle timer and counts against the cap; at the cap the server stops
// accepting until one ends.
void StorageServer::watchNewConnections()
{
    for (QTcpServer* server : servers()) {
        for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) {
            if (socket->property(kWatched).toBool()) {
                continue;
            }
            socket->setProperty(kWatched, true);
            ++connections_;
            auto* idle = new QTimer(socket);
            idle->setSingleShot(true);
            idle->start(idleTimeout_);
            const auto restart = [idle, this] { idle->start(idleTimeout_); };
            QObject::connect(socket, &QTcpSocket::readyRead, idle, restart);
            QObject::connect(socket, &QTcpSocket::bytesWritten, idle, restart);
            QObject::connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
            QObject::connect(socket, &QObject::destroyed, this, [this] { connectionEnded(); });
        }
        if (connections_ >= maxConnections()) {
            server->pauseAccepting();
        }
    }
}

void StorageServer::connectionEnded()
{
    --connections_;
    if (connections_ < maxConnections()) {
        for (QTcpServer* server : servers()) {
            server->resumeAccepting();
        }
    }
}

QString StorageServer::fileFor(const QHttpServerRequest& request) const
{
    if (request.method() != QHttpServerRequest::Method::Get) {
        return {};
    }
    const QString path = request.url().path(QUrl::FullyEncoded);
    static const QString kPrefix = QStringLiteral("/files/");
    if (!path.startsWith(kPrefix)) {
        return {};
    }
    const QString segment = path.sliced(kPrefix.size());
    if (segment.contains(u'/')) {
        return {};
    }
    const QString id = QUrl::fromPercentEncoding(segment.toLatin1());
    if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'\\') ||
        id.contains(QChar(0))) {
        return {};
    }
    const QFileInfo file(root_ + u'/' + id);
    // A link inside the folder may still point outside it.
    const QString canonical = file.canonicalFilePath();
    if (!file.isFile() || !canonical.startsWith(root_ + u'/')) {
        return {};
    }
    return canonical;
}

bool StorageServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = fileFor(request);
    if (path.isEmpty()) {
        return false; // answered by missingHandler
    }
    auto* file = new QFile(path, socket);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    logRequest(request, 200, file->size());
    const bool close = wantsClose(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeader("Content-Type", "application/octet-stream");
    responder.writeHeader("Content-Length", QByteArray::number(file->size()));
    responder.writeBody(QByteArray()); // ends the header

    // The file goes out a slice at a time as the client takes it: a few megabytes per client at most.
    const QPointer<QTcpSocket> guarded(socket);
    auto pump = std::make_shared<QMetaObject::Connection>();
    const auto topUp = [guarded, file, close, pump] {
        if (!guarded) {
            return;
        }
        while (guarded->bytesToWrite() < kMaxQueued && !file->atEnd()) {
            const QByteArray slice = file->read(kSlice);
            if (slice.isEmpty()) {
                break; // a read error: the client sees a short body
            }
            guarded->write(slice);
        }
        if (file->atEnd() || file->error() != QFileDevice::NoError) {
            QObject::disconnect(*pump);
            file->deleteLater();
            if (close) {
                guarded->disconnectFromHost(); // after what is queued has gone out
            }
        }
    };
    *pump = QObject::connect(socket, &QTcpSocket::bytesWritten, file, topUp);
    topUp();
    return true;
}

void StorageServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QByteArray body = R"({"error":"not found"})";
    logRequest(request, 404, body.size());
    makeResponder(request, socket)
        .write(body, "application/json", QHttpServerResponder::StatusCode::NotFound);
    if (wantsClose(request)) {
        socket->disconnectFromHost();
    }
}
