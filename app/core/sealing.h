#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarnwell::core {

// Seals record bytes the way the storage service delivers them: a random IV, AES-256-CBC with
// PKCS#7 padding under the key made from `secretKey`, and the wrapper characters around
// "IV:ciphertext" in Base64, so that the unwrapping actions and decryptStringAES open it again.
// Throws AesError when the secret key cannot give a 32-byte key.
QByteArray sealStringAES(QByteArrayView record, const QString& secretKey);

// The characters the sealed body carries around the payload: two in front, then the lead mark,
// and two behind. The body is then a JSON array holding one text.
inline constexpr char kSealedPrefix[] = "[\"$";
inline constexpr char kSealedSuffix[] = "\"]";

} // namespace tarnwell::core
