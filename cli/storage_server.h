#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <chrono>
#include <memory>

namespace tarnwell::cli {

// A local stand-in for the storage service: GET /files/<id> answers the bytes of the file <id>
// in the root folder, HEAD its headers, other methods on it 405; anything else 404 with a small
// JSON body. An ID that is empty, holds "/" or "\", or names "." or "..", never reaches the file
// system; the file is opened right in the root without following links and served only if what was
// opened is a regular file, so nothing outside the root is served. One line per request goes to
// standard output: method, path (a long one shortened), status, size.
//
// HTTP/1.1 is read by a well-kept parser (Boost.Beast, on Asio); this server keeps the rules:
// requests on one connection are answered whole and in order, however many the client sends ahead
// (the next one is read only once the answer before it has gone out). It stays well within its
// means against many, slow or greedy clients: a file is streamed in slices as the client takes
// them (never read whole), with the length it had when it was opened (a file that grows meanwhile
// sends no more; one that shrinks ends the connection early); a request head must arrive whole
// within kHeadDeadline of its first byte and stay within its limits (request_head.h), counted as
// the bytes arrive; a connection that neither sends nor takes anything
// for the idle time is closed; "Connection: close", HTTP/1.0 and a client that closes its sending
// side after its request are honoured; and at most maxConnections() are open at a time: a new
// client takes the place of the oldest one still waiting for its request, and when all are being
// answered the rest wait in the system's queue of the listening socket until one ends, so the
// server never runs out of file descriptors and never drops a client unanswered.
class StorageServer {
  public:
    static constexpr std::chrono::seconds kHeadDeadline{10};

    StorageServer(const QDir& root, std::chrono::milliseconds idleTimeout);
    ~StorageServer();
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // False when the root folder cannot be opened.
    bool hasRoot() const;

    // The certificate chain and private key (PEM) to serve HTTPS with; why they cannot be used.
    tarnwell::core::Outcome<QString> useTls(const QByteArray& certificateChain, const QByteArray& privateKey);

    // Listens on 127.0.0.1 (with TLS once useTls succeeded): the port bound, or why it cannot
    // listen ("Address already in use").
    tarnwell::core::Result<quint16, QString> start(quint16 port);

    // Serves until SIGINT or SIGTERM.
    void run();

    // Half the descriptors the process may open, less a reserve, with at most 64: one for the
    // connection and one for the file it is sent.
    static int maxConnections();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwell::cli
