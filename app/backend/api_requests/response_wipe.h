#pragma once

#include "backend/api_requests/api_manager.h"

// Lets go of a response, overwriting its body first when no one else holds the body's buffer
// (see core/wipe.h): a fetched body is a sealed record.
void wipeAndRelease(ApiCallResponse& response);
