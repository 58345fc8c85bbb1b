// The road from a fetched body to a record: unwrap, decrypt, parse. The first byte picks the mode:
// even, the rest is a body as the service might send it; odd, the rest is a record that is sealed
// first, so that the decryption succeeds and the record reaches the parser, and must come back
// byte for byte. The same body unsealed as it arrives, in pieces cut where the input says, must get
// the same verdict, under each charset.
#include "core/body_unsealer.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "core/sealing.h"
#include "core/unsealing.h"
#include "custom_code/actions/parsing_data_uid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace tarnwell::core;

namespace {

bool sameVerdict(const Result<QByteArray>& a, const Result<QByteArray>& b)
{
    if (a.ok() != b.ok()) {
        return false;
    }
    if (a) {
        return *a == *b;
    }
    return a.error().reason == b.error().reason && a.error().cause == b.error().cause &&
           a.error().detail == b.error().detail;
}

void expectSameWhenStreamed(const QByteArray& body, const QString& key, BodyOrigin origin,
                            BodyCharset charset, std::uint32_t seed)
{
    Result<QByteArray> whole = Failure{FailureReason::NotSealed};
    if (origin == BodyOrigin::File) {
        whole = unsealBody(SharedText::fromUtf8(body), key, origin);
    } else {
        const char* type = charset == BodyCharset::Utf8      ? "text/plain; charset=utf-8"
                           : charset == BodyCharset::UsAscii ? "text/plain; charset=us-ascii"
                                                             : "text/plain";
        try {
            whole = unsealBody(decodeBodyText(QByteArrayView(type), body), key, origin);
        } catch (const FormatError& e) {
            whole = bodyTextFailure(QString::fromUtf8(e.what()));
        }
    }
    BodyUnsealer unsealer(origin, charset, (seed & 1) != 0 ? body.size() : -1);
    std::uint32_t state = seed | 1;
    for (qsizetype at = 0; at < body.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype piece = std::min<qsizetype>(body.size() - at, 1 + (state >> 16) % 64);
        unsealer.take(QByteArrayView(body).sliced(at, piece));
        at += piece;
    }
    const auto streamed = unsealer.finish(key);
    if (origin == BodyOrigin::File && unsealer.textFault()) {
        return; // a file's lenient text takes the whole road
    }
    if (!sameVerdict(streamed, whole)) {
        std::abort();
    }
}

} // namespace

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
    const QByteArray bodyBytes = sealedHere ? body.toLatin1() : rest;
    const std::uint32_t seed = static_cast<std::uint32_t>(size) * 2654435761u ^ data[size / 2];
    expectSameWhenStreamed(bodyBytes, key, BodyOrigin::Service, BodyCharset::Latin1, seed);
    expectSameWhenStreamed(bodyBytes, key, BodyOrigin::Service, BodyCharset::Utf8, seed + 1);
    expectSameWhenStreamed(bodyBytes, key, BodyOrigin::Service, BodyCharset::UsAscii, seed + 2);
    expectSameWhenStreamed(bodyBytes, key, BodyOrigin::File, BodyCharset::Utf8, seed + 3);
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
