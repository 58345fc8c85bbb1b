#include "core/aes_cbc.h"

#include "core/wipe.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tarnwell::core {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The cipher for the key's length, after the IV's length is checked.
Result<const EVP_CIPHER*, AesFailure> checkedCipher(QByteArrayView key, QByteArrayView iv)
{
    if (iv.size() != kAesBlockSize) {
        return AesFailure::IvLength;
    }
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return AesFailure::KeyLength;
    }
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Runs the raw block cipher over whole blocks; `in` and `out` may be the same buffer. OpenSSL fails
// here only when it cannot allocate its context, which is a failure like std::bad_alloc.
void runCbc(const EVP_CIPHER* cipher, bool encrypt, QByteArrayView key, QByteArrayView iv,
            const unsigned char* in, unsigned char* out, qsizetype length)
{
    constexpr qsizetype kMaxStep = qsizetype{1} << 30; // EVP counts in int
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    bool ok = ctx &&
              EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    for (qsizetype done = 0; ok && done < length;) {
        const int step = static_cast<int>(std::min(kMaxStep, length - done));
        int written = 0;
        ok = EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, step) == 1 && written == step;
        done += step;
    }
    if (!ok) {
        throw std::runtime_error("the AES cipher could not run");
    }
}

} // namespace

Result<QByteArray, AesFailure> aesCbcDecrypt(QByteArray ciphertext, QByteArrayView key, QByteArrayView iv)
{
    const auto cipher = checkedCipher(key, iv);
    if (!cipher) {
        return cipher.error();
    }
    if (ciphertext.isEmpty()) {
        return AesFailure::CiphertextEmpty;
    }
    if (ciphertext.size() % kAesBlockSize != 0) {
        return AesFailure::CiphertextLength;
    }
    auto* data = reinterpret_cast<unsigned char*>(ciphertext.data());
    runCbc(*cipher, false, key, iv, data, data, ciphertext.size());

    const int pad = data[ciphertext.size() - 1];
    bool padded = pad >= 1 && pad <= kAesBlockSize;
    for (int i = 1; padded && i <= pad; ++i) {
        padded = data[ciphertext.size() - i] == pad;
    }
    if (!padded) {
        wipeAndRelease(ciphertext); // what a wrong key made of it, or a damaged record
        return AesFailure::Padding;
    }
    ciphertext.chop(pad);
    return ciphertext;
}

Result<QByteArray, AesFailure> aesCbcEncrypt(QByteArrayView plaintext, QByteArrayView key, QByteArrayView iv)
{
    const auto cipher = checkedCipher(key, iv);
    if (!cipher) {
        return cipher.error();
    }
    const auto pad = static_cast<char>(kAesBlockSize - plaintext.size() % kAesBlockSize);
    QByteArray buffer;
    buffer.reserve(plaintext.size() + pad);
    buffer.append(plaintext).append(pad, pad);
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    runCbc(*cipher, true, key, iv, data, data, buffer.size());
    return buffer;
}

QByteArray aesKeyFromSecret(const QString& secretKey)
{
    return secretKey.leftJustified(32, u' ').toUtf8();
}

} // namespace tarnwell::core
