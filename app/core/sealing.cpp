#include "core/sealing.h"

#include "core/aes_cbc.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tarnwell::core {

Result<QByteArray, AesFailure> sealStringAES(QByteArrayView record, const QString& secretKey)
{
    const QByteArray key = aesKeyFromSecret(secretKey);
    if (key.size() != 32) {
        return AesFailure::KeyLength;
    }
    QByteArray iv(kAesBlockSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1) {
        throw std::runtime_error("no random bytes for the IV");
    }
    const auto ciphertext = aesCbcEncrypt(record, key, iv);
    if (!ciphertext) {
        return ciphertext.error();
    }
    return QByteArray(QByteArray(kSealedPrefix) + iv.toBase64() + ':' + ciphertext->toBase64() +
                      kSealedSuffix);
}

} // namespace tarnwell::core
