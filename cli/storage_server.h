#pragma once

#include <QAbstractHttpServer>
#include <QDir>

// A local stand-in for the storage service: GET /files/<id> answers the bytes of the file <id>
// in the root folder, anything else 404 with a small JSON body. An ID that is empty, holds "/" or
// "\", or names "." or "..", never reaches the file system, and nothing outside the root is
// served. One line per request goes to standard output: method, path, status, size.
class StorageServer : public QAbstractHttpServer {
public:
    explicit StorageServer(const QDir& root);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString fileFor(const QHttpServerRequest& request) const;

    QString root_; // canonical
};
