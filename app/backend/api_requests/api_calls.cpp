#include "backend/api_requests/api_calls.h"

QString storageServiceOrigin()
{
    QString origin = qEnvironmentVariable("TARNWELL_STORAGE_ORIGIN");
    if (origin.isEmpty()) {
        origin = QString::fromLatin1(kDefaultStorageServiceOrigin);
    }
    while (origin.endsWith(u'/')) {
        origin.chop(1);
    }
    return origin;
}

QString GetDataAkordCall::url(const QString& documentId)
{
    // Everything but ASCII letters, digits, "-", "_" and "~" is percent-encoded (the dot too), so
    // the ID cannot add a path segment.
    const QByteArray segment = documentId.toUtf8().toPercentEncoding({}, ".");
    return storageServiceOrigin() + QStringLiteral("/files/") + QString::fromLatin1(segment);
}

QCoro::Task<ApiCallResponse> GetDataAkordCall::call(QString documentId, tarnwell::net::BodySink* sink)
{
    // The HTTP client decodes "%2E" back to "." and then removes dot segments, so these two IDs
    // would fetch another path of the service than its files endpoint. They are never sent.
    if (documentId == u"." || documentId == u"..") {
        co_return ApiCallResponse(tarnwell::net::ExchangeFailure::NotSent,
                                  QString::fromLatin1("the document ID \".\" or \"..\" names no file"));
    }
    // Every argument is a named local: GCC 12 mishandles temporaries inside co_await expressions
    // (and QStringLiteral inside coroutines).
    const QString name = QString::fromLatin1("getDataAkord");
    const QString requestUrl = url(documentId);
    const ApiValueMap accept{{QString::fromLatin1("Accept"), QVariant(QString::fromLatin1("octet-stream"))}};
    QCoro::Task<ApiCallResponse> call =
        ApiManager::instance().makeApiCall(name, ApiCallType::GET, requestUrl, accept, {}, sink);
    co_return co_await call;
}
