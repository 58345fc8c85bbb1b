#pragma once

#include "core/failure_reason.h"
#include "core/json.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

// The kinds of call the service client makes.
enum class ApiCallType { GET };

// "ApiCallType." followed by the kind's name.
QString toString(ApiCallType kind);

// A map from text to any value that keeps its entries in the order they were given.
using ApiValueMap = QList<std::pair<QString, QVariant>>;
// The same with every value in its text form.
using ApiStringMap = QList<std::pair<QString, QString>>;

// The description of one call. The document fetch fills the last eight values with fixed
// defaults; nothing reads them back.
struct ApiCallOptions {
    QString name;
    ApiCallType kind = ApiCallType::GET;
    QString url;
    ApiValueMap headerFields;
    ApiValueMap queryParameters;
    QVariant body;
    QVariant bodyType;
    bool returnBody = true;
    bool encodeBodyUtf8 = false;
    bool decodeUtf8 = false;
    bool useCache = false;
    bool streaming = false;
    bool allowBodyOnGet = false;

    bool operator==(const ApiCallOptions&) const = default;
};

// The service client's own vocabulary beside the result record.
namespace tarnwell::net {

// The HTTP response as received: header field names in lower case, a field that came several
// times holding its values joined with ",", and the whole body.
struct HttpResponse {
    int statusCode = 0;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Why an exchange gave no response. The text beside it names the cause for a person; it never
// holds a body or a key.
enum class ExchangeFailure {
    None,             // a response was obtained
    NotSent,          // the request would not reach the intended resource, so it was never sent
    InvalidUrl,       // the URL cannot be parsed
    HostNotFound,     // the name does not resolve
    Refused,          // nobody listens there
    TimedOut,         // no connection, or no data, within the time limits
    Tls,              // the secure channel could not be set up (an untrusted certificate, say)
    TooManyRedirects, // more redirects than the client follows
    InsecureRedirect, // a redirect from HTTPS to plain HTTP
    Interrupted,      // the connection broke before the whole response arrived, or the body was shorter
                      // than announced
    BodyTooLarge,     // the body is (or is announced as) larger than ApiManager::kMaxBodyBytes
    BadResponse,      // the answer is not well-formed HTTP: a bad chunk, a compressed body that was not
                      // asked for, an interim (1xx) status as the final one, a partial (206) answer
    Cancelled,        // the user called the exchange off (ApiManager::cancelRunning)
    Other,
};

// A few words for a person: "the connection was refused", "too many redirects".
const char* describe(ExchangeFailure failure);

// A failure of the exchange itself, as the client raises it before it becomes the -1 result.
class ExchangeError : public std::runtime_error {
  public:
    ExchangeError(ExchangeFailure failure, const QString& text)
        : std::runtime_error(text.toStdString()), failure_(failure)
    {
    }
    ExchangeFailure failure() const { return failure_; }

  private:
    ExchangeFailure failure_;
};

// Decodes a response body by the charset of its content-type field (UTF-8, US-ASCII or
// ISO-8859-1, the last also for anything else); strict, throws FormatError.
QString decodeResponseBody(const HttpResponse& response);
// The same, sharing the body's buffer where every character fits in 8 bits.
tarnwell::core::SharedText decodeResponseBodyView(const HttpResponse& response);

} // namespace tarnwell::net

// The result of one call: the HTTP status of the final response, or -1 when no response was
// obtained (then there is no raw response and no decoded body, and `failure` says why).
class ApiCallResponse {
  public:
    ApiCallResponse(std::optional<tarnwell::core::Json> decodedBody, int statusCode,
                    std::optional<tarnwell::net::HttpResponse> rawResponse);
    // The -1 result: no response was obtained, for this reason.
    explicit ApiCallResponse(tarnwell::net::ExchangeFailure failure = tarnwell::net::ExchangeFailure::Other,
                             QString failureText = {});

    static ApiCallResponse fromHttpResponse(tarnwell::net::HttpResponse response);

    // The body as JSON; nothing for no response, a body that is not JSON text, or JSON null.
    // Decoded when first asked for: a multi-megabyte body that nobody reads as JSON is never parsed.
    const std::optional<tarnwell::core::Json>& decodedBody() const;
    int statusCode() const { return statusCode_; }
    const std::optional<tarnwell::net::HttpResponse>& rawResponse() const { return rawResponse_; }

    // The body as text under its declared charset; throws FormatError when it cannot be decoded.
    // Without a raw response: the decoded body's text, or its JSON ("null" for the -1 result).
    QString bodyText() const;
    // The same text sharing the body's buffer: no copy where every character fits in 8 bits.
    tarnwell::core::SharedText bodyTextView() const;
    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ <= 299; }

    // Why there is no response (None when there is one), and that cause in words.
    tarnwell::net::ExchangeFailure failure() const { return failure_; }
    const QString& failureText() const { return failureText_; }

  private:
    mutable std::optional<std::optional<tarnwell::core::Json>> decodedBody_;
    int statusCode_;
    std::optional<tarnwell::net::HttpResponse> rawResponse_;
    tarnwell::net::ExchangeFailure failure_ = tarnwell::net::ExchangeFailure::None;
    QString failureText_;
};

// What went wrong with a call, for a person; nothing for a response with a status of 200 to 299
// and for a cancelled exchange (the user knows).
std::optional<tarnwell::core::Failure> failureOf(const ApiCallResponse& response);

// Performs calls; every failure of the exchange becomes the -1 result.
class ApiManager {
  public:
    // An exchange ends as a failure when no connection is made within `connect`, when no data
    // arrives for `idle` once the request is under way, or when the whole exchange (redirects
    // included) takes longer than `total`: a server that drips a byte now and then never trips the
    // idle limit. Zero switches a limit off.
    struct TimeLimits {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    };
    // The whole exchange may take five minutes: enough for the largest body the client accepts
    // over a link of about 1 MB/s.
    static constexpr TimeLimits kDefaultTimeLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                                   std::chrono::minutes(5)};
    static constexpr int kMaxRedirects = 5;
    // The largest body the client takes: records carry a picture of a few megabytes, so this leaves
    // ample room while a hostile or broken server cannot make the program hold gigabytes. A larger
    // announced length is refused before any of the body is read; a body that grows past it (no
    // length announced, or a compressed one) is cut off at the cap. Both give the -1 result with
    // ExchangeFailure::BodyTooLarge.
    static constexpr qint64 kMaxBodyBytes = qint64{256} << 20;

    static ApiManager& instance();

    QCoro::Task<ApiCallResponse> makeApiCall(QString name, ApiCallType kind, QString url,
                                             ApiValueMap headerFields, ApiValueMap queryParameters);
    // Throws ExchangeError on a URL that cannot be parsed and on any failure of the exchange.
    QCoro::Task<ApiCallResponse> urlRequest(QString url, ApiValueMap headerFields,
                                            ApiValueMap queryParameters);

    static ApiStringMap toStringMap(const ApiValueMap& map);
    static QString asQueryParams(const ApiValueMap& map);

    // Tests shorten these; the application keeps the defaults.
    void setTimeLimits(TimeLimits limits) { timeLimits_ = limits; }

    // Ends every running exchange at once with ExchangeFailure::Cancelled.
    void cancelRunning();
    // Told as a body arrives: the bytes received so far and the announced length (-1 when none).
    using ProgressObserver = std::function<void(qint64 received, qint64 total)>;
    void setProgressObserver(ProgressObserver observer) { progressObserver_ = std::move(observer); }

  private:
    ApiManager() = default;
    TimeLimits timeLimits_ = kDefaultTimeLimits;
    ProgressObserver progressObserver_;
    // The running exchanges' ways to end themselves, by exchange number.
    std::map<quint64, std::function<void()>> cancellers_;
    quint64 nextExchange_ = 0;
};
