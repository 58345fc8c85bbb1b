#include "backend/api_requests/http_exchange.h"

#include "core/large_buffers.h"
#include "core/result.h"
#include "core/wipe.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace tarnwell::core;

namespace tarnwell::net {

const char* describe(ExchangeFailure failure)
{
    switch (failure) {
    case ExchangeFailure::None:
        return "no failure";
    case ExchangeFailure::NotSent:
        return "the request was not sent";
    case ExchangeFailure::InvalidUrl:
        return "the address is not a valid URL";
    case ExchangeFailure::HostNotFound:
        return "the host was not found";
    case ExchangeFailure::Refused:
        return "the connection was refused";
    case ExchangeFailure::TimedOut:
        return "no connection within the time limit";
    case ExchangeFailure::Stalled:
        return "the answer stopped coming";
    case ExchangeFailure::Tls:
        return "the secure connection failed";
    case ExchangeFailure::TlsUntrusted:
        return "the certificate's issuer is not trusted";
    case ExchangeFailure::TlsWrongName:
        return "the certificate is for another name";
    case ExchangeFailure::TlsExpired:
        return "the certificate has expired, or is not yet valid";
    case ExchangeFailure::TooManyRedirects:
        return "too many redirects";
    case ExchangeFailure::InsecureRedirect:
        return "a redirect from HTTPS to plain HTTP was refused";
    case ExchangeFailure::Interrupted:
        return "the connection broke off";
    case ExchangeFailure::BodyTooLarge:
        return "the body is larger than 256 MiB";
    case ExchangeFailure::BadResponse:
        return "the answer was malformed";
    case ExchangeFailure::Cancelled:
        return "cancelled";
    case ExchangeFailure::Other:
        break;
    }
    return "the exchange failed";
}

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
// a reply cancelled otherwise hit Qt's own idle limit: with the request sent, the answer stalled.
ExchangeFailure failureOf(QNetworkReply::NetworkError error, bool requestSent)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ExchangeFailure::Refused;
    case QNetworkReply::HostNotFoundError:
        return ExchangeFailure::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return requestSent ? ExchangeFailure::Stalled : ExchangeFailure::TimedOut;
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

// Why the secure channel failed, in the words a person can act on.
ExchangeFailure tlsFailureOf(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
        return ExchangeFailure::TlsUntrusted;
    case QSslError::HostNameMismatch:
        return ExchangeFailure::TlsWrongName;
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid:
        return ExchangeFailure::TlsExpired;
    default:
        return ExchangeFailure::Tls;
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

// The reply's header fields as HttpResponse holds them.
QMap<QByteArray, QByteArray> headerFields(const QNetworkReply& reply)
{
    QMap<QByteArray, QByteArray> fields;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        QByteArray& field = fields[name.toLower()];
        field = field.isEmpty() ? value : field + ',' + value;
    }
    return fields;
}

// One exchange's objects and what its signal handlers share. The objects live on the heap under
// the client and are released with deleteLater(): the reply may still be inside one of its own
// signals (abort() emits finished) when the exchange ends. Leaving the scope, also early when the
// awaiting task is dropped, cuts every connection that reaches the coroutine's frame.
struct Exchange {
    QNetworkAccessManager* client = new QNetworkAccessManager;
    QObject* context = new QObject(client); // receiver of the connections that reach the frame
    QNetworkReply* reply = nullptr;

    // The client's own reason to end the exchange early; the reply then reports a cancellation.
    ExchangeFailure abortedFor = ExchangeFailure::None;
    QString abortText;
    bool requestSent = false;
    bool redirected = false;
    QSslError::SslError certificateError = QSslError::NoError; // the first the handshake met
    HttpResponse response;
    qint64 bodySize = 0; // of the answer under way, wherever it went

    BodySink* sink = nullptr;
    bool sinkBegun = false; // for the answer under way
    QByteArray piece;       // the sink's pieces pass through here

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange()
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
        wipeAndRelease(piece);
    }

    // Moves what the reply has of the body on: into the response's body, or through the sink.
    void takeBody()
    {
        if (sink == nullptr) {
            // Straight from the reply's buffer into the body: no chunk in between.
            QByteArray& body = response.body;
            const qsizetype at = body.size();
            body.resize(at + reply->bytesAvailable());
            const qint64 read = reply->read(body.data() + at, body.size() - at);
            body.resize(at + std::max<qint64>(read, 0));
            bodySize = body.size();
            return;
        }
        beginSink();
        // A piece at a time through a buffer that stays in the processor's caches.
        constexpr qsizetype kPiece = qsizetype{256} << 10;
        piece.resize(kPiece);
        for (qint64 read; (read = reply->read(piece.data(), kPiece)) > 0;) {
            sink->take(QByteArrayView(piece).first(read));
            bodySize += read;
        }
    }

    void beginSink()
    {
        if (sink != nullptr && !sinkBegun) {
            sinkBegun = true;
            sink->begin(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                        headerFields(*reply));
        }
    }

    void abortFor(ExchangeFailure failure, const char* text)
    {
        if (abortedFor == ExchangeFailure::None && !reply->isFinished()) {
            abortedFor = failure;
            abortText = QString::fromLatin1(text);
            reply->abort();
        }
    }
};

QNetworkRequest makeRequest(const QUrl& url, const HeaderFields& headers, const TimeLimits& limits)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // An unencoded body: a cut-short compressed body may decompress to a shorter body that looks
    // whole, while a cut-short plain one is told by its length. A coded answer is then malformed.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(static_cast<int>(limits.idle.count()));
    return request;
}

// The connection limit, which stops once the request is sent, and the limit of the whole exchange.
void startTimeLimits(Exchange& exchange, const TimeLimits& limits)
{
    const auto startLimit = [&exchange](std::chrono::milliseconds limit, ExchangeFailure failure,
                                        const char* text) -> QTimer* {
        if (limit.count() <= 0) {
            return nullptr;
        }
        auto* timer = new QTimer(exchange.client);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, exchange.context,
                         [&exchange, failure, text] { exchange.abortFor(failure, text); });
        timer->start(limit);
        return timer;
    };
    QTimer* const connectLimit =
        startLimit(limits.connect, ExchangeFailure::TimedOut, "no connection within the time limit");
    QObject::connect(exchange.reply, &QNetworkReply::requestSent, exchange.context,
                     [&exchange, connectLimit] {
                         exchange.requestSent = true;
                         if (connectLimit != nullptr) {
                             connectLimit->stop();
                         }
                     });
    startLimit(limits.total, ExchangeFailure::Stalled, "the exchange took longer than its time limit");
}

// The body is taken as it arrives, so that the reply's own buffer never holds a second copy, and
// never beyond the cap.
void readBodyAsItArrives(Exchange& exchange, const Exchanges::ProgressObserver& progress)
{
    QNetworkReply* const reply = exchange.reply;
    QObject::connect(reply, &QNetworkReply::sslErrors, exchange.context,
                     [&exchange](const QList<QSslError>& errors) {
                         if (exchange.certificateError == QSslError::NoError && !errors.isEmpty()) {
                             exchange.certificateError = errors.first().error();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::redirected, exchange.context, [&exchange] {
        exchange.response.body.clear();
        exchange.bodySize = 0;
        exchange.sinkBegun = false;
        exchange.redirected = true;
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, exchange.context, [&exchange, reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBodyBytes) {
            exchange.abortFor(ExchangeFailure::BodyTooLarge, "the announced body is larger than 256 MiB");
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, exchange.context, [&exchange, reply, progress] {
        if (exchange.bodySize + reply->bytesAvailable() > kMaxBodyBytes) {
            exchange.abortFor(ExchangeFailure::BodyTooLarge, "the body grew larger than 256 MiB");
            return;
        }
        QByteArray& body = exchange.response.body;
        if (exchange.sink == nullptr && body.isEmpty()) {
            // Room for the announced length: at most the cap, checked above.
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            body.reserve(static_cast<qsizetype>(std::clamp<qint64>(length, 0, kMaxBodyBytes)));
            adviseHugePages(body.data(), static_cast<std::size_t>(body.capacity()));
        }
        exchange.takeBody();
        if (progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress(exchange.bodySize, length.isValid() ? length.toLongLong() : -1);
        }
    });
}

QString reasonText(const char* words)
{
    return QString::fromLatin1(words);
}

QString reasonText(const char* format, qint64 number)
{
    return QString::fromLatin1(format).arg(number);
}

// The final status, unless the exchange failed: the client's own abort, a failure of the
// connection, or a status this request cannot have as its answer.
Result<int, ExchangeError> finalStatus(const Exchange& exchange)
{
    const QNetworkReply& reply = *exchange.reply;
    if (exchange.abortedFor != ExchangeFailure::None) {
        return ExchangeError(exchange.abortedFor, exchange.abortText);
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    const QNetworkReply::NetworkError error = reply.error();
    // Redirects are followed, so one that is the final answer had no Location the client could
    // follow (missing, or to another scheme than HTTP).
    if (code >= 300 && code < 400 && error != QNetworkReply::TooManyRedirectsError &&
        error != QNetworkReply::InsecureRedirectError) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("a redirect (%1) without a Location the client can follow", code));
    }
    // A connection that closes before a status line Qt can read sent nothing, or something that is
    // not an HTTP/1 answer (garbage, an HTTP/0.9 body): Qt says only that it closed.
    if (!status.isValid() && error == QNetworkReply::RemoteHostClosedError) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("the connection closed without a valid HTTP answer"));
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && error != errorForStatus(code))) {
        const ExchangeFailure failure = error == QNetworkReply::SslHandshakeFailedError
                                            ? tlsFailureOf(exchange.certificateError)
                                            : failureOf(error, exchange.requestSent);
        // Qt's idle limit reports itself as a cancellation, which nobody asked for.
        return ExchangeError(failure, failure == ExchangeFailure::Stalled
                                          ? reasonText("no data within the idle time limit")
                                          : reply.errorString());
    }
    if (code < 200) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("an interim status %1 came as the answer", code));
    }
    // Statuses this request cannot cause: it asks for no range, makes no condition, and follows
    // redirects.
    if (code == 206 || code == 304) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("a status %1 that the request did not ask for", code));
    }
    return code;
}

// The body's length must be beyond doubt (RFC 9112 6.3): one length, and not beside a transfer
// coding, else the body may be cut or run into the next answer; and the body must not be coded,
// since the request asked for none.
Outcome<ExchangeError> checkFraming(const Exchange& exchange)
{
    const QNetworkReply& reply = *exchange.reply;
    // After a redirect Qt may still hold the earlier answer's fields beside the last one's (its
    // Content-Length joined to the new one, when the next answer comes fast): checked on direct
    // answers.
    const QByteArray lengths = exchange.redirected ? QByteArray() : reply.rawHeader("Content-Length");
    if (!lengths.isEmpty() && !reply.rawHeader("Transfer-Encoding").isEmpty()) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("both a Content-Length and a Transfer-Encoding"));
    }
    // A length is decimal digits only (RFC 9110 8.6): no sign, no hexadecimal form.
    if (const QList<QByteArray> values = lengths.split(',');
        !lengths.isEmpty() && std::any_of(values.begin(), values.end(), [](const QByteArray& v) {
            const QByteArray digits = v.trimmed();
            return digits.isEmpty() ||
                   !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        })) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             reasonText("a Content-Length that is not a number"));
    }
    if (const QList<QByteArray> values = lengths.split(',');
        std::any_of(values.begin(), values.end(),
                    [&values](const QByteArray& v) { return v.trimmed() != values[0].trimmed(); })) {
        return ExchangeError(ExchangeFailure::BadResponse, reasonText("differing Content-Length values"));
    }
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity") {
        return ExchangeError(ExchangeFailure::BadResponse,
                             QString::fromLatin1("a coded body (%1) that was not asked for")
                                 .arg(QString::fromLatin1(coding.left(40))));
    }
    return Done{};
}

// The rest of the body, which must be as long as announced and within the cap.
Outcome<ExchangeError> readRestOfBody(Exchange& exchange)
{
    QNetworkReply& reply = *exchange.reply;
    if (exchange.bodySize + reply.bytesAvailable() > kMaxBodyBytes) {
        return ExchangeError(ExchangeFailure::BodyTooLarge, reasonText("the body grew larger than 256 MiB"));
    }
    exchange.takeBody();
    exchange.beginSink(); // an empty body begins too
    const auto length = announcedLength(reply);
    if (length && *length < 0) {
        return ExchangeError(ExchangeFailure::BadResponse, reasonText("a negative Content-Length"));
    }
    // After a redirect Qt may still report an earlier answer's length: checked on direct answers.
    if (!exchange.redirected && length && *length != exchange.bodySize) {
        return ExchangeError(ExchangeFailure::Interrupted,
                             QString::fromLatin1("the body has %1 of its announced %2 bytes")
                                 .arg(exchange.bodySize)
                                 .arg(*length));
    }
    return Done{};
}

// The response as it stands when the reply finishes (a connection closing just after may change
// the reply later), or why the exchange failed.
Result<HttpResponse, ExchangeError> finishedResponse(Exchange& exchange)
{
    const auto status = finalStatus(exchange);
    if (!status) {
        return status.error();
    }
    exchange.response.statusCode = *status;
    if (const auto framing = checkFraming(exchange); !framing) {
        return framing.error();
    }
    if (const auto rest = readRestOfBody(exchange); !rest) {
        return rest.error();
    }
    exchange.response.headers = headerFields(*exchange.reply);
    return std::move(exchange.response);
}

// Qt's HTTP thread stops reading from the socket while this much waits for the UI thread, so a fast
// server cannot pile the body up in the reply's buffer beside our own copy; it also reads the
// socket in pieces of at most this size. With 4 MiB the HTTP thread kept waiting on a desktop's UI
// thread, and a 36 MB body took 1.6 times as long (at 256 KiB, 3.5 times). A sink takes each piece
// at once, and on Linux small pieces are memory the allocator hands out again, where each piece of
// a megabyte or more is fresh memory to fault in: `open` took 0.20 s instead of 0.26 s, with 40 %
// less processor time. Under Wine the small pieces made it slower instead (0.96 s against 0.60 s).
qint64 readBufferSize(bool toSink)
{
#ifdef Q_OS_WIN
    Q_UNUSED(toSink);
    return qint64{16} << 20;
#else
    return toSink ? qint64{256} << 10 : qint64{16} << 20;
#endif
}

} // namespace

void Exchanges::cancelAll()
{
    // A canceller may end its exchange at once, which removes it from the map.
    const auto cancellers = cancellers_;
    for (const auto& [number, cancel] : cancellers) {
        cancel();
    }
}

QCoro::Task<HttpResponse> Exchanges::get(QUrl url, HeaderFields headers, BodySink* sink)
{
    Exchange exchange;
    exchange.sink = sink;
    exchange.reply = exchange.client->get(makeRequest(url, headers, timeLimits));
    exchange.reply->setReadBufferSize(readBufferSize(sink != nullptr));

    const quint64 number = nextExchange_++;
    cancellers_[number] = [&exchange] { exchange.abortFor(ExchangeFailure::Cancelled, "cancelled"); };
    const auto unregister = qScopeGuard([this, number] { cancellers_.erase(number); });
    startTimeLimits(exchange, timeLimits);
    readBodyAsItArrives(exchange, progressObserver);

    QNetworkReply* const reply = exchange.reply;
    co_await reply;
    // The reply resumes this inside its finished signal: its outcome is read here.
    Result<HttpResponse, ExchangeError> response = finishedResponse(exchange);

    // That may be inside abort(), whose code still runs after the signal: the rest goes on from the
    // event loop.
    auto* resume = new QTimer(exchange.client);
    resume->setSingleShot(true);
    resume->start(0);
    co_await resume;
    if (!response) {
        throw response.error();
    }
    co_return std::move(*response);
}

} // namespace tarnwell::net
