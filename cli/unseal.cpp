#include "unseal.h"

#include "cli_io.h"
#include "exit_codes.h"

#include "core/errors.h"

#include "custom_code/actions/decrypt_string_a_e_s.h"
#include "custom_code/actions/supprime_debut_fin.h"
#include "custom_code/actions/supprime_guillemet.h"

using namespace tarnwell::core;

namespace tarnwell::cli {

std::string describeAesFailure(const AesError& e)
{
    switch (e.failure()) {
    case AesFailure::KeyLength:
        return "the secret key is longer than 32 characters or holds a character outside ASCII";
    case AesFailure::IvLength:
        return "the IV is not 16 bytes long";
    default:
        return std::string("wrong key or damaged data (") + e.what() + ")";
    }
}

int exitCodeFor(FailureReason reason)
{
    switch (reason) {
    case FailureReason::NoSuchDocument:
    case FailureReason::ServiceStatus:
        return kExitHttpError;
    case FailureReason::Unreachable:
    case FailureReason::DamagedAnswer:
    case FailureReason::TooLarge:
        return kExitUnreachable;
    case FailureReason::UnusableKey:
    case FailureReason::WrongKey:
        return kExitUnseal;
    case FailureReason::NotARecord:
        return kExitNotJson;
    }
    return kExitFailure;
}

CommandError commandError(int exitCode, const Failure& failure, const std::string& detail)
{
    std::string message = failureLine(failure).toStdString();
    if (!detail.empty()) {
        message += " (" + detail + ")";
    }
    return CommandError(exitCode, message);
}

QByteArray unsealBody(SharedText body, const QString& secretKey, BodySource source)
{
    try {
        SharedText payload = supprimeGuillemet(supprimeDebutFin(body));
        body = SharedText(); // the payload is then its buffer's only holder
        return decryptRecordBytes(std::move(payload), secretKey);
    } catch (const std::exception& e) {
        const Failure failure = unsealingFailure(std::current_exception());
        const int code = source == BodySource::Service ? exitCodeFor(failure.reason) : kExitUnseal;
        throw commandError(code, failure, e.what());
    }
}

Json parseRecord(const QByteArray& bytes)
{
    try {
        return parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const FormatError& e) {
        throw CommandError(kExitNotJson, std::string("the record is not JSON: ") + e.what());
    }
}

} // namespace tarnwell::cli
