#include "backend/api_requests/api_manager.h"

#include "core/errors.h"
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
#include <array>
#include <memory>

QString toString(ApiCallType kind)
{
    switch (kind) {
    case ApiCallType::GET:
        return QStringLiteral("ApiCallType.GET");
    }
    return {};
}

// ---------------------------------------------------------------- body decoding

namespace {

enum class Charset { Utf8, UsAscii, Latin1 };

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// The charset parameter of a media type ("type/subtype; name=value; ..."), lower case and
// unquoted; empty when there is none. Throws FormatError when the value is not a media type.
QByteArray charsetParameter(QByteArrayView value)
{
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) {
            ++at;
        }
    };
    const auto token = [&] {
        const qsizetype begin = at;
        while (at < value.size() && isTokenChar(value[at])) {
            ++at;
        }
        if (at == begin) {
            throw FormatError("the content-type field is not a media type");
        }
        return value.sliced(begin, at - begin).toByteArray();
    };
    skipBlanks();
    token();
    if (at >= value.size() || value[at++] != '/') {
        throw FormatError("the content-type field is not a media type");
    }
    token();
    QByteArray charset;
    while (true) {
        skipBlanks();
        if (at == value.size()) {
            return charset;
        }
        if (value[at++] != ';') {
            throw FormatError("the content-type field is not a media type");
        }
        skipBlanks();
        if (at == value.size()) {
            return charset; // a trailing ";" is common and harmless
        }
        const QByteArray name = token().toLower();
        if (at >= value.size() || value[at++] != '=') {
            throw FormatError("the content-type field is not a media type");
        }
        QByteArray parameter;
        if (at < value.size() && value[at] == '"') {
            for (++at;; ++at) {
                if (at >= value.size()) {
                    throw FormatError("the content-type field is not a media type");
                }
                if (value[at] == '"') {
                    ++at;
                    break;
                }
                if (value[at] == '\\' && at + 1 < value.size()) {
                    ++at;
                }
                parameter += value[at];
            }
        } else {
            parameter = token();
        }
        if (name == "charset") {
            charset = parameter.toLower();
        }
    }
}

// Registered names and aliases of the three charsets that are honoured.
Charset charsetOf(const HttpResponse& response)
{
    static const std::array<QByteArrayView, 4> kUtf8{"utf-8", "utf8", "unicode-1-1-utf-8", "csutf8"};
    static const std::array<QByteArrayView, 11> kAscii{
        "us-ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us", "us",
        "ibm367",   "cp367",    "csascii",        "ascii"};
    const auto field = response.headers.find("content-type");
    if (field == response.headers.end()) {
        return Charset::Latin1;
    }
    const QByteArray charset = charsetParameter(*field);
    const auto in = [&](const auto& names) {
        return std::find(names.begin(), names.end(), charset) != names.end();
    };
    if (in(kUtf8)) {
        return Charset::Utf8;
    }
    if (in(kAscii)) {
        return Charset::UsAscii;
    }
    return Charset::Latin1; // ISO-8859-1 by name, and everything else
}

} // namespace

SharedText decodeResponseBodyView(const HttpResponse& response)
{
    const QByteArray& body = response.body;
    switch (charsetOf(response)) {
    case Charset::Utf8:
        if (!body.isValidUtf8()) {
            throw FormatError("the body is not valid UTF-8");
        }
        return SharedText::fromUtf8(body);
    case Charset::UsAscii:
        if (!isAscii(body)) {
            throw FormatError("the body is not US-ASCII");
        }
        break;
    case Charset::Latin1:
        break;
    }
    return SharedText::fromLatin1(body);
}

QString decodeResponseBody(const HttpResponse& response)
{
    return decodeResponseBodyView(response).toString();
}

// ---------------------------------------------------------------- the result record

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
        return "it did not answer in time";
    case ExchangeFailure::Tls:
        return "the secure connection failed";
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

std::optional<Failure> failureOf(const ApiCallResponse& response)
{
    const int status = response.statusCode();
    if (response.isSuccess() || response.failure() == ExchangeFailure::Cancelled) {
        return std::nullopt;
    }
    if (status == 404) {
        return Failure{FailureReason::NoSuchDocument};
    }
    if (status != -1) {
        return Failure{FailureReason::ServiceStatus, status};
    }
    const QString cause = QString::fromLatin1(describe(response.failure()));
    switch (response.failure()) {
    case ExchangeFailure::NotSent: // "." or "..": no file has such a name
        return Failure{FailureReason::NoSuchDocument};
    case ExchangeFailure::Interrupted:
    case ExchangeFailure::BadResponse:
        return Failure{FailureReason::DamagedAnswer, 0, cause};
    case ExchangeFailure::BodyTooLarge:
        return Failure{FailureReason::TooLarge, 0, cause};
    default:
        return Failure{FailureReason::Unreachable, 0, cause};
    }
}

ApiCallResponse::ApiCallResponse(std::optional<Json> decodedBody, int statusCode,
                                 std::optional<HttpResponse> rawResponse)
    : statusCode_(statusCode), rawResponse_(std::move(rawResponse))
{
    if (decodedBody || !rawResponse_) {
        decodedBody_ = std::move(decodedBody);
    }
}

ApiCallResponse::ApiCallResponse(ExchangeFailure failure, QString failureText)
    : ApiCallResponse(std::nullopt, -1, std::nullopt)
{
    failure_ = failure;
    failureText_ = std::move(failureText);
}

ApiCallResponse ApiCallResponse::fromHttpResponse(HttpResponse response)
{
    const int status = response.statusCode;
    return ApiCallResponse(std::nullopt, status, std::move(response));
}

const std::optional<Json>& ApiCallResponse::decodedBody() const
{
    if (!decodedBody_) {
        std::optional<Json> decoded;
        try {
            const QByteArray utf8 = decodeResponseBody(*rawResponse_).toUtf8();
            Json value = parseJson(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            if (!value.is_null()) {
                decoded = std::move(value);
            }
        } catch (const FormatError&) {
            // not text, or not JSON: no decoded body
        }
        decodedBody_ = std::move(decoded);
    }
    return *decodedBody_;
}

SharedText ApiCallResponse::bodyTextView() const
{
    return rawResponse_ ? decodeResponseBodyView(*rawResponse_) : SharedText(bodyText());
}

QString ApiCallResponse::bodyText() const
{
    if (rawResponse_) {
        return decodeResponseBody(*rawResponse_);
    }
    const auto& decoded = decodedBody();
    if (decoded && decoded->is_string()) {
        return QString::fromStdString(decoded->get<std::string>());
    }
    return QString::fromStdString(decoded ? dumpJson(*decoded) : std::string("null"));
}

// ---------------------------------------------------------------- the manager

ApiManager& ApiManager::instance()
{
    static ApiManager* manager = new ApiManager(); // lives until the process ends
    return *manager;
}

void ApiManager::cancelRunning()
{
    // A canceller may end its exchange at once, which removes it from the map.
    const auto cancellers = cancellers_;
    for (const auto& [exchange, cancel] : cancellers) {
        cancel();
    }
}

ApiStringMap ApiManager::toStringMap(const ApiValueMap& map)
{
    ApiStringMap strings;
    strings.reserve(map.size());
    for (const auto& [key, value] : map) {
        strings.emplaceBack(key, value.toString());
    }
    return strings;
}

QString ApiManager::asQueryParams(const ApiValueMap& map)
{
    static const QByteArray kMarks = "!~*'()"; // RFC 2396 unreserved marks, besides -_.
    QStringList pieces;
    for (const auto& [key, value] : toStringMap(map)) {
        pieces << QString::fromLatin1(key.toUtf8().toPercentEncoding(kMarks) + '=' +
                                      value.toUtf8().toPercentEncoding(kMarks));
    }
    return pieces.join(u'&');
}

QCoro::Task<ApiCallResponse> ApiManager::makeApiCall(QString name, ApiCallType kind, QString url,
                                                     ApiValueMap headerFields, ApiValueMap queryParameters)
{
    [[maybe_unused]] const ApiCallOptions options{name, kind,  url,   headerFields, queryParameters, {},   {},
                                                  true, false, false, false,        false,           false};
    if (!url.startsWith(u"http")) {
        url.prepend(QString::fromLatin1("https://"));
    }
    try {
        QCoro::Task<ApiCallResponse> request =
            urlRequest(std::move(url), std::move(headerFields), std::move(queryParameters));
        co_return co_await request;
    } catch (const ExchangeError& e) {
        co_return ApiCallResponse(e.failure(), QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        co_return ApiCallResponse(ExchangeFailure::Other, QString::fromStdString(e.what()));
    } catch (...) {
        co_return ApiCallResponse(ExchangeFailure::Other, QString::fromLatin1("unknown failure"));
    }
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
        // transfer coding, else the body may be cut or run into the next answer.
        const QByteArray lengths = reply->rawHeader("Content-Length");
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
