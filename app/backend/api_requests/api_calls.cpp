#include "backend/api_requests/api_calls.h"

#include "core/document_id.h"
#include "core/large_buffers.h"
#include "core/preferences.h"
#include "core/wipe.h"

#include <QRegularExpression>

#include <utility>

using namespace tarnwell::core;
using namespace tarnwell::net;

namespace {

QString withoutTrailingSlashes(QString origin)
{
    while (origin.endsWith(u'/')) {
        origin.chop(1);
    }
    return origin;
}

QStringList originsIn(const QStringList& texts, const QRegularExpression& separators)
{
    QStringList origins;
    for (const QString& text : texts) {
        for (const QString& origin : text.split(separators, Qt::SkipEmptyParts)) {
            origins << withoutTrailingSlashes(origin);
        }
    }
    return origins;
}

// Whether the next gateway may have the document that this one did not give: this one could not be
// reached or did not answer in time, does not hold it (404), or is failing (5xx). An answer with a
// body begun (any 2xx) is the answer, even if the body then stops coming or fails to unseal.
bool nextGatewayMayHelp(const ApiCallResponse& response, bool bodyBegun)
{
    if (bodyBegun) {
        return false;
    }
    switch (response.failure()) {
    case ExchangeFailure::HostNotFound:
    case ExchangeFailure::Refused:
    case ExchangeFailure::TimedOut:
    case ExchangeFailure::Stalled:
    case ExchangeFailure::Tls:
    case ExchangeFailure::TlsUntrusted:
    case ExchangeFailure::TlsWrongName:
    case ExchangeFailure::TlsExpired:
        return true;
    case ExchangeFailure::None:
        return response.statusCode() == 404 || (response.statusCode() >= 500 && response.statusCode() <= 599);
    default:
        return false;
    }
}

// Passes a body on to the caller's sink, or keeps it where the caller gave none, and tells whether a
// 2xx answer's body began: that ends the search for a gateway.
class AttemptSink : public BodySink {
  public:
    explicit AttemptSink(BodySink* next) : next_(next) {}
    ~AttemptSink() override { wipeAndRelease(body_); }

    void begin(int statusCode, const QMap<QByteArray, QByteArray>& headers) override
    {
        bodyBegun_ = statusCode >= 200 && statusCode <= 299;
        wipeAndRelease(body_);
        if (next_ != nullptr) {
            next_->begin(statusCode, headers);
        }
    }
    void take(QByteArrayView piece) override
    {
        if (next_ != nullptr) {
            next_->take(piece);
        } else {
            reserveGrowing(body_, piece.size());
            body_.append(piece);
        }
    }

    bool bodyBegun() const { return bodyBegun_; }
    // The response as the exchange would have given it without a sink of ours.
    ApiCallResponse finished(ApiCallResponse response)
    {
        if (next_ != nullptr || !response.rawResponse()) {
            return response;
        }
        HttpResponse raw = *response.rawResponse();
        giveBackRoom(body_);
        raw.body = std::exchange(body_, QByteArray());
        return ApiCallResponse::fromHttpResponse(std::move(raw));
    }

  private:
    BodySink* next_;
    QByteArray body_;
    bool bodyBegun_ = false;
};

} // namespace

QString storageServiceOrigin()
{
    QString origin = qEnvironmentVariable("TARNWELL_STORAGE_ORIGIN");
    if (origin.isEmpty()) {
        origin = QString::fromLatin1(kDefaultStorageServiceOrigin);
    }
    return withoutTrailingSlashes(origin);
}

QStringList storageGateways()
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression blanksOrCommas(QStringLiteral("[\\s,]+"));
    QStringList gateways = originsIn({qEnvironmentVariable("TARNWELL_STORAGE_GATEWAYS")}, blanks);
    if (gateways.isEmpty()) {
        gateways = originsIn(readPreference(QString::fromLatin1(kStorageGatewaysKey)).toStringList(),
                             blanksOrCommas);
    }
    if (gateways.isEmpty()) {
        gateways << QString::fromLatin1(kDefaultStorageGateway);
    }
    return gateways;
}

QStringList fetchOrigins(const QString& documentId)
{
    return isTransactionId(documentId) ? storageGateways() : QStringList{storageServiceOrigin()};
}

QString GetDataAkordCall::url(const QString& documentId)
{
    // Everything but ASCII letters, digits, "-", "_" and "~" is percent-encoded (the dot too), so
    // the ID cannot add a path segment.
    const QByteArray segment = documentId.toUtf8().toPercentEncoding({}, ".");
    return storageServiceOrigin() + QStringLiteral("/files/") + QString::fromLatin1(segment);
}

QCoro::Task<ApiCallResponse> GetDataAkordCall::call(QString typed, BodySink* sink)
{
    const QString documentId = documentIdFromText(typed, storageServiceOrigin());
    // The HTTP client decodes "%2E" back to "." and then removes dot segments, so these two IDs
    // would fetch another path of the service than its files endpoint. They are never sent.
    if (documentId == u"." || documentId == u"..") {
        co_return ApiCallResponse(ExchangeFailure::NotSent,
                                  storageServiceOrigin() +
                                      QString::fromLatin1(": the document ID \".\" or \"..\" names no file"));
    }
    const bool fromGateways = isTransactionId(documentId);
    const QStringList origins = fetchOrigins(documentId);
    // Every argument is a named local: GCC 12 mishandles temporaries inside co_await expressions
    // (and QStringLiteral inside coroutines).
    const QString name = QString::fromLatin1("getDataAkord");
    const ApiValueMap accept{{QString::fromLatin1("Accept"), QVariant(QString::fromLatin1("octet-stream"))}};
    ApiCallResponse response;
    for (const QString& origin : origins) {
        // A transaction ID is all URL-safe characters: it is one path segment as it stands.
        const QString requestUrl = fromGateways ? origin + u'/' + documentId : url(documentId);
        AttemptSink attempt(sink);
        QCoro::Task<ApiCallResponse> call =
            ApiManager::instance().makeApiCall(name, ApiCallType::GET, requestUrl, accept, {}, &attempt);
        ApiCallResponse answered = co_await call;
        response = attempt.finished(std::move(answered));
        if (response.statusCode() == -1) {
            response = ApiCallResponse(response.failure(),
                                       origin + QString::fromLatin1(": ") + response.failureText());
        }
        if (!nextGatewayMayHelp(response, attempt.bodyBegun())) {
            break;
        }
    }
    co_return response;
}
