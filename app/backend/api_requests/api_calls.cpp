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

QCoro::Task<ApiCallResponse> GetDataAkordCall::call(QString documentId)
{
    // The HTTP client decodes "%2E" back to "." and then removes dot segments, so these two IDs
    // would fetch another path of the service than its files endpoint. They are never sent.
    if (documentId == u"." || documentId == u"..") {
        co_return ApiCallResponse();
    }
    // (No QStringLiteral inside coroutines: GCC 12 miscompiles its static array there.)
    const ApiValueMap accept{{QString::fromLatin1("Accept"), QVariant(QString::fromLatin1("octet-stream"))}};
    co_return co_await ApiManager::instance().makeApiCall(QString::fromLatin1("getDataAkord"), ApiCallType::GET,
                                                          url(documentId), accept, ApiValueMap{});
}
