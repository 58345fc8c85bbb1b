#pragma once

#include <QString>

// The names that both the route table and the screens that navigate use.
namespace routes {

// The document screen's route and the parameter that carries the decrypted record to it.
inline const QString kDetailedDocument = QStringLiteral("DetailedDocument");
inline const QString kRecordParameter = QStringLiteral("imageBase64Stringed");
// Beside the record, the sealed body it came from (a tarnwell::core::SealedBody), for a sealed copy.
inline const QString kSealedBodyExtra = QStringLiteral("sealedBody");

} // namespace routes
