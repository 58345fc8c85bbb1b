#include "backend/api_requests/http_exchange.h"

#include "core/large_buffers.h"
#include "core/result.h"

#include <QCoroFuture>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace tarnwell::core;
using Clock = std::chrono::steady_clock;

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

QString words(const char* text)
{
    return QString::fromLatin1(text);
}

// The threads the exchanges run on: apart from the caller's, which stays free for its events. Never
// destroyed, so that quitting never waits for an exchange.
QThreadPool& exchangeThreads()
{
    static QThreadPool* const pool = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(16);
        return threads;
    }();
    return *pool;
}

// The digits of a Content-Length, when it is one (RFC 9110 8.6: decimal digits only, no sign).
std::optional<QByteArray> lengthDigits(QByteArrayView value)
{
    const QByteArrayView digits = value.trimmed();
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return digits.toByteArray();
}

// The kind of a TLS failure, from OpenSSL's verdict on the chain where there is one, else from the
// words of the system's TLS library.
ExchangeFailure tlsFailureOf(CURL* easy, const QByteArray& message)
{
    long verdict = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict);
    switch (verdict) {
    case 2:  // unable to get issuer certificate
    case 18: // self-signed certificate
    case 19: // self-signed certificate in the chain
    case 20: // unable to get local issuer certificate
    case 21: // unable to verify the first certificate
    case 27: // certificate not trusted
    case 28: // certificate rejected
        return ExchangeFailure::TlsUntrusted;
    case 9:  // not yet valid
    case 10: // expired
        return ExchangeFailure::TlsExpired;
    case 62: // host name mismatch
        return ExchangeFailure::TlsWrongName;
    default:
        break;
    }
    const QByteArray text = message.toLower();
    if (text.contains("subject name") || text.contains("cn_no_match") || text.contains("does not match")) {
        return ExchangeFailure::TlsWrongName;
    }
    if (text.contains("expired") || text.contains("not yet valid")) {
        return ExchangeFailure::TlsExpired;
    }
    if (text.contains("untrusted") || text.contains("self-signed") || text.contains("self signed") ||
        text.contains("issuer")) {
        return ExchangeFailure::TlsUntrusted;
    }
    return ExchangeFailure::Tls;
}

// One exchange as its thread runs it: the request, and what its answers have brought so far. The
// caller's thread touches only `cancel` and the progress figures while the exchange runs.
class Transfer {
  public:
    Transfer(QUrl url, const HeaderFields& headers, TimeLimits limits, BodySink* sink)
        : url_(std::move(url)), limits_(limits), sink_(sink)
    {
        for (const auto& [name, value] : headers) {
            requestHeaders_.push_back(QString(name + QStringLiteral(": ") + value).toStdString());
        }
        // An unencoded body: a cut-short compressed body may decompress to a shorter body that looks
        // whole, while a cut-short plain one is told by its length. A coded answer is then malformed.
        requestHeaders_.emplace_back("Accept-Encoding: identity");
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs the exchange to its end: the response, or why there is none.
    Result<HttpResponse, ExchangeError> run();

    // From any thread: ends the exchange as soon as its thread looks.
    void cancel()
    {
        cancelled_ = true;
        const std::lock_guard lock(multiMutex_);
        if (multi_ != nullptr) {
            curl_multi_wakeup(multi_);
        }
    }

    // The body's progress, read on the caller's thread.
    std::atomic<qint64> received{0};
    std::atomic<qint64> announced{-1};
    std::atomic<bool> progressPosted{false};
    std::function<void()> postProgress; // set before run(); called on the exchange's thread

  private:
    // What one answer (of a redirect, or the final one) has brought.
    struct Answer {
        int status = 0;
        bool headDone = false;
        qint64 headBytes = 0;
        QMap<QByteArray, QByteArray> headers;
        QByteArray lastField; // for a folded line
        qint64 announcedLength = -1;
        bool bodyTaken = false; // the body goes to the response or the sink, not away
        qint64 bodySize = 0;
    };

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<Transfer*>(self)->headerLine(QByteArrayView(data, qsizetype(size * count)))
                   ? size * count
                   : 0;
    }
    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<Transfer*>(self)->body(QByteArrayView(data, qsizetype(size * count)))
                   ? size * count
                   : 0;
    }

    bool headerLine(QByteArrayView line);
    bool headEnds();
    bool body(QByteArrayView piece);
    void fail(ExchangeFailure failure, const QString& text)
    {
        if (failure_ == ExchangeFailure::None) {
            failure_ = failure;
            failureText_ = text;
        }
    }
    CURLcode perform(CURL* easy, CURLM* multi);
    Result<HttpResponse, ExchangeError> finalAnswer();
    ExchangeError failureOf(CURL* easy, CURLcode code) const;

    QUrl url_;
    std::vector<std::string> requestHeaders_;
    TimeLimits limits_;
    BodySink* sink_;
    std::atomic<bool> cancelled_{false};
    std::mutex multiMutex_;
    CURLM* multi_ = nullptr;

    Clock::time_point exchangeStarted_; // the first request's start: the total limit covers redirects
    Clock::time_point lastData_;
    Answer answer_;
    HttpResponse response_;
    ExchangeFailure failure_ = ExchangeFailure::None; // the exchange's own reason to end early
    QString failureText_;
    char curlError_[CURL_ERROR_SIZE] = {};
};

bool Transfer::headerLine(QByteArrayView line)
{
    lastData_ = Clock::now();
    answer_.headBytes += line.size();
    if (answer_.headBytes > kMaxHeadBytes) {
        fail(ExchangeFailure::BadResponse, words("the answer's head is larger than 64 KiB"));
        return false;
    }
    if (line.startsWith("HTTP/")) { // a status line: a new answer, interim or not, begins
        const qint64 headBytes = answer_.headBytes;
        answer_ = Answer{};
        answer_.headBytes = headBytes;
        const qsizetype space = line.indexOf(' ');
        answer_.status =
            space < 0 ? 0
                      : line.sliced(space + 1).first(std::min<qsizetype>(3, line.size() - space - 1)).toInt();
        return true;
    }
    const QByteArrayView content = line.trimmed();
    if (content.isEmpty()) {
        return headEnds();
    }
    if (line.front() == ' ' || line.front() == '\t') { // an obsolete folded line goes on the field before
        if (!answer_.lastField.isEmpty()) {
            answer_.headers[answer_.lastField] += ' ' + content.toByteArray();
        }
        return true;
    }
    const qsizetype colon = content.indexOf(':');
    if (colon <= 0) {
        return true; // not a field: ignored, as HTTP clients do
    }
    answer_.lastField = content.first(colon).trimmed().toByteArray().toLower();
    const QByteArray value = content.sliced(colon + 1).trimmed().toByteArray();
    QByteArray& field = answer_.headers[answer_.lastField];
    field = field.isEmpty() ? value : field + ',' + value;
    return true;
}

// The head of an answer is complete: an interim one is skipped; a final one's framing is checked
// before any of its body comes (RFC 9112 6.3): one length, and not beside a transfer coding, else the
// body may be cut or run into the next answer; and no coding, since the request asked for none.
bool Transfer::headEnds()
{
    if (answer_.status >= 100 && answer_.status < 200) {
        answer_.headers.clear();
        return true;
    }
    answer_.headDone = true;
    answer_.bodyTaken = answer_.status < 300 || answer_.status >= 400; // a redirect's body is dropped
    const auto lengths = answer_.headers.constFind("content-length");
    if (lengths != answer_.headers.cend()) {
        const QList<QByteArray> values = lengths->split(',');
        std::optional<QByteArray> digits;
        for (const QByteArray& value : values) {
            const auto each = lengthDigits(value);
            if (!each) {
                fail(ExchangeFailure::BadResponse,
                     words(value.trimmed().startsWith('-') ? "a negative Content-Length"
                                                           : "a Content-Length that is not a number"));
                return false;
            }
            if (digits && *each != *digits) {
                fail(ExchangeFailure::BadResponse, words("differing Content-Length values"));
                return false;
            }
            digits = each;
        }
        if (answer_.headers.contains("transfer-encoding")) {
            fail(ExchangeFailure::BadResponse, words("both a Content-Length and a Transfer-Encoding"));
            return false;
        }
        // Leading zeros aside, more than ten digits is beyond the cap: no overflow on the way.
        QByteArray significant = *digits;
        while (significant.size() > 1 && significant.front() == '0') {
            significant.remove(0, 1);
        }
        const qint64 length = significant.size() > 10 ? kMaxBodyBytes + 1 : significant.toLongLong();
        if (length > kMaxBodyBytes && answer_.bodyTaken) {
            fail(ExchangeFailure::BodyTooLarge, words("the announced body is larger than 256 MiB"));
            return false;
        }
        answer_.announcedLength = length;
    }
    if (const QByteArray coding = answer_.headers.value("content-encoding").trimmed().toLower();
        !coding.isEmpty() && coding != "identity" && answer_.bodyTaken) {
        fail(ExchangeFailure::BadResponse, QString::fromLatin1("a coded body (%1) that was not asked for")
                                               .arg(QString::fromLatin1(coding.left(40))));
        return false;
    }
    if (answer_.bodyTaken) {
        announced = answer_.announcedLength;
        if (sink_ != nullptr) {
            sink_->begin(answer_.status, answer_.headers);
        }
    }
    return true;
}

bool Transfer::body(QByteArrayView piece)
{
    lastData_ = Clock::now();
    if (answer_.bodySize + piece.size() > kMaxBodyBytes) {
        fail(ExchangeFailure::BodyTooLarge, words("the body grew larger than 256 MiB"));
        return false;
    }
    answer_.bodySize += piece.size();
    if (!answer_.bodyTaken) {
        return true;
    }
    // No room is kept for a length the peer announced: only for what has come.
    if (sink_ != nullptr) {
        sink_->take(piece);
    } else {
        reserveGrowing(response_.body, piece.size());
        response_.body.append(piece);
    }
    received = answer_.bodySize;
    if (postProgress && !progressPosted.exchange(true)) {
        postProgress();
    }
    return true;
}

// One request, to its answer's end or to a limit. The connection limit is libcurl's (it ends when
// the request can be sent); the idle and total limits are watched here, as is a cancellation.
CURLcode Transfer::perform(CURL* easy, CURLM* multi)
{
    const auto total = limits_.total;
    const auto idle = limits_.idle;
    curl_multi_add_handle(multi, easy);
    const auto detach = qScopeGuard([&] { curl_multi_remove_handle(multi, easy); });
    bool sent = false;
    for (int running = 1;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return CURLE_OUT_OF_MEMORY;
        }
        if (running == 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (cancelled_) {
            fail(ExchangeFailure::Cancelled, words("cancelled"));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (total.count() > 0 && now - exchangeStarted_ >= total) {
            fail(ExchangeFailure::Stalled, words("the exchange took longer than its time limit"));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (!sent) {
            curl_off_t sentAfter = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sentAfter);
            if (sentAfter > 0) {
                sent = true;
                lastData_ = now;
            }
        }
        if (sent && idle.count() > 0 && now - lastData_ >= idle) {
            fail(ExchangeFailure::Stalled, words("no data within the idle time limit"));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        auto wait = std::chrono::milliseconds(1000);
        if (total.count() > 0) {
            wait =
                std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(exchangeStarted_ + total - now));
        }
        if (sent && idle.count() > 0) {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(lastData_ + idle - now));
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<qint64>(wait.count(), 1)), nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
        }
    }
    return code;
}

ExchangeError Transfer::failureOf(CURL* easy, CURLcode code) const
{
    if (failure_ != ExchangeFailure::None) {
        return ExchangeError(failure_, failureText_);
    }
    const QByteArray message =
        curlError_[0] != '\0' ? QByteArray(curlError_) : QByteArray(curl_easy_strerror(code));
    const QString text = QString::fromLatin1(message);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return ExchangeError(ExchangeFailure::HostNotFound, text);
    case CURLE_COULDNT_CONNECT:
        return ExchangeError(ExchangeFailure::Refused, text);
    case CURLE_OPERATION_TIMEDOUT: // only the connection has a limit of libcurl's
        return ExchangeError(ExchangeFailure::TimedOut, words("no connection within the time limit"));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        return ExchangeError(tlsFailureOf(easy, message), text);
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return ExchangeError(ExchangeFailure::Tls, text);
    case CURLE_PARTIAL_FILE:
        if (answer_.announcedLength >= 0) {
            return ExchangeError(ExchangeFailure::Interrupted,
                                 QString::fromLatin1("the body has %1 of its announced %2 bytes")
                                     .arg(answer_.bodySize)
                                     .arg(answer_.announcedLength));
        }
        return ExchangeError(ExchangeFailure::Interrupted, text);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // A chunk libcurl cannot read is a malformed answer, not a broken connection.
        return ExchangeError(
            message.contains("chunk") ? ExchangeFailure::BadResponse : ExchangeFailure::Interrupted, text);
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a header line of 100 KiB or more before it reaches this client's own cap.
        if (!answer_.headDone && answer_.status != 0) {
            return ExchangeError(ExchangeFailure::BadResponse,
                                 words("the answer's head is larger than 64 KiB"));
        }
        return ExchangeError(ExchangeFailure::Other, text);
    case CURLE_GOT_NOTHING:
        return ExchangeError(ExchangeFailure::BadResponse,
                             words("the connection closed without a valid HTTP answer"));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an HTTP/0.9 answer: a body without a status line
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return ExchangeError(ExchangeFailure::BadResponse, text);
    default:
        return ExchangeError(ExchangeFailure::Other, text);
    }
}

// The final answer, unless it is one this request cannot have.
Result<HttpResponse, ExchangeError> Transfer::finalAnswer()
{
    const int code = answer_.status;
    if (!answer_.headDone || code < 200) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             words("the connection closed without a valid HTTP answer"));
    }
    // Statuses this request cannot cause: it asks for no range and makes no condition.
    if (code == 206 || code == 304) {
        return ExchangeError(ExchangeFailure::BadResponse,
                             QString::fromLatin1("a status %1 that the request did not ask for").arg(code));
    }
    if (answer_.announcedLength >= 0 && answer_.announcedLength != answer_.bodySize) {
        return ExchangeError(ExchangeFailure::Interrupted,
                             QString::fromLatin1("the body has %1 of its announced %2 bytes")
                                 .arg(answer_.bodySize)
                                 .arg(answer_.announcedLength));
    }
    response_.statusCode = code;
    response_.headers = answer_.headers;
    giveBackRoom(response_.body);
    return std::move(response_);
}

Result<HttpResponse, ExchangeError> Transfer::run()
{
    const std::unique_ptr<CURL, void (*)(CURL*)> easyHandle(curl_easy_init(), curl_easy_cleanup);
    CURLM* const multi = curl_multi_init();
    if (!easyHandle || multi == nullptr) {
        return ExchangeError(ExchangeFailure::Other, words("the HTTP client could not start"));
    }
    {
        const std::lock_guard lock(multiMutex_);
        multi_ = multi;
    }
    const auto release = qScopeGuard([this, multi] {
        const std::lock_guard lock(multiMutex_);
        multi_ = nullptr;
        curl_multi_cleanup(multi);
    });
    CURL* const easy = easyHandle.get();
    curl_slist* fields = nullptr;
    for (const std::string& field : requestHeaders_) {
        fields = curl_slist_append(fields, field.c_str());
    }
    const auto freeFields = qScopeGuard([fields] { curl_slist_free_all(fields); });

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError_);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed here, by this client's rules
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L << 10);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (limits_.connect.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    }
#ifdef Q_OS_WIN
    // The system's store, as the system's own programs check it; a revocation list out of reach is
    // not a reason to refuse.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#else
    // Certificates of one's own, where OpenSSL's programs take them from.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
        curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    }
#endif

    exchangeStarted_ = Clock::now();
    QByteArray url = url_.toEncoded();
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curlError_[0] = '\0';
        answer_ = Answer{};
        const CURLcode code = perform(easy, multi);
        if (code != CURLE_OK || failure_ != ExchangeFailure::None) {
            return failureOf(easy, code);
        }
        if (answer_.status < 300 || answer_.status >= 400 || answer_.status == 304) {
            return finalAnswer();
        }
        const char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        const QUrl next = location == nullptr ? QUrl() : QUrl::fromEncoded(location, QUrl::StrictMode);
        const QString scheme = next.scheme().toLower();
        if (!next.isValid() || (scheme != u"http" && scheme != u"https")) {
            return ExchangeError(
                ExchangeFailure::BadResponse,
                QString::fromLatin1("a redirect (%1) without a Location the client can follow")
                    .arg(answer_.status));
        }
        if (QUrl::fromEncoded(url).scheme().toLower() == u"https" && scheme == u"http") {
            return ExchangeError(ExchangeFailure::InsecureRedirect,
                                 words(describe(ExchangeFailure::InsecureRedirect)));
        }
        if (redirects == kMaxRedirects) {
            return ExchangeError(ExchangeFailure::TooManyRedirects,
                                 words(describe(ExchangeFailure::TooManyRedirects)));
        }
        url = next.toEncoded();
        response_.body.clear();
    }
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
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        throw ExchangeError(ExchangeFailure::InvalidUrl,
                            QString::fromLatin1("not an HTTP or HTTPS URL: ") + url.toDisplayString());
    }
    const auto transfer = std::make_shared<Transfer>(std::move(url), headers, timeLimits, sink);

    // Progress reaches this thread through `context`, one report at a time: a report not yet read
    // is not followed by another.
    QObject context;
    if (progressObserver) {
        transfer->postProgress = [&context, weak = std::weak_ptr<Transfer>(transfer),
                                  observer = progressObserver] {
            QMetaObject::invokeMethod(
                &context,
                [weak, observer] {
                    if (const auto t = weak.lock()) {
                        t->progressPosted = false;
                        observer(t->received, t->announced);
                    }
                },
                Qt::QueuedConnection);
        };
    }

    auto outcome = std::make_shared<std::optional<Result<HttpResponse, ExchangeError>>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    exchangeThreads().start([transfer, outcome, promise] {
        outcome->emplace(transfer->run());
        promise->finish();
    });

    const quint64 number = nextExchange_++;
    cancellers_[number] = [transfer] { transfer->cancel(); };
    // Dropping this task ends the exchange, and waits for its thread to let go of the sink.
    const auto end = qScopeGuard([this, number, transfer, done]() mutable {
        cancellers_.erase(number);
        if (!done.isFinished()) {
            transfer->cancel();
            done.waitForFinished();
        }
        transfer->postProgress = nullptr;
    });
    co_await done;
    Result<HttpResponse, ExchangeError> response = std::move(**outcome);
    if (!response) {
        throw response.error();
    }
    co_return std::move(*response);
}

} // namespace tarnwell::net
