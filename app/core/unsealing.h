#pragma once

#include "core/failure_reason.h"
#include "core/json.h"
#include "core/result.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwell::core {

// The road from a sealed body to a document record, written once for both programs: unwrap,
// decrypt, UTF-8, JSON, an object with "uid", checked in this order and only here. Each step gives
// its result or the one failure that ends the road, with the words both programs show and a true
// detail. The unwrapping and decryption actions raise their own errors from the same steps.

// Each check of the unwrapping and the decryption, in the order they run.
enum class SealFault {
    BodyTooShort,        // fewer characters than the four of the wrapper
    NoLeadMark,          // nothing inside the wrapper
    NoSeparator,         // no ":" between the IV and the ciphertext
    IvNotBase64,         //
    CiphertextNotBase64, //
    IvLength,            // the IV is not 16 bytes
    KeyUnusable,         // the secret key gives no 32-byte AES key
    CiphertextEmpty,     //
    CiphertextLength,    // not a whole number of 16-byte blocks
    Padding,             // what a wrong key normally gives
};

// Where a body came from: a failure's words speak of the service's answer or of a file.
enum class BodyOrigin { Service, File };

// The steps, as the actions take them.
Result<SharedText, SealFault> stripWrapper(const SharedText& body);  // shares the body's buffer
Result<SharedText, SealFault> stripLeadMark(const SharedText& text); // shares the text's buffer
// Opens "IV:ciphertext" (a third piece after another ":" is ignored) with the typed secret key,
// giving the record's bytes as they were sealed. A payload whose buffer nothing else shares is
// decoded and decrypted inside that buffer, so that a large body needs no second one.
Result<QByteArray, SealFault> openPayload(SharedText payload, const QString& secretKey);

// The failure a step's fault is for the user.
Failure sealFailure(SealFault fault, BodyOrigin origin, const QString& secretKey);

// The body without its wrapper, and then without its lead mark: both share the body's buffer.
struct UnwrappedBody {
    SharedText unwrapped;
    SharedText payload;
};
Result<UnwrappedBody> unwrapBody(const SharedText& body, BodyOrigin origin);

// The payload decrypted to the record's text: bytes that are not UTF-8 are what a wrong key gives
// when its padding check passes by chance (about one key in 256).
Result<QByteArray> decryptRecordText(SharedText payload, const QString& secretKey, BodyOrigin origin);

// Decrypted bytes as the record's text: bytes that are not UTF-8 are wiped and fail as above.
Result<QByteArray> recordTextOf(QByteArray decrypted);
Failure recordNotUtf8Failure();

// Both: a sealed body to the record's UTF-8 text. A body handed over as the only holder of its
// buffer is decrypted inside it.
Result<QByteArray> unsealBody(SharedText body, const QString& secretKey, BodyOrigin origin);

// A record text as JSON: strict UTF-8 and RFC 8259 (NotJson otherwise). Any JSON value.
Result<Json> readJsonText(QByteArrayView utf8);

// A document record: a JSON object with the key "uid", whatever its value (only presence counts).
// The record is a secret: whoever drops it wipes it (core/wipe.h).
struct DocumentRecord {
    Json fields;
    QByteArray utf8; // the text it was read from
    // With PictureText::LeftInPlace, where the picture's Base64 (a text without escapes) lies in
    // `utf8`; it then reads as "" in `fields`.
    std::optional<TextInPlace> picture;
};
enum class PictureText { Copied, LeftInPlace };
Result<DocumentRecord> readDocumentRecord(QByteArray utf8, PictureText picture);

// The same check for a caller that hands the text on rather than the parsed record: the text
// back when it is a document record. The picture's text is not copied to check it.
Result<QByteArray> checkDocumentRecord(QByteArray utf8);

} // namespace tarnwell::core
