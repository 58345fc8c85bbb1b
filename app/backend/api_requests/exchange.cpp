// One exchange with the service: the request, its time limits, the body's cap and the reasons an
// answer is refused.
#include "backend/api_requests/api_manager.h"

#include "core/large_buffers.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace tarnwell::core;
using namespace tarnwell::net;

namespace {

// The error Qt's HTTP client sets for a final status of 400 or more: such an answer is a response
// like any other. Any other error is a failure of the exchange itself, whatever the status says.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 400 && status < 500) {
            return QNetworkReply::UnknownContentError;
        }
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::NoError;
    }
}

// The kind of a failed exchange. The client aborts a reply itself only for a reason it records, so
// a reply cancelled otherwise timed out (Qt's own idle limit).
ExchangeFailure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ExchangeFailure::Refused;
    case QNetworkReply::HostNotFoundError:
        return ExchangeFailure::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return ExchangeFailure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return ExchangeFailure::Tls;
    case QNetworkReply::TooManyRedirectsError:
        return ExchangeFailure::TooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
        return ExchangeFailure::InsecureRedirect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return ExchangeFailure::Interrupted;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError: // also a body that cannot be decompressed
        return ExchangeFailure::BadResponse;
    default:
        return ExchangeFailure::Other;
    }
}

// The length the peer announced for an unencoded body, when it announced one. With a content
// coding the announced length is that of the coded body, which the client never sees.
std::optional<qint64> announcedLength(const QNetworkReply& reply)
{
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || !(coding.isEmpty() || coding == "identity")) {
        return std::nullopt;
    }
    return length.toLongLong();
}

// The objects of one exchange live on the heap under its client and are released with
// deleteLater(): the reply may still be inside one of its own signals (abort() emits finished)
// when the exchange ends. Leaving the scope, also early when the awaiting task is dropped, cuts
// every connection that reaches the coroutine's frame.
struct ExchangeObjects {
    QNetworkAccessManager* client = new QNetworkAccessManager;
    QObject* context = new QObject(client); // receiver of the connections that reach the frame
    QNetworkReply* reply = nullptr;

    ExchangeObjects() = default;
    ExchangeObjects(const ExchangeObjects&) = delete;
    ExchangeObjects& operator=(const ExchangeObjects&) = delete;
    ~ExchangeObjects()
    {
        for (QObject* owned : client->children()) {
            if (owned != reply) {
                QObject::disconnect(owned, nullptr, nullptr, nullptr); // the timers and the context
            }
            if (reply != nullptr) {
                QObject::disconnect(reply, nullptr, owned, nullptr);
            }
        }
        client->deleteLater(); // with its children: the reply (aborted if still running) and the timers
    }
};

} // namespace

QCoro::Task<ApiCallResponse> ApiManager::urlRequest(QString url, ApiValueMap headerFields,
                                                    ApiValueMap queryParameters)
{
    if (!queryParameters.isEmpty()) {
        const bool hasParameters = !QUrlQuery(QUrl(url)).queryItems().isEmpty();
        url += (hasParameters ? u'&' : u'?') + asQueryParams(queryParameters);
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        throw ExchangeError(ExchangeFailure::InvalidUrl, QString::fromLatin1("not a URL: ") + url);
    }

    QNetworkRequest request(parsed);
    for (const auto& [name, value] : toStringMap(headerFields)) {
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // An unencoded body: a cut-short compressed body may decompress to a shorter body that looks
    // whole, while a cut-short plain one is told by its length. A coded answer is then malformed.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(static_cast<int>(timeLimits_.idle.count()));

    // A new client for every request: no connection outlives it.
    ExchangeObjects exchange;
    QNetworkReply* const reply = exchange.client->get(request);
    exchange.reply = reply;
    // Qt's HTTP thread stops reading from the socket while this much waits for the UI thread, so a
    // fast server cannot pile the body up in the reply's buffer beside our own copy.
    reply->setReadBufferSize(qint64{4} << 20);
    QObject* const context = exchange.context;

    // The client's own reasons to end the exchange early; the reply then reports a cancellation.
    ExchangeFailure abortedFor = ExchangeFailure::None;
    QString abortText;
    const auto abortFor = [reply, &abortedFor, &abortText](ExchangeFailure failure, const char* text) {
        if (abortedFor == ExchangeFailure::None && !reply->isFinished()) {
            abortedFor = failure;
            abortText = QString::fromLatin1(text);
            reply->abort();
        }
    };
    const auto startLimit = [&](std::chrono::milliseconds limit, const char* text) {
        if (limit.count() <= 0) {
            return static_cast<QTimer*>(nullptr);
        }
        auto* timer = new QTimer(exchange.client);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context,
                         [abortFor, text] { abortFor(ExchangeFailure::TimedOut, text); });
        timer->start(limit);
        return timer;
    };
    const quint64 exchangeNumber = nextExchange_++;
    cancellers_[exchangeNumber] = [abortFor] { abortFor(ExchangeFailure::Cancelled, "cancelled"); };
    const auto unregister = qScopeGuard([this, exchangeNumber] { cancellers_.erase(exchangeNumber); });
    QTimer* const connectLimit = startLimit(timeLimits_.connect, "no connection within the time limit");
    if (connectLimit != nullptr) {
        QObject::connect(reply, &QNetworkReply::requestSent, connectLimit, &QTimer::stop);
    }
    startLimit(timeLimits_.total, "the exchange took longer than its time limit");

    // The body is taken as it arrives, so that the reply's own buffer never holds a second copy,
    // and never beyond the cap.
    HttpResponse response;
    bool redirected = false;
    QObject::connect(reply, &QNetworkReply::redirected, context, [&response, &redirected] {
        response.body.clear();
        redirected = true;
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, abortFor] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBodyBytes) {
            abortFor(ExchangeFailure::BodyTooLarge, "the announced body is larger than 256 MiB");
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context, [this, &response, reply, abortFor] {
        if (response.body.size() + reply->bytesAvailable() > kMaxBodyBytes) {
            abortFor(ExchangeFailure::BodyTooLarge, "the body grew larger than 256 MiB");
            return;
        }
        QByteArray& body = response.body;
        if (body.isEmpty()) {
            // Room for the announced length: at most the cap, checked above.
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            body.reserve(static_cast<qsizetype>(std::clamp<qint64>(length, 0, kMaxBodyBytes)));
            adviseHugePages(body.data(), static_cast<std::size_t>(body.capacity()));
        }
        // Straight from the reply's buffer into the body: no chunk in between.
        const qsizetype at = body.size();
        body.resize(at + reply->bytesAvailable());
        const qint64 read = reply->read(body.data() + at, body.size() - at);
        body.resize(at + std::max<qint64>(read, 0));
        if (progressObserver_) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progressObserver_(body.size(), length.isValid() ? length.toLongLong() : -1);
        }
    });

    co_await reply;
    // The reply resumes this inside its finished signal: its outcome is read here, as it stands at
    // the end (a connection closing just after may change it later).
    const std::optional<ExchangeError> failure = [&]() -> std::optional<ExchangeError> {
        if (abortedFor != ExchangeFailure::None) {
            return ExchangeError(abortedFor, abortText);
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Redirects are followed, so one that is the final answer had no Location the client
        // could follow (missing, or to another scheme than HTTP).
        if (const int code = status.toInt(); code >= 300 && code < 400 &&
                                             error != QNetworkReply::TooManyRedirectsError &&
                                             error != QNetworkReply::InsecureRedirectError) {
            return ExchangeError(
                ExchangeFailure::BadResponse,
                QString::fromLatin1("a redirect (%1) without a Location the client can follow").arg(code));
        }
        // A connection that closes before a status line Qt can read sent nothing, or something that
        // is not an HTTP/1 answer (garbage, an HTTP/0.9 body): Qt says only that it closed.
        if (!status.isValid() && error == QNetworkReply::RemoteHostClosedError) {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 QString::fromLatin1("the connection closed without a valid HTTP answer"));
        }
        if (!status.isValid() ||
            (error != QNetworkReply::NoError && error != errorForStatus(status.toInt()))) {
            return ExchangeError(failureOf(error), reply->errorString());
        }
        response.statusCode = status.toInt();
        if (response.statusCode < 200) {
            return ExchangeError(
                ExchangeFailure::BadResponse,
                QString::fromLatin1("an interim status %1 came as the answer").arg(response.statusCode));
        }
        // Statuses this request cannot cause: it asks for no range, makes no condition, and
        // follows redirects.
        if (response.statusCode == 206 || response.statusCode == 304) {
            return ExchangeError(
                ExchangeFailure::BadResponse,
                QString::fromLatin1("a status %1 that the request did not ask for").arg(response.statusCode));
        }
        // The body's length must be beyond doubt (RFC 9112 6.3): one length, and not beside a
        // transfer coding, else the body may be cut or run into the next answer. After a redirect
        // Qt may still hold the earlier answer's fields beside the last one's (its Content-Length
        // joined to the new one, when the next answer comes fast): checked on direct answers.
        const QByteArray lengths = redirected ? QByteArray() : reply->rawHeader("Content-Length");
        if (!lengths.isEmpty() && !reply->rawHeader("Transfer-Encoding").isEmpty()) {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 QString::fromLatin1("both a Content-Length and a Transfer-Encoding"));
        }
        if (const QList<QByteArray> values = lengths.split(',');
            std::any_of(values.begin(), values.end(),
                        [&values](const QByteArray& v) { return v.trimmed() != values[0].trimmed(); })) {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 QString::fromLatin1("differing Content-Length values"));
        }
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 QString::fromLatin1("a coded body (%1) that was not asked for")
                                     .arg(QString::fromLatin1(coding.left(40))));
        }
        if (response.body.size() + reply->bytesAvailable() > kMaxBodyBytes) {
            return ExchangeError(ExchangeFailure::BodyTooLarge,
                                 QString::fromLatin1("the body grew larger than 256 MiB"));
        }
        response.body.append(reply->readAll());
        if (const auto length = announcedLength(*reply); length && *length < 0) {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 QString::fromLatin1("a negative Content-Length"));
        }
        // After a redirect Qt may still report an earlier answer's length: checked on direct answers.
        if (const auto length = announcedLength(*reply);
            !redirected && length && *length != response.body.size()) {
            return ExchangeError(ExchangeFailure::Interrupted,
                                 QString::fromLatin1("the body has %1 of its announced %2 bytes")
                                     .arg(response.body.size())
                                     .arg(*length));
        }
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            QByteArray& field = response.headers[name.toLower()];
            field = field.isEmpty() ? value : field + ',' + value;
        }
        return std::nullopt;
    }();

    // That may be inside abort(), whose code still runs after the signal: the rest goes on from the
    // event loop.
    auto* resume = new QTimer(exchange.client);
    resume->setSingleShot(true);
    resume->start(0);
    co_await resume;
    if (failure) {
        throw *failure;
    }
    co_return ApiCallResponse::fromHttpResponse(std::move(response));
}
