#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

// One HTTP exchange with the storage service: the request, its time limits, the body's cap and the
// reasons an answer is refused. Knows nothing of the calls made through it. The exchange itself runs
// on a thread of its own (libcurl); the caller's thread sees only its progress and its result.
namespace tarnwell::net {

// The HTTP response as received: header field names in lower case, a field that came several
// times holding its values joined with ",", and the whole body. After redirects, the last answer's.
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
    TimedOut,         // no connection within the time limit
    Stalled,          // connected, but the answer stopped coming within the time limits
    Tls,              // the secure channel could not be set up, for another reason than these three:
    TlsUntrusted,     // the certificate's issuer is not trusted (a self-signed one, say)
    TlsWrongName,     // the certificate is for another name
    TlsExpired,       // the certificate has expired, or is not yet valid
    TooManyRedirects, // more redirects than the client follows
    InsecureRedirect, // a redirect from HTTPS to plain HTTP
    Interrupted,      // the connection broke before the whole response arrived, or the body was shorter
                      // than announced
    BodyTooLarge,     // the body is (or is announced as) larger than kMaxBodyBytes
    BadResponse,      // the answer is not well-formed HTTP: a bad chunk, a compressed body that was not
                      // asked for, a head over kMaxHeadBytes, a partial (206) answer
    Cancelled,        // the user called the exchange off (Exchanges::cancelAll)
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

// An exchange ends as a failure when no connection is made within `connect`, when no data arrives
// for `idle` once the request is under way, or when the whole exchange (redirects included) takes
// longer than `total`: a server that drips a byte now and then never trips the idle limit. Zero
// switches a limit off.
struct TimeLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
};
// The whole exchange may take five minutes: enough for the largest body the client accepts over a
// link of about 1 MB/s.
inline constexpr TimeLimits kDefaultTimeLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                               std::chrono::minutes(5)};
inline constexpr int kMaxRedirects = 5;
// The largest body the client takes: records carry a picture of a few megabytes, so this leaves
// ample room while a hostile or broken server cannot make the program hold gigabytes. A larger
// announced length is refused before any of the body is read; a body that grows past it (no length
// announced, or a compressed one) is cut off at the cap. Both are ExchangeFailure::BodyTooLarge.
inline constexpr qint64 kMaxBodyBytes = qint64{256} << 20;
// The largest head (status line and header fields, interim answers' included) the client reads: a
// real answer's is a few hundred bytes.
inline constexpr qint64 kMaxHeadBytes = qint64{64} << 10;

// Takes the body of an answer as it arrives, in place of the response's `body`, which then stays
// empty. The exchange's checks hold as ever: its cap, its announced length, its failures. Called on
// the exchange's own thread, one call at a time.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // The final answer's body begins (a redirect's body is never taken): its status and header
    // fields, named as HttpResponse names them. Called before the first piece, also for an empty body.
    virtual void begin(int statusCode, const QMap<QByteArray, QByteArray>& headers) = 0;
    virtual void take(QByteArrayView piece) = 0;
};

// Header field names and values, in order.
using HeaderFields = QList<std::pair<QString, QString>>;

// The running exchanges and what they share: their time limits, who is told as a body arrives,
// and a way to end them all at once.
class Exchanges {
  public:
    // Told as a body arrives, on the thread that started the exchange: the bytes received so far and
    // the announced length (-1 when none).
    using ProgressObserver = std::function<void(qint64 received, qint64 total)>;

    TimeLimits timeLimits = kDefaultTimeLimits;
    ProgressObserver progressObserver;

    // One GET of `url` with a new client of its own, so that no connection outlives it; redirects
    // are followed (at most kMaxRedirects, only to HTTP or HTTPS, never from HTTPS to HTTP). Throws
    // ExchangeError for any failure of the exchange; an answer with any status is a response. With a
    // sink, the body goes to it as it arrives. Dropping the task ends the exchange.
    QCoro::Task<HttpResponse> get(QUrl url, HeaderFields headers, BodySink* sink = nullptr);

    // Ends every running exchange at once with ExchangeFailure::Cancelled.
    void cancelAll();

  private:
    // The running exchanges' ways to end themselves, by exchange number.
    std::map<quint64, std::function<void()>> cancellers_;
    quint64 nextExchange_ = 0;
};

} // namespace tarnwell::net
