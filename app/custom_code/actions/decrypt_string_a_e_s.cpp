#include "custom_code/actions/decrypt_string_a_e_s.h"

#include "core/errors.h"
#include "core/unsealing.h"
#include "core/wipe.h"

using namespace tarnwell::core;

namespace {

[[noreturn]] void raise(SealFault fault)
{
    switch (fault) {
    case SealFault::NoSeparator:
        throw std::out_of_range("the sealed text is not an IV and a ciphertext joined by \":\"");
    case SealFault::IvNotBase64:
        throw FormatError("the IV is not valid Base64");
    case SealFault::CiphertextNotBase64:
        throw FormatError("the ciphertext is not valid Base64");
    case SealFault::IvLength:
        throw AesError(AesFailure::IvLength, "the IV is not 16 bytes long");
    case SealFault::KeyUnusable:
        throw AesError(AesFailure::KeyLength,
                       "the key is over 32 characters or holds a character outside ASCII");
    case SealFault::CiphertextEmpty:
        throw AesError(AesFailure::CiphertextEmpty, "the ciphertext is empty");
    case SealFault::CiphertextLength:
        throw AesError(AesFailure::CiphertextLength,
                       "the ciphertext is not a whole number of 16-byte blocks");
    case SealFault::BodyTooShort: // the unwrapping steps' faults, never the decryption's
    case SealFault::NoLeadMark:
    case SealFault::Padding:
        break;
    }
    throw AesError(AesFailure::Padding, "the padding is wrong");
}

} // namespace

SharedText decryptStringAES(const SharedText& sealedText, const QString& secretKey)
{
    auto bytes = openPayload(sealedText, secretKey);
    if (!bytes) {
        raise(bytes.error());
    }
    if (bytes->isValidUtf8()) {
        return SharedText::fromUtf8(std::move(*bytes));
    }
    // Records are UTF-8 JSON; one character per byte would garble every non-ASCII character, so
    // that reading is kept only for bytes that are not UTF-8 at all.
    QString text = QString::fromLatin1(*bytes);
    wipeAndRelease(*bytes);
    return SharedText(std::move(text));
}
