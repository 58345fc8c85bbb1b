#pragma once

#include <QString>

#include <QByteArrayView>

#include <exception>
#include <optional>
#include <utility>

namespace tarnwell::core {

// Why the road from a document ID and a key to a shown record ended early. Both programs tell the
// user with the same words (failureLine): the desktop program under its "Error" bar, the command
// on standard error. The words never hold a body, a record or a key.
enum class FailureReason {
    NoSuchDocument, // the service has no document with this ID (404, or an ID that names no file)
    ServiceStatus,  // the service answered another status outside 200 to 299
    Unreachable,    // no answer: refused, host not found, timed out, an untrusted certificate...
    DamagedAnswer,  // an answer came, but cut short or malformed: not a sealed body
    TooLarge,       // the body is larger than the client takes
    UnusableKey,    // the key gives no AES-256 key: over 32 characters, or a character outside ASCII
    WrongKey,       // the padding check failed, or the decryption gave no text
    NotARecord,     // the decrypted text is not a JSON object
};

struct Failure {
    Failure(FailureReason reason_, int status_ = 0, QString cause_ = {})
        : reason(reason_), status(status_), cause(std::move(cause_))
    {
    }

    FailureReason reason;
    int status;    // the HTTP status, for ServiceStatus
    QString cause; // a few words on what happened, where a reason covers several causes
};

// One short sentence for a person: "No document with this ID.", "Cannot reach the storage
// service: the connection was refused."
QString failureLine(const Failure& failure);

// The failure behind an exception that unwrapping or decrypting a fetched body raised (also when it
// came back from a worker thread wrapped): a body that is cut short or not Base64 is a damaged
// answer; only a failed padding check is a wrong key.
Failure unsealingFailure(const std::exception_ptr& error);

// The failure of a decrypted record text that cannot be shown: nothing when `utf8` is a JSON
// object. Bytes that are not UTF-8 come from a wrong key (the padding check passes by chance once
// in about 256 keys); UTF-8 that is not a JSON object is not a record.
std::optional<Failure> recordTextFailure(QByteArrayView utf8);

} // namespace tarnwell::core
