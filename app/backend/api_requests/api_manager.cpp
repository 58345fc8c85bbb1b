#include "backend/api_requests/api_manager.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

using namespace tarnwell::net;

QString toString(ApiCallType kind)
{
    switch (kind) {
    case ApiCallType::GET:
        return QStringLiteral("ApiCallType.GET");
    }
    return {};
}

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
                                                     ApiValueMap headerFields, ApiValueMap queryParameters,
                                                     BodySink* sink)
{
    [[maybe_unused]] const ApiCallOptions options{name, kind,  url,   headerFields, queryParameters, {},   {},
                                                  true, false, false, false,        false,           false};
    if (!url.startsWith(u"http")) {
        url.prepend(QString::fromLatin1("https://"));
    }
    try {
        QCoro::Task<ApiCallResponse> request =
            urlRequest(std::move(url), std::move(headerFields), std::move(queryParameters), sink);
        co_return co_await request;
    } catch (const ExchangeError& e) {
        co_return ApiCallResponse(e.failure(), QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        co_return ApiCallResponse(ExchangeFailure::Other, QString::fromStdString(e.what()));
    } catch (...) {
        co_return ApiCallResponse(ExchangeFailure::Other, QString::fromLatin1("unknown failure"));
    }
}

QCoro::Task<ApiCallResponse> ApiManager::urlRequest(QString url, ApiValueMap headerFields,
                                                    ApiValueMap queryParameters, BodySink* sink)
{
    if (!queryParameters.isEmpty()) {
        const bool hasParameters = !QUrlQuery(QUrl(url)).queryItems().isEmpty();
        url += (hasParameters ? u'&' : u'?') + asQueryParams(queryParameters);
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        throw ExchangeError(ExchangeFailure::InvalidUrl, QString::fromLatin1("not a URL: ") + url);
    }
    QCoro::Task<HttpResponse> exchange = exchanges_.get(parsed, toStringMap(headerFields), sink);
    HttpResponse response = co_await exchange;
    co_return ApiCallResponse::fromHttpResponse(std::move(response));
}
