#include "core/sealing.h"

#include "core/aes_cbc.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tarnwell::core {

QByteArray sealStringAES(QByteArrayView record, const QString& secretKey)
{
    const QByteArray key = aesKeyFromSecret(secretKey);
    if (key.size() != 32) {
        throw AesError(AesFailure::KeyLength, "the secret key is longer than 32 characters or not ASCII");
    }
    QByteArray iv(kAesBlockSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1) {
        throw std::runtime_error("no random bytes for the IV");
    }
    const QByteArray ciphertext = aesCbcEncrypt(record, key, iv);
    return QByteArray(kSealedPrefix) + iv.toBase64() + ':' + ciphertext.toBase64() + kSealedSuffix;
}

} // namespace tarnwell::core
