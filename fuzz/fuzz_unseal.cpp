// The road from a fetched body to a record: unwrap, decrypt, parse. The first byte picks the mode:
// even, the rest is a body as the service might send it; odd, the rest is a record that is sealed
// first, so that the decryption succeeds and the record reaches the parser, and must come back
// byte for byte.
#include "core/console_log.h"
#include "core/sealing.h"
#include "core/unsealing.h"
#include "custom_code/actions/parsing_data_uid.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace tarnwell::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    setConsoleLogEnabled(false);
    const QString key = QStringLiteral("fuzzing-key");
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const bool sealedHere = (data[0] & 1) != 0;
    QString body = QString::fromLatin1(rest);
    if (sealedHere) {
        body = QString::fromLatin1(*sealStringAES(rest, key));
        // Sealing and unsealing must give the record back, byte for byte.
        const auto unwrapped = unwrapBody(body, BodyOrigin::Service);
        const auto opened = unwrapped ? openPayload(unwrapped->payload, key) : SealFault::BodyTooShort;
        if (!opened || *opened != rest) {
            std::abort();
        }
    }
    auto text = unsealBody(body, key, BodyOrigin::Service);
    if (sealedHere && !text && (rest.isValidUtf8() || text.error().reason != FailureReason::WrongKey)) {
        std::abort(); // what was sealed opens, unless it is not UTF-8 text
    }
    if (!text) {
        return 0;
    }
    const auto checked = checkDocumentRecord(*text);
    try {
        const bool isRecord = parsingDataUid(SharedText::fromUtf8(*text)).has_value();
        if (isRecord != checked.ok()) {
            std::abort(); // the road and the action agree on what a record is
        }
    } catch (const std::exception&) {
        if (checked || checked.error().reason != FailureReason::NotJson) {
            std::abort();
        }
    }
    return 0;
}
