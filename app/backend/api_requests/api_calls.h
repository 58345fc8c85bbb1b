#pragma once

#include "backend/api_requests/api_manager.h"

#include <QString>

// The storage service's public API origin, overridden by the environment variable
// TARNWELL_STORAGE_ORIGIN (the tests and the demo point it at a local service).
QString storageServiceOrigin();
inline constexpr char kDefaultStorageServiceOrigin[] = "https://api.akord.com";

// Fetches one sealed document by its ID from the service's files endpoint; with a sink, its body
// goes to the sink as it arrives.
class GetDataAkordCall {
  public:
    static QCoro::Task<ApiCallResponse> call(QString documentId, tarnwell::net::BodySink* sink = nullptr);

    // The request URL: the ID always forms exactly one path segment.
    static QString url(const QString& documentId);
};
