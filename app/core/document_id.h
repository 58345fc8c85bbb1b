#pragma once

#include <QString>
#include <QStringView>

namespace tarnwell::core {

// A transaction ID of the permanent storage network: exactly 43 characters of the URL-safe Base64
// alphabet (A-Z, a-z, 0-9, "-", "_"). Such a document ID is fetched from the gateways, not from the
// service.
inline constexpr qsizetype kTransactionIdLength = 43;
bool isTransactionId(QStringView id);

// The document ID that a typed or pasted Document ID names:
// - a link on the service's origin whose path ends in /files/<ID>: that ID;
// - a gateway link, http(s)://<any host>/<txId> or /raw/<txId>, or ar://<txId>: that transaction ID;
// each percent-decoded once. Anything else is the ID as typed.
QString documentIdFromText(const QString& text, const QString& serviceOrigin);

} // namespace tarnwell::core
