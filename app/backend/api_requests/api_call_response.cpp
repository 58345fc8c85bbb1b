#include "backend/api_requests/api_manager.h"

#include "core/body_charset.h"
#include "core/errors.h"

using namespace tarnwell::core;

QString toString(ApiCallType kind)
{
    switch (kind) {
    case ApiCallType::GET:
        return QStringLiteral("ApiCallType.GET");
    }
    return {};
}

namespace tarnwell::net {

SharedText decodeResponseBodyView(const HttpResponse& response)
{
    const auto field = response.headers.constFind("content-type");
    return decodeBodyText(field == response.headers.cend() ? std::nullopt
                                                           : std::optional<QByteArrayView>(*field),
                          response.body);
}

QString decodeResponseBody(const HttpResponse& response)
{
    return decodeResponseBodyView(response).toString();
}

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

} // namespace tarnwell::net

using namespace tarnwell::net;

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
