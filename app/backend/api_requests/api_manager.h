#pragma once

#include "backend/api_requests/api_call_response.h"
#include "backend/api_requests/http_exchange.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

// The kinds of call the service client makes.
enum class ApiCallType { GET };

// "ApiCallType." followed by the kind's name.
QString toString(ApiCallType kind);

// A map from text to any value that keeps its entries in the order they were given.
using ApiValueMap = QList<std::pair<QString, QVariant>>;
// The same with every value in its text form.
using ApiStringMap = tarnwell::net::HeaderFields;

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

// Performs calls; every failure of the exchange becomes the -1 result.
class ApiManager {
  public:
    using TimeLimits = tarnwell::net::TimeLimits;
    static constexpr TimeLimits kDefaultTimeLimits = tarnwell::net::kDefaultTimeLimits;
    static constexpr int kMaxRedirects = tarnwell::net::kMaxRedirects;
    static constexpr qint64 kMaxBodyBytes = tarnwell::net::kMaxBodyBytes;

    static ApiManager& instance();

    // With a sink, the body goes to it as it arrives (tarnwell::net::BodySink).
    QCoro::Task<ApiCallResponse> makeApiCall(QString name, ApiCallType kind, QString url,
                                             ApiValueMap headerFields, ApiValueMap queryParameters,
                                             tarnwell::net::BodySink* sink = nullptr);
    // Throws ExchangeError on a URL that cannot be parsed and on any failure of the exchange.
    QCoro::Task<ApiCallResponse> urlRequest(QString url, ApiValueMap headerFields,
                                            ApiValueMap queryParameters,
                                            tarnwell::net::BodySink* sink = nullptr);

    static ApiStringMap toStringMap(const ApiValueMap& map);
    static QString asQueryParams(const ApiValueMap& map);

    // Tests shorten these; the application keeps the defaults.
    void setTimeLimits(TimeLimits limits) { exchanges_.timeLimits = limits; }

    // Ends every running exchange at once with ExchangeFailure::Cancelled.
    void cancelRunning() { exchanges_.cancelAll(); }
    using ProgressObserver = tarnwell::net::Exchanges::ProgressObserver;
    void setProgressObserver(ProgressObserver observer) { exchanges_.progressObserver = std::move(observer); }

  private:
    ApiManager() = default;
    tarnwell::net::Exchanges exchanges_;
};
