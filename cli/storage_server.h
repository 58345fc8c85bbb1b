#pragma once

#include <QAbstractHttpServer>
#include <QDir>
#include <QHostAddress>

#include <chrono>

// A local stand-in for the storage service: GET /files/<id> answers the bytes of the file <id>
// in the root folder, anything else 404 with a small JSON body. An ID that is empty, holds "/" or
// "\", or names "." or "..", never reaches the file system, and nothing outside the root is
// served. One line per request goes to standard output: method, path, status, size.
//
// It stays well within its means against many or slow clients: a file is streamed in slices as the
// client takes them (never read whole), a connection that neither sends nor takes anything for the
// idle time is closed, "Connection: close" is honoured, and at most maxConnections() are open at a
// time; further clients wait in the listening queue until one ends, so the server never runs out
// of file descriptors.
class StorageServer : public QAbstractHttpServer {
  public:
    StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout);

    // Listens on `address`; the port bound, or 0 when it cannot listen.
    quint16 start(const QHostAddress& address, quint16 port);

    // Half the descriptors the process may open, less a reserve, with at most 64: one for the
    // connection and one for the file it is sent.
    static int maxConnections();

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    QString fileFor(const QHttpServerRequest& request) const;
    void watchNewConnections();
    void connectionEnded();

    QString root_; // canonical
    std::chrono::milliseconds idleTimeout_;
    int connections_ = 0;
};
