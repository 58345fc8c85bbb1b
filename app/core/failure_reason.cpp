#include "core/failure_reason.h"

#include "core/aes_cbc.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/wipe.h"

#include <QException>

#include <stdexcept>

namespace tarnwell::core {

QString failureLine(const Failure& failure)
{
    const auto withCause = [&failure](const char* line) {
        QString text = QString::fromUtf8(line);
        if (!failure.cause.isEmpty()) {
            text.append(u": ").append(failure.cause);
        }
        return text.append(u'.');
    };
    switch (failure.reason) {
    case FailureReason::NoSuchDocument:
        return QStringLiteral("No document with this ID.");
    case FailureReason::ServiceStatus:
        return QStringLiteral("The storage service answered %1.").arg(failure.status);
    case FailureReason::Unreachable:
        return withCause("Cannot reach the storage service");
    case FailureReason::DamagedAnswer:
        return withCause("The answer was incomplete or damaged");
    case FailureReason::TooLarge:
        return withCause("The document is too large");
    case FailureReason::UnusableKey:
        return QStringLiteral("The key cannot be used: over 32 characters, or a character outside ASCII.");
    case FailureReason::WrongKey:
        return QStringLiteral("Wrong key, or the document is damaged.");
    case FailureReason::NotARecord:
        return QStringLiteral("The document is not a record this program can show.");
    }
    return QStringLiteral("Something went wrong.");
}

namespace {

Failure unsealingFailure(const std::exception& error)
{
    if (const auto* aes = dynamic_cast<const AesError*>(&error)) {
        switch (aes->failure()) {
        case AesFailure::KeyLength:
            return {FailureReason::UnusableKey};
        case AesFailure::Padding:
            return {FailureReason::WrongKey};
        case AesFailure::IvLength:
            return {FailureReason::DamagedAnswer, 0, QStringLiteral("the IV is not 16 bytes long")};
        case AesFailure::CiphertextEmpty:
        case AesFailure::CiphertextLength:
            return {FailureReason::DamagedAnswer, 0, QStringLiteral("the sealed text is cut short")};
        }
    }
    if (dynamic_cast<const FormatError*>(&error) != nullptr) {
        return {FailureReason::DamagedAnswer, 0, QStringLiteral("the sealed text is not Base64")};
    }
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
        return {FailureReason::DamagedAnswer, 0, QStringLiteral("the sealed text is cut short")};
    }
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) {
        return {FailureReason::DamagedAnswer, 0, QStringLiteral("the sealed text is not in its sealed form")};
    }
    return {FailureReason::DamagedAnswer};
}

} // namespace

Failure unsealingFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        // What the thread pool makes of an exception of ours.
        return e.exception() ? unsealingFailure(e.exception()) : Failure{FailureReason::DamagedAnswer};
    } catch (const std::exception& e) {
        return unsealingFailure(e);
    } catch (...) {
    }
    return {FailureReason::DamagedAnswer};
}

std::optional<Failure> recordTextFailure(QByteArrayView utf8)
{
    if (!utf8.isValidUtf8()) {
        return Failure{FailureReason::WrongKey};
    }
    try {
        Json record = parseJson(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
        const bool isObject = record.is_object();
        wipeJson(record); // a record's copy, only looked at
        if (isObject) {
            return std::nullopt;
        }
    } catch (const FormatError&) {
    }
    return Failure{FailureReason::NotARecord};
}

} // namespace tarnwell::core
