#include "storage_server.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QUrl>

#include <cstdio>

namespace {

void logRequest(const QHttpServerRequest& request, int status, qint64 size)
{
    const QByteArray method = QVariant::fromValue(request.method()).toByteArray().toUpper();
    std::printf("%s %s %d %lld\n", method.constData(), request.url().path(QUrl::FullyEncoded).toUtf8().constData(),
                status, static_cast<long long>(size));
    std::fflush(stdout);
}

} // namespace

StorageServer::StorageServer(const QDir& root) : root_(root.canonicalPath()) {}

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Whole, in one write: streaming the file through the responder goes in small slow steps.
    const QByteArray bytes = file.readAll();
    logRequest(request, 200, bytes.size());
    makeResponder(request, socket).write(bytes, "application/octet-stream");
    return true;
}

void StorageServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QByteArray body = R"({"error":"not found"})";
    logRequest(request, 404, body.size());
    makeResponder(request, socket).write(body, "application/json", QHttpServerResponder::StatusCode::NotFound);
}
