#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "core/aes_cbc.h"

namespace tarnwell::core {

// Seals record bytes the way the storage service delivers them: a random IV, AES-256-CBC with
// PKCS#7 padding under the key made from `secretKey`, and the wrapper characters around
// "IV:ciphertext" in Base64, so that the unwrapping actions and decryptStringAES open it again.
// A secret key that gives no 32-byte key is AesFailure::KeyLength.
Result<QByteArray, AesFailure> sealStringAES(QByteArrayView record, const QString& secretKey);

// The characters the sealed body carries around the payload: two in front, then the lead mark,
// and two behind. The body is then a JSON array holding one text.
inline constexpr char kSealedPrefix[] = "[\"$";
inline constexpr char kSealedSuffix[] = "\"]";

} // namespace tarnwell::core
