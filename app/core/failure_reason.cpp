/*
 * Turns a Failure into the sentence shown to a person. The reason picks the wording; status is
 * read for ServiceStatus alone, and cause only by the reasons that go through withCause.
 * failureLineWithDetail builds on failureLine and is the one place here that adds the detail.
 */
#include "core/failure_reason.h"

namespace tarnwell::core {

QString failureLine(const Failure& failure)
{
    // The cause must come without a full stop of its own, since one is appended here;
    // UnreadableFile with an empty cause gives "Cannot read the file."
    const auto withCause = [&failure](const char* line) {
        QString text = QString::fromUtf8(line);
        if (!failure.cause.isEmpty()) {
            text.append(u": ").append(failure.cause);
        }
        return text.append(u'.');
    };
    // There is no default label, so a compiler can warn when a new reason has no case; the return
    // below the switch catches such a value.
    switch (failure.reason) {
    case FailureReason::NoSuchDocument:
        return QStringLiteral("No document with this ID.");
    case FailureReason::ServiceStatus:
        return QStringLiteral("The storage service answered %1.").arg(failure.status);
    case FailureReason::Unreachable:
        return withCause("Cannot reach the storage service");
    case FailureReason::NoAnswer:
        return QStringLiteral("The storage service did not answer in time.");
    case FailureReason::DamagedAnswer:
        return withCause("The answer was incomplete or damaged");
    case FailureReason::NotSealed:
        return withCause("The file is not a sealed text");
    case FailureReason::UnreadableFile:
        return withCause("Cannot read the file");
    case FailureReason::TooLarge:
        return withCause("The document is too large");
    case FailureReason::UnusableKey:
        return QStringLiteral("The key cannot be used: over 32 characters, or a character outside ASCII.");
    case FailureReason::WrongKey:
        return QStringLiteral("Wrong key, or the document is damaged.");
    case FailureReason::NotJson:
    case FailureReason::NotARecord:
        return QStringLiteral("The document is not a record this program can show.");
    case FailureReason::Cancelled:
        return QStringLiteral("Cancelled.");
    }
    return QStringLiteral("Something went wrong.");
}

QString failureLineWithDetail(const Failure& failure)
{
    QString line = failureLine(failure);
    if (!failure.detail.isEmpty()) {
        line.append(u" (").append(failure.detail).append(u')');
    }
    return line;
}

} // namespace tarnwell::core
