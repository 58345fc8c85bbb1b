#pragma once

#include "core/aes_cbc.h"
#include "core/shared_text.h"

#include <QString>

#include <stdexcept>

// The argument error decryptStringAES raises, naming which check refused the input.
class AesError : public std::invalid_argument {
  public:
    AesError(tarnwell::core::AesFailure failure, const char* message)
        : std::invalid_argument(message), failure_(failure)
    {
    }
    tarnwell::core::AesFailure failure() const { return failure_; }

  private:
    tarnwell::core::AesFailure failure_;
};

// Opens a sealed payload "IV:ciphertext" (both standard Base64; a third piece after another ":" is
// ignored) with the typed secret key, AES-256-CBC with PKCS#7 padding: the steps of
// core/unsealing.h, failing as an action does.
//
// The record text comes back decoded as UTF-8 when its bytes are valid UTF-8, and one character
// per byte otherwise; a record that is all ASCII stays in the decrypted bytes, without a UTF-16
// copy.
//
// Throws std::out_of_range without a ":", FormatError when a piece is not Base64, and AesError
// for a wrong IV, key or ciphertext length or a bad padding, which is what a wrong key normally
// gives.
tarnwell::core::SharedText decryptStringAES(const tarnwell::core::SharedText& sealedText,
                                            const QString& secretKey);
