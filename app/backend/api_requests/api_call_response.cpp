#include "backend/api_requests/api_call_response.h"

#include "core/body_charset.h"
#include "core/errors.h"

#include <algorithm>

using namespace tarnwell::core;

namespace tarnwell::net {

Result<SharedText> responseBodyText(const HttpResponse& response)
{
    const auto field = response.headers.constFind("content-type");
    return decodeBodyText(field == response.headers.cend() ? std::nullopt
                                                           : std::optional<QByteArrayView>(*field),
                          response.body);
}

} // namespace tarnwell::net

using namespace tarnwell::net;

namespace {

// Why no response was obtained, for a person.
Failure exchangeFailure(const ApiCallResponse& response)
{
    const QString cause = QString::fromLatin1(describe(response.failure()));
    const QString& detail = response.failureText();
    switch (response.failure()) {
    case ExchangeFailure::NotSent: // "." or "..": no file has such a name
        return Failure{FailureReason::NoSuchDocument, 0, {}, detail};
    case ExchangeFailure::Stalled:
        return Failure{FailureReason::NoAnswer, 0, {}, detail};
    case ExchangeFailure::Interrupted:
    case ExchangeFailure::BadResponse:
        return Failure{FailureReason::DamagedAnswer, 0, cause, detail};
    case ExchangeFailure::BodyTooLarge:
        return Failure{FailureReason::TooLarge, 0, cause, detail};
    case ExchangeFailure::Cancelled:
        return Failure{FailureReason::Cancelled, 0, {}, {}};
    default:
        return Failure{FailureReason::Unreachable, 0, cause, detail};
    }
}

} // namespace

Outcome<> checkAnswer(const ApiCallResponse& response)
{
    const int status = response.statusCode();
    if (status == -1) {
        return exchangeFailure(response);
    }
    const QString statusDetail = QStringLiteral("HTTP %1").arg(status);
    if (status == 404) {
        return Failure{FailureReason::NoSuchDocument, 0, {}, statusDetail};
    }
    if (!response.isSuccess()) {
        return Failure{FailureReason::ServiceStatus, status, {}, statusDetail};
    }
    return Done{};
}

Result<SharedText> fetchedBody(const ApiCallResponse& response)
{
    if (const auto answered = checkAnswer(response); !answered) {
        return answered.error();
    }
    if (!response.rawResponse()) {
        return SharedText(response.bodyText());
    }
    return responseBodyText(*response.rawResponse());
}

void UnsealingSink::begin(int statusCode, const QMap<QByteArray, QByteArray>& headers)
{
    pipe_.reset();
    charsetRead_ = Done{};
    if (statusCode < 200 || statusCode > 299) {
        return; // the status is the verdict: the body is not needed
    }
    const auto type = headers.constFind("content-type");
    const auto charset =
        bodyCharset(type == headers.cend() ? std::nullopt : std::optional<QByteArrayView>(*type));
    if (!charset) {
        charsetRead_ = charset.error();
        return;
    }
    // No room is taken for the length a peer announces: it may send far less.
    pipe_.emplace(BodyOrigin::Service, *charset);
}

void UnsealingSink::take(QByteArrayView piece)
{
    if (pipe_) {
        pipe_->take(piece);
    }
}

Result<SharedText> unsealedAnswer(const ApiCallResponse& response, UnsealingSink& sink,
                                  const QString& secretKey)
{
    if (const auto answered = checkAnswer(response); !answered) {
        return answered.error();
    }
    if (!sink.charsetRead_) {
        return sink.charsetRead_.error();
    }
    if (!sink.pipe_) {
        return sealFailure(SealFault::BodyTooShort, BodyOrigin::Service, {}); // no body began
    }
    return sink.pipe_->finish(secretKey);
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
        if (const auto text = responseBodyText(*rawResponse_); text) {
            auto value = readJsonText(text->toUtf8());
            if (value && !value->is_null()) {
                decoded = std::move(*value); // not text, not JSON, or null: no decoded body
            }
        }
        decodedBody_ = std::move(decoded);
    }
    return *decodedBody_;
}

QString ApiCallResponse::bodyText() const
{
    if (rawResponse_) {
        const auto text = responseBodyText(*rawResponse_);
        if (!text) {
            throw FormatError(text.error().detail.toStdString()); // the design's face: it raises
        }
        return text->toString();
    }
    const auto& decoded = decodedBody();
    if (decoded && decoded->is_string()) {
        return QString::fromStdString(decoded->get<std::string>());
    }
    return QString::fromStdString(decoded ? dumpJson(*decoded) : std::string("null"));
}
