#include "backend/api_requests/response_wipe.h"

#include "core/wipe.h"

void wipeAndRelease(ApiCallResponse& response)
{
    std::optional<HttpResponse> raw = response.rawResponse(); // shares the body's buffer
    response = ApiCallResponse();
    if (raw) {
        wipeAndRelease(raw->body);
    }
}
