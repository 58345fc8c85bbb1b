#include "storage_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarnwell::cli {

namespace {

// Bytes that have arrived but are not read yet, in the socket's buffer or the system's: a client
// that is talking (its request may be all there), not one to make room.
bool hasUnreadBytes(QTcpSocket* socket)
{
    int pending = 0;
    return socket->bytesAvailable() > 0 ||
           (::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0);
}

using StatusCode = QHttpServerResponder::StatusCode;
using Clock = std::chrono::steady_clock;

constexpr qint64 kSlice = 1 << 20;         // bytes read from a file at a time
constexpr qint64 kMaxQueued = 4 * kSlice;  // bytes waiting for one client, at most
constexpr qsizetype kLogged = 200;         // characters of a method or path that are logged
constexpr std::chrono::seconds kLinger{2}; // a refused client's last bytes are taken and dropped

// Printable ASCII as it is, anything else percent-encoded, and at most kLogged characters: a
// request cannot flood the log or write to the terminal.
QByteArray forLog(const QByteArray& text)
{
    QByteArray out;
    for (const char c : text) {
        if (out.size() >= kLogged) {
            return out + "...";
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

void logLine(const QByteArray& method, const QByteArray& path, int status, qint64 size)
{
    std::printf("%s %s %d %lld\n", forLog(method).constData(), forLog(path).constData(), status,
                static_cast<long long>(size));
    std::fflush(stdout);
}

void logRequest(const QHttpServerRequest& request, int status, qint64 size)
{
    logLine(QVariant::fromValue(request.method()).toByteArray().toUpper(),
            request.url().path(QUrl::FullyEncoded).toUtf8(), status, size);
}

// The status line and the headers; the body, if any, follows. `connection` is the Connection
// header's value, if one is needed.
void writeHead(QHttpServerResponder& responder, StatusCode status, const QByteArray& type, qint64 length,
               const QByteArray& connection, const QByteArray& allow = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(length));
    if (!connection.isEmpty()) {
        responder.writeHeader("Connection", connection);
    }
    if (!allow.isEmpty()) {
        responder.writeHeader("Allow", allow);
    }
    responder.writeBody(QByteArray()); // ends the head
}

} // namespace

// What the server knows of one connection: whether it waits for a request or is being answered,
// and the head of the request now arriving, counted as its bytes come in.
//
// QAbstractHttpServer reads a socket in its own readyRead slot and keeps every byte of an
// unfinished request (in the socket's read transaction and in the parser) without a bound. The
// listener hands each socket to its Connection before the HTTP server connects to it, so the
// Connection's slot runs first on every arrival and peeks at the bytes the parser has not read yet.
// A head too long, too slow or malformed is answered here, and the parser is disconnected from the
// socket, so it never holds more than one limit's worth.
class StorageServer::Connection : public QObject {
  public:
    // Waiting: for a request (its head may be arriving); Answering: the answer is being queued;
    // Draining: queued, going out; Closing: a refusal sent, the rest of the request dropped.
    enum class Phase { Waiting, Answering, Draining, Closing };

    Connection(QTcpSocket* socket, StorageServer* server, std::chrono::milliseconds idleTimeout)
        : QObject(socket), socket_(socket), server_(server)
    {
        server_->connections_.insert(socket_, this);
        idle_.setSingleShot(true);
        idle_.setInterval(idleTimeout);
        deadline_.setSingleShot(true);
        linger_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] { drop(); });
        connect(&deadline_, &QTimer::timeout, this, [this] { headTooSlow(); });
        connect(&linger_, &QTimer::timeout, this, [this] { drop(); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            idle_.start();
            scan();
        });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            idle_.start();
            if (socket_->bytesToWrite() == 0) {
                drained();
            }
        });
        idle_.start();
        startWaiting();
    }

    ~Connection() override { server_->connections_.remove(socket_); }

    Phase phase() const { return phase_; }
    Clock::time_point phaseStart() const { return phaseStart_; }

    // The HTTP server has parsed a request: the deadline is met, and the next head is counted anew.
    void answerStarted()
    {
        setPhase(Phase::Answering);
        deadline_.stop();
        inHead_ = true;
        lineDone_ = false;
        headBytes_ = 0;
        tail_ = 0;
        line_.clear();
    }

    // The whole answer is handed to the socket: the connection closes once it has gone out, or
    // waits for the next request.
    void answerQueued(bool close)
    {
        setPhase(Phase::Draining);
        if (close) {
            socket_->disconnectFromHost();
        } else if (socket_->bytesToWrite() == 0) {
            drained();
        }
    }

    // "close", "keep-alive" or nothing: the Connection header for the answer to `request`. An
    // HTTP/1.0 request is closed after its answer unless it asks for keep-alive.
    QByteArray connectionHeader(const QHttpServerRequest& request) const
    {
        const QByteArray asked = request.value("connection").toLower();
        if (asked.contains("close") || (http10_ && !asked.contains("keep-alive"))) {
            return "close";
        }
        return http10_ ? "keep-alive" : "";
    }

  private:
    void setPhase(Phase phase)
    {
        phase_ = phase;
        phaseStart_ = Clock::now();
    }

    void startWaiting()
    {
        setPhase(Phase::Waiting);
        deadline_.start(kHeadDeadline);
    }

    void drained()
    {
        if (phase_ == Phase::Draining && socket_->state() == QAbstractSocket::ConnectedState) {
            startWaiting();
        } else if (phase_ == Phase::Closing) {
            // Only our side is closed: the client reads the answer to its end while what it still
            // sends is dropped, rather than lost to a reset.
            if (qobject_cast<QSslSocket*>(socket_) == nullptr) {
                ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
            } else {
                socket_->disconnectFromHost();
            }
        }
    }

    void drop()
    {
        socket_->abort();
        socket_->deleteLater();
    }

    // The bytes that arrived since the parser last read, before it reads them.
    void scan()
    {
        if (phase_ == Phase::Closing) {
            socket_->skip(socket_->bytesAvailable());
            return;
        }
        const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
        for (const char c : fresh) {
            if (!inHead_) {
                if (++bodyBytes_ > kMaxBody) {
                    return refuse(413, "Content Too Large", "request body too large");
                }
                continue;
            }
            ++headBytes_;
            if (!lineDone_) {
                if (c != '\n') {
                    line_ += c;
                    if (line_.size() > kMaxRequestLine + 1) { // its CR aside
                        return refuse(414, "URI Too Long", "request line too long");
                    }
                } else if (line_.isEmpty() || line_ == "\r") {
                    line_.clear(); // blank lines before a request are allowed
                } else if (takeRequestLine()) {
                    lineDone_ = true;
                } else {
                    return refuse(400, "Bad Request", "malformed request line");
                }
            }
            if (headBytes_ > kMaxHead) {
                return refuse(431, "Request Header Fields Too Large", "request head too large");
            }
            tail_ = (tail_ << 8) | static_cast<unsigned char>(c);
            if (lineDone_ && (tail_ == 0x0d0a0d0a || (tail_ & 0xffff) == 0x0a0a)) {
                inHead_ = false; // the head is whole; a body, if any, follows
                bodyBytes_ = 0;
            }
        }
    }

    // METHOD SP TARGET SP HTTP/1.x
    bool takeRequestLine()
    {
        if (line_.endsWith('\r')) {
            line_.chop(1);
        }
        const QList<QByteArray> parts = line_.split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].size() != 8 ||
            !parts[2].startsWith("HTTP/1.")) {
            return false;
        }
        http10_ = parts[2] == "HTTP/1.0";
        return true;
    }

    void headTooSlow()
    {
        if (headBytes_ == 0) {
            drop(); // nothing asked: an idle connection closes without a word
        } else {
            refuse(408, "Request Timeout", "request head too slow");
        }
    }

    // Answers `status` and closes; the HTTP server never sees this request.
    void refuse(int status, const char* reason, const char* error)
    {
        QObject::disconnect(socket_, &QTcpSocket::readyRead, server_, nullptr);
        if (socket_->isTransactionStarted()) {
            socket_->commitTransaction();
        }
        socket_->skip(socket_->bytesAvailable());
        const QByteArray body = QByteArray(R"({"error":")") + error + "\"}";
        socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        const qsizetype space = line_.indexOf(' ');
        logLine(space < 0 ? line_ : line_.left(space),
                space < 0 ? QByteArray() : line_.sliced(space + 1).split(' ').first(), status, body.size());
        setPhase(Phase::Closing);
        deadline_.stop();
        linger_.start(kLinger);
    }

    QTcpSocket* socket_;
    StorageServer* server_;
    QTimer idle_, deadline_, linger_;
    Phase phase_ = Phase::Waiting;
    Clock::time_point phaseStart_;

    // The head now arriving.
    bool inHead_ = true;
    bool lineDone_ = false;
    qint64 headBytes_ = 0;
    qint64 bodyBytes_ = 0;
    quint32 tail_ = 0; // its last four bytes
    QByteArray line_;  // its first line
    bool http10_ = false;
};

// The listening socket: makes room before a connection is taken, and hands each socket to its
// Connection before the HTTP server, which takes sockets through nextPendingConnection(), connects
// to it.
template <class Base> class StorageServer::Listener final : public Base {
  public:
    explicit Listener(StorageServer* server) : Base(server), server_(server) {}

    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Base::nextPendingConnection();
        if (socket != nullptr) {
            server_->adopt(socket);
        }
        return socket;
    }

  protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (server_->makeRoom()) {
            Base::incomingConnection(descriptor);
        } else {
            ::close(static_cast<int>(descriptor)); // every connection is being answered
        }
    }

  private:
    StorageServer* server_;
};

StorageServer::StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout)
    : rootFd_(::open(QFile::encodeName(root.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      idleTimeout_(idleTimeout)
{
}

StorageServer::~StorageServer()
{
    qDeleteAll(servers()); // their sockets' Connections leave connections_ while it is still here
    if (rootFd_ >= 0) {
        ::close(rootFd_);
    }
}

int StorageServer::maxConnections()
{
    rlimit files{};
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 256;
    const auto usable = static_cast<long long>(std::min<rlim_t>(limit, 1024)) - 32; // stdio, the loop's own
    return static_cast<int>(std::clamp<long long>(usable / 2, 1, 64));
}

quint16 StorageServer::start(const QHostAddress& address, quint16 port, const QSslConfiguration* tls)
{
    QTcpServer* server = nullptr;
    if (tls != nullptr) {
        auto* secure = new Listener<QSslServer>(this);
        secure->setSslConfiguration(*tls);
        server = secure;
    } else {
        server = new Listener<QTcpServer>(this);
    }
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

// At the cap, the connection that has waited longest for its request (a TLS handshake not done,
// a kept-alive connection between requests, a head still arriving, a refusal's last bytes) makes
// room for the new one, unless it has bytes not yet read (a request the server has not come to
// yet); when every connection is being answered or talking there is no room.
bool StorageServer::makeRoom()
{
    QList<QTcpSocket*> held;
    for (QTcpServer* server : servers()) {
        for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) {
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                held.append(socket);
            }
        }
    }
    if (held.size() < maxConnections()) {
        return true;
    }
    QTcpSocket* oldest = nullptr;
    auto since = Clock::time_point::max();
    for (QTcpSocket* socket : held) {
        const Connection* connection = connections_.value(socket);
        if (connection == nullptr) { // still in its TLS handshake
            oldest = socket;
            break;
        }
        const auto phase = connection->phase();
        if ((phase == Connection::Phase::Waiting || phase == Connection::Phase::Closing) &&
            connection->phaseStart() < since && !hasUnreadBytes(socket)) {
            oldest = socket;
            since = connection->phaseStart();
        }
    }
    if (oldest == nullptr) {
        return false;
    }
    oldest->abort();
    return true;
}

void StorageServer::adopt(QTcpSocket* socket)
{
    new Connection(socket, this, idleTimeout_);
}

// The regular file named by /files/<id>, opened right in the root: a descriptor, or -1. The name
// is looked up once, without following a link (an ID is a single name, so O_NOFOLLOW covers the
// whole lookup), and it is what was opened that is checked, so a name swapped for a link between a
// check and the open cannot lead outside the root. O_NONBLOCK: opening a FIFO must not wait.
int StorageServer::openFile(const QHttpServerRequest& request) const
{
    const QString path = request.url().path(QUrl::FullyEncoded);
    static const QString kPrefix = QStringLiteral("/files/");
    if (!path.startsWith(kPrefix)) {
        return -1;
    }
    const QString segment = path.sliced(kPrefix.size());
    if (segment.contains(u'/')) {
        return -1;
    }
    const QString id = QUrl::fromPercentEncoding(segment.toLatin1());
    if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'\\') ||
        id.contains(QChar(0))) {
        return -1;
    }
    const int fd = ::openat(rootFd_, QFile::encodeName(id).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool StorageServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Connection* connection = connections_.value(socket);
    if (connection == nullptr) { // every socket is adopted before it can carry a request
        socket->abort();
        return true;
    }
    connection->answerStarted();
    const int fd = openFile(request);
    if (fd < 0) {
        answerMissing(request, socket, connection);
        return true;
    }
    auto* file = new QFile(socket);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete file;
        answerMissing(request, socket, connection);
        return true;
    }
    const QByteArray connectionHeader = connection->connectionHeader(request);
    const bool close = connectionHeader == "close";
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        delete file;
        const QByteArray body = R"({"error":"method not allowed"})";
        logRequest(request, 405, body.size());
        writeHead(responder, StatusCode::MethodNotAllowed, "application/json", body.size(), connectionHeader,
                  "GET, HEAD");
        responder.writeBody(body);
        connection->answerQueued(close);
        return true;
    }
    const bool head = method == QHttpServerRequest::Method::Head;
    logRequest(request, 200, head ? 0 : file->size());
    writeHead(responder, StatusCode::Ok, "application/octet-stream", file->size(), connectionHeader);
    if (head) {
        delete file;
        connection->answerQueued(close);
        return true;
    }

    // The file goes out a slice at a time as the client takes it: a few megabytes per client at most.
    const QPointer<QTcpSocket> guarded(socket);
    const QPointer<Connection> owner(connection);
    auto pump = std::make_shared<QMetaObject::Connection>();
    const auto topUp = [guarded, owner, file, close, pump] {
        if (!guarded || !owner) {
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
            owner->answerQueued(close);
        }
    };
    *pump = QObject::connect(socket, &QTcpSocket::bytesWritten, file, topUp);
    topUp();
    return true;
}

void StorageServer::answerMissing(const QHttpServerRequest& request, QTcpSocket* socket,
                                  Connection* connection)
{
    const QByteArray body = R"({"error":"not found"})";
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    logRequest(request, 404, head ? 0 : body.size());
    const QByteArray connectionHeader = connection->connectionHeader(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    writeHead(responder, StatusCode::NotFound, "application/json", body.size(), connectionHeader);
    if (!head) {
        responder.writeBody(body);
    }
    connection->answerQueued(connectionHeader == "close");
}

void StorageServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // handleRequest answers every request; this is here for the base class.
    if (Connection* connection = connections_.value(socket)) {
        connection->answerStarted();
        answerMissing(request, socket, connection);
    }
}

} // namespace tarnwell::cli
