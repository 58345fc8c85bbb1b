#include "command_failure.h"

#include "exit_codes.h"

using namespace tarnwell::core;

namespace tarnwell::cli {

int exitCodeFor(FailureReason reason)
{
    switch (reason) {
    case FailureReason::NoSuchDocument:
    case FailureReason::ServiceStatus:
        return kExitHttpError;
    case FailureReason::Unreachable:
    case FailureReason::NoAnswer:
    case FailureReason::DamagedAnswer:
    case FailureReason::TooLarge:
        return kExitUnreachable;
    case FailureReason::UnreadableFile:
        return kExitUnreadable;
    case FailureReason::NotSealed:
    case FailureReason::UnusableKey:
    case FailureReason::WrongKey:
        return kExitUnseal;
    case FailureReason::NotJson:
        return kExitNotJson;
    case FailureReason::NotARecord:
        return kExitNotDocument;
    case FailureReason::Cancelled:
        break;
    }
    return kExitFailure;
}

CommandError commandError(const Failure& failure)
{
    return CommandError(exitCodeFor(failure.reason), failureLineWithDetail(failure).toStdString());
}

} // namespace tarnwell::cli
