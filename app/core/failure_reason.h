#pragma once

#include <QString>

#include <utility>

namespace tarnwell::core {

// Why the road from a document ID and a key to a shown record ended early. Both programs tell the
// user with the same words (failureLine): the desktop program under its "Error" bar, the command
// on standard error. The words never hold a body, a record or a key.
enum class FailureReason {
    NoSuchDocument, // the service has no document with this ID (404, or an ID that names no file)
    ServiceStatus,  // the service answered another status outside 200 to 299
    Unreachable,    // no connection: refused, host not found, none in time, an untrusted certificate...
    NoAnswer,       // connected, but the answer stopped coming within the time limits
    DamagedAnswer,  // an answer came, but cut short or malformed: not a sealed body
    NotSealed,      // a body read from a file is not a sealed text
    UnreadableFile, // a file to open as a body cannot be read
    TooLarge,       // the body is larger than the client takes
    UnusableKey,    // the key gives no AES-256 key: over 32 characters, or a character outside ASCII
    WrongKey,       // the padding check failed, or the decrypted bytes are not UTF-8 text
    NotJson,        // the decrypted text is not JSON
    NotARecord,     // the decrypted JSON is not an object with "uid", the one record the screens show
    Cancelled,      // the user called the fetch off
};

struct Failure {
    Failure(FailureReason reason_, int status_ = 0, QString cause_ = {}, QString detail_ = {})
        : reason(reason_), status(status_), cause(std::move(cause_)), detail(std::move(detail_))
    {
    }

    FailureReason reason;
    int status;     // the HTTP status, for ServiceStatus
    QString cause;  // a few words on what happened, where a reason covers several causes
    QString detail; // exactly what went wrong, for a log line or the command's error output
};

// One short sentence for a person: "No document with this ID.", "Cannot reach the storage
// service: the connection was refused."
QString failureLine(const Failure& failure);

// The sentence, then the detail in parentheses when there is one.
QString failureLineWithDetail(const Failure& failure);

} // namespace tarnwell::core
