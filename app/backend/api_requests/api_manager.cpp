#include "backend/api_requests/api_manager.h"

#include "core/errors.h"
#include "core/large_buffers.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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
        "us-ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us",
        "us",       "ibm367",   "cp367",          "csascii",        "ascii"};
    const auto field = response.headers.find("content-type");
    if (field == response.headers.end()) {
        return Charset::Latin1;
    }
    const QByteArray charset = charsetParameter(*field);
    const auto in = [&](const auto& names) { return std::find(names.begin(), names.end(), charset) != names.end(); };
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
    case ExchangeFailure::Other:
        break;
    }
    return "the exchange failed";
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
    [[maybe_unused]] const ApiCallOptions options{
        name, kind, url, headerFields, queryParameters, {}, {}, true, false, false, false, false, false};
    if (!url.startsWith(u"http")) {
        url.prepend(QString::fromLatin1("https://"));
    }
    try {
        QCoro::Task<ApiCallResponse> request = urlRequest(std::move(url), std::move(headerFields), std::move(queryParameters));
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

// Failures of the exchange itself, as opposed to an HTTP answer with an error status.
bool exchangeFailed(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError) ||
           (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

// The kind of a failed exchange. The client aborts a reply only when a time limit passes, so a
// cancelled reply timed out.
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
    default:
        return ExchangeFailure::Other;
    }
}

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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(static_cast<int>(timeLimits_.idle.count()));

    QNetworkAccessManager client; // a new client for every request: no connection outlives it
    const std::unique_ptr<QNetworkReply> reply(client.get(request));
    QTimer connectLimit;
    connectLimit.setSingleShot(true);
    QObject::connect(&connectLimit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectLimit, &QTimer::stop);
    connectLimit.start(timeLimits_.connect);

    // The body is taken as it arrives, so that the reply's own buffer never holds a second copy.
    HttpResponse response;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&response] { response.body.clear(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&response, r = reply.get()] {
        QByteArray& body = response.body;
        if (body.isEmpty()) {
            // Room for the announced length, within reason: the announcement is the peer's word.
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            body.reserve(static_cast<qsizetype>(std::clamp<qint64>(length, 0, qint64{1} << 28)));
            adviseHugePages(body.data(), static_cast<std::size_t>(body.capacity()));
        }
        // Straight from the reply's buffer into the body: no chunk in between.
        const qsizetype at = body.size();
        body.resize(at + r->bytesAvailable());
        const qint64 read = r->read(body.data() + at, body.size() - at);
        body.resize(at + std::max<qint64>(read, 0));
    });

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchangeFailed(reply->error()) || !status.isValid()) {
        throw ExchangeError(failureOf(reply->error()), reply->errorString());
    }
    response.statusCode = status.toInt();
    response.body.append(reply->readAll());
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        QByteArray& field = response.headers[name.toLower()];
        field = field.isEmpty() ? value : field + ',' + value;
    }
    co_return ApiCallResponse::fromHttpResponse(std::move(response));
}
