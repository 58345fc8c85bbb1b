#pragma once

#include <QByteArray>
#include <QString>

// Opens a sealed payload "IV:ciphertext" (both standard Base64; a third piece after another ":" is
// ignored) with the typed secret key, AES-256-CBC with PKCS#7 padding.
//
// The record text comes back decoded as UTF-8 when its bytes are valid UTF-8, and one character
// per byte otherwise.
//
// Throws std::out_of_range without a ":", FormatError when a piece is not Base64, and AesError
// (an std::invalid_argument) for a wrong IV, key or ciphertext length or a bad padding, which is
// what a wrong key normally gives. The record is built in the sealed text's buffer, so a caller
// that moves a large body in needs no second buffer for it.
QString decryptStringAES(QString sealedText, const QString& secretKey);

// The same opening, giving the record's bytes as they were sealed, for a caller that reads them
// strictly (the command line takes a record that is not UTF-8 as not JSON). Throws as above.
QByteArray decryptRecordBytes(QStringView sealedText, const QString& secretKey);
