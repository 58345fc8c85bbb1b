#include "backend/api_requests/response_wipe.h"

#include "core/wipe.h"

using namespace tarnwell::core;

void wipeAndRelease(ApiCallResponse& response)
{
    std::optional<tarnwell::net::HttpResponse> raw = response.rawResponse(); // shares the body's buffer
    response = ApiCallResponse();
    if (raw) {
        wipeAndRelease(raw->body);
    }
}
