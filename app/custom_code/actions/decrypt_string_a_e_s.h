#pragma once

#include "core/shared_text.h"

#include <QByteArray>
#include <QString>

// Opens a sealed payload "IV:ciphertext" (both standard Base64; a third piece after another ":" is
// ignored) with the typed secret key, AES-256-CBC with PKCS#7 padding.
//
// The record text comes back decoded as UTF-8 when its bytes are valid UTF-8, and one character
// per byte otherwise; a record that is all ASCII stays in the decrypted bytes, without a UTF-16
// copy.
//
// Throws std::out_of_range without a ":", FormatError when a piece is not Base64, and AesError
// (an std::invalid_argument) for a wrong IV, key or ciphertext length or a bad padding, which is
// what a wrong key normally gives.
tarnwell::core::SharedText decryptStringAES(const tarnwell::core::SharedText& sealedText,
                                            const QString& secretKey);

// The same, giving the record text as UTF-8. A payload whose buffer nothing else shares any more
// is decoded and decrypted inside that buffer, so that a large body needs no second one.
QByteArray decryptRecordUtf8(tarnwell::core::SharedText sealedText, const QString& secretKey);

// The same opening, giving the record's bytes as they were sealed, for a caller that reads them
// strictly (the command line takes a record that is not UTF-8 as not JSON). Throws as above.
QByteArray decryptRecordBytes(tarnwell::core::SharedText sealedText, const QString& secretKey);
