#pragma once

#include "backend/api_requests/api_manager.h"

#include <QString>
#include <QStringList>

// The storage service's public API origin, overridden by the environment variable
// TARNWELL_STORAGE_ORIGIN (the tests and the demo point it at a local service).
QString storageServiceOrigin();
inline constexpr char kDefaultStorageServiceOrigin[] = "https://api.akord.com";

// The gateways of the permanent storage network that serve a transaction's bytes, in the order they
// are tried: TARNWELL_STORAGE_GATEWAYS (origins separated by blanks) when set, else the preference
// storageGateways (a list, or one text of origins separated by blanks or commas), else the default.
QStringList storageGateways();
inline constexpr char kStorageGatewaysKey[] = "storageGateways";
inline constexpr char kDefaultStorageGateway[] = "https://arweave.net";

// Where the document `documentId` (a link already taken for its ID) is fetched from, in order: the
// gateways for a transaction ID, else the service alone.
QStringList fetchOrigins(const QString& documentId);

// Fetches one sealed document by its ID; with a sink, its body goes to the sink as it arrives. The
// ID may be pasted as a link (tarnwell::core::documentIdFromText). A transaction ID is fetched from
// the gateways one after the other, any other ID from the service's files endpoint. The -1 result's
// text begins with the origin that gave it.
class GetDataAkordCall {
  public:
    static QCoro::Task<ApiCallResponse> call(QString documentId, tarnwell::net::BodySink* sink = nullptr);

    // The service's request URL: the ID always forms exactly one path segment.
    static QString url(const QString& documentId);
};
