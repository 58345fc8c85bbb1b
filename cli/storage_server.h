#pragma once

#include <QAbstractHttpServer>
#include <QDir>
#include <QHash>
#include <QHostAddress>

#include <chrono>

class QHttpServerResponder;
class QSslConfiguration;

namespace tarnwell::cli {

// A local stand-in for the storage service: GET /files/<id> answers the bytes of the file <id>
// in the root folder, HEAD its headers, other methods on it 405; anything else 404 with a small
// JSON body. An ID that is empty, holds "/" or "\", or names "." or "..", never reaches the file
// system; the file is opened right in the root without following links and served only if what was
// opened is a regular file, so nothing outside the root is served. One line per request goes to
// standard output: method, path (a long one shortened), status, size.
//
// It stays well within its means against many, slow or greedy clients: a file is streamed in
// slices as the client takes them (never read whole); a request head must arrive whole within
// kHeadDeadline and stay within kMaxHead (its first line within kMaxRequestLine), counted as the
// bytes arrive, before they are parsed; a connection that neither sends nor takes anything for the
// idle time is closed; "Connection: close" and HTTP/1.0 are honoured; and at most maxConnections()
// are open at a time: a new client takes the place of the oldest one still waiting for its request,
// and is refused only when all are being answered, so the server never runs out of file
// descriptors.
class StorageServer : public QAbstractHttpServer {
  public:
    // The whole head of a request, from the connection's start or from the end of the previous
    // answer on a kept-alive connection; past it, 408 and close.
    static constexpr std::chrono::seconds kHeadDeadline{10};
    static constexpr qint64 kMaxHead = 64 * 1024;       // request line and header fields; 431 past it
    static constexpr qint64 kMaxRequestLine = 8 * 1024; // 414 past it
    static constexpr qint64 kMaxBody = 64 * 1024;       // nothing here takes a body; 413 past it

    StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout);
    ~StorageServer() override;

    // False when the root folder cannot be opened.
    bool hasRoot() const { return rootFd_ >= 0; }

    // Listens on `address`, with TLS when `tls` is given; the port bound, or 0 when it cannot listen.
    quint16 start(const QHostAddress& address, quint16 port, const QSslConfiguration* tls = nullptr);

    // Half the descriptors the process may open, less a reserve, with at most 64: one for the
    // connection and one for the file it is sent.
    static int maxConnections();

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    class Connection;
    template <class Base> class Listener;

    bool makeRoom();
    void adopt(QTcpSocket* socket);
    int openFile(const QHttpServerRequest& request) const;
    void answerMissing(const QHttpServerRequest& request, QTcpSocket* socket, Connection* connection);

    int rootFd_ = -1; // the root folder, opened once
    std::chrono::milliseconds idleTimeout_;
    QHash<const QTcpSocket*, Connection*> connections_;
};

} // namespace tarnwell::cli
