#include "core/unsealing.h"

#include "core/aes_cbc.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/wipe.h"

namespace tarnwell::core {

namespace {

// Only for ISO-8859-1 or UTF-16 texts.
std::optional<QByteArray> decodePiece(const SharedText& piece)
{
    return piece.isLatin1() ? decodeBase64(piece.latin1()) : decodeBase64(piece.utf16());
}

// The bytes of the ciphertext, the `size` characters at `at` of the payload: decoded into the
// payload's own buffer when nothing else holds it, into a new one otherwise. The payload is used up.
std::optional<QByteArray> decodeCiphertext(SharedText& payload, qsizetype at, qsizetype size)
{
    if (payload.isLatin1() && payload.latin1Buffer().isDetached()) {
        QByteArray buffer = std::move(payload.latin1Buffer());
        const qsizetype from = payload.bufferOffset() + at;
        payload = SharedText();
        if (!decodeBase64InPlace(buffer, from, size)) {
            wipeAndRelease(buffer);
            return std::nullopt;
        }
        return buffer;
    }
    const SharedText piece = payload.sliced(at, size);
    payload = SharedText();
    return decodePiece(piece);
}

qsizetype indexOfColon(const SharedText& text, qsizetype from = 0)
{
    return text.isLatin1() ? text.latin1().indexOf(':', from) : text.utf16().indexOf(u':', from);
}

SealFault sealFaultOf(AesFailure failure)
{
    switch (failure) {
    case AesFailure::IvLength:
        return SealFault::IvLength;
    case AesFailure::KeyLength:
        return SealFault::KeyUnusable;
    case AesFailure::CiphertextEmpty:
        return SealFault::CiphertextEmpty;
    case AesFailure::CiphertextLength:
        return SealFault::CiphertextLength;
    case AesFailure::Padding:
        break;
    }
    return SealFault::Padding;
}

QString keyDetail(const QString& secretKey)
{
    if (secretKey.size() > 32) {
        return QStringLiteral("the key is over 32 characters");
    }
    return QStringLiteral("the key holds a character outside ASCII");
}

const char* jsonTypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    default:
        return "a number";
    }
}

// A parsed JSON value that is a document record passes; any other fails, saying why.
Outcome<> checkRecordShape(const Json& value)
{
    if (!value.is_object()) {
        return Failure{
            FailureReason::NotARecord,
            0,
            {},
            QStringLiteral("the record is %1, not an object").arg(QLatin1String(jsonTypeName(value)))};
    }
    if (!value.contains("uid")) {
        return Failure{FailureReason::NotARecord, 0, {}, QStringLiteral("the record has no \"uid\"")};
    }
    return Done{};
}

} // namespace

Result<SharedText, SealFault> stripWrapper(const SharedText& body)
{
    if (body.size() < 4) {
        return SealFault::BodyTooShort;
    }
    return body.sliced(2, body.size() - 4);
}

Result<SharedText, SealFault> stripLeadMark(const SharedText& text)
{
    if (text.isEmpty()) {
        return SealFault::NoLeadMark;
    }
    return text.sliced(1);
}

Result<QByteArray, SealFault> openPayload(SharedText payload, const QString& secretKey)
{
    if (!payload.isLatin1() && !payload.isUtf16()) {
        payload = SharedText(payload.toString()); // UTF-8 that is not ASCII: never valid Base64 anyway
    }
    const qsizetype colon = indexOfColon(payload);
    if (colon < 0) {
        return SealFault::NoSeparator;
    }
    const qsizetype secondColon = indexOfColon(payload, colon + 1);
    const qsizetype ciphertextSize = (secondColon < 0 ? payload.size() : secondColon) - colon - 1;

    const auto iv = decodePiece(payload.sliced(0, colon));
    if (!iv) {
        return SealFault::IvNotBase64;
    }
    auto ciphertext = decodeCiphertext(payload, colon + 1, ciphertextSize);
    if (!ciphertext) {
        return SealFault::CiphertextNotBase64;
    }
    QByteArray key = aesKeyFromSecret(secretKey);
    auto plain = aesCbcDecrypt(std::move(*ciphertext), key, *iv);
    wipeAndRelease(key); // the key's own copy; OpenSSL cleanses its context as it frees it
    if (!plain) {
        return sealFaultOf(plain.error());
    }
    return std::move(*plain);
}

Failure sealFailure(SealFault fault, BodyOrigin origin, const QString& secretKey)
{
    const bool fromService = origin == BodyOrigin::Service;
    const FailureReason malformed = fromService ? FailureReason::DamagedAnswer : FailureReason::NotSealed;
    const QString subject = fromService ? QStringLiteral("the sealed text") : QStringLiteral("it");
    const auto damaged = [&](const char* cause, const char* detail) {
        return Failure{malformed, 0, subject + QLatin1String(cause), QString::fromLatin1(detail)};
    };
    switch (fault) {
    case SealFault::BodyTooShort:
        return damaged(" is cut short", "fewer than the 4 wrapper characters");
    case SealFault::NoLeadMark:
        return damaged(" is cut short", "nothing inside the wrapper characters");
    case SealFault::NoSeparator:
        return damaged(" is not in its sealed form", "no \":\" between the IV and the ciphertext");
    case SealFault::IvNotBase64:
        return damaged(" is not Base64", "the IV is not valid Base64");
    case SealFault::CiphertextNotBase64:
        return damaged(" is not Base64", "the ciphertext is not valid Base64");
    case SealFault::IvLength:
        return Failure{malformed, 0, QStringLiteral("the IV is not 16 bytes long"), {}};
    case SealFault::KeyUnusable:
        return Failure{FailureReason::UnusableKey, 0, {}, keyDetail(secretKey)};
    case SealFault::CiphertextEmpty:
        return damaged(" is cut short", "the ciphertext is empty");
    case SealFault::CiphertextLength:
        return damaged(" is cut short", "the ciphertext is not a whole number of 16-byte blocks");
    case SealFault::Padding:
        break;
    }
    return Failure{FailureReason::WrongKey, 0, {}, QStringLiteral("the padding check failed")};
}

Result<UnwrappedBody> unwrapBody(const SharedText& body, BodyOrigin origin)
{
    auto unwrapped = stripWrapper(body);
    if (!unwrapped) {
        return sealFailure(unwrapped.error(), origin, {});
    }
    auto payload = stripLeadMark(*unwrapped);
    if (!payload) {
        return sealFailure(payload.error(), origin, {});
    }
    return UnwrappedBody{std::move(*unwrapped), std::move(*payload)};
}

Result<QByteArray> decryptRecordText(SharedText payload, const QString& secretKey, BodyOrigin origin)
{
    auto bytes = openPayload(std::move(payload), secretKey);
    if (!bytes) {
        return sealFailure(bytes.error(), origin, secretKey);
    }
    return recordTextOf(std::move(*bytes));
}

Result<QByteArray> recordTextOf(QByteArray decrypted)
{
    if (!decrypted.isValidUtf8()) {
        wipeAndRelease(decrypted); // what a wrong key made of the body
        return recordNotUtf8Failure();
    }
    return decrypted;
}

Failure recordNotUtf8Failure()
{
    return Failure{FailureReason::WrongKey, 0, {}, QStringLiteral("the decrypted bytes are not UTF-8 text")};
}

Result<QByteArray> unsealBody(SharedText body, const QString& secretKey, BodyOrigin origin)
{
    auto unwrapped = unwrapBody(body, origin);
    if (!unwrapped) {
        return unwrapped.error();
    }
    body = SharedText(); // the payload is then its buffer's only holder: decrypted in place
    SharedText payload = std::move(unwrapped->payload);
    unwrapped->unwrapped = SharedText();
    return decryptRecordText(std::move(payload), secretKey, origin);
}

Result<Json> readJsonText(QByteArrayView utf8)
{
    if (!utf8.isValidUtf8()) {
        return Failure{FailureReason::NotJson, 0, {}, QStringLiteral("the record is not UTF-8 text")};
    }
    try {
        return parseJson(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
    } catch (const FormatError& e) {
        return Failure{FailureReason::NotJson, 0, {}, QString::fromUtf8(e.what())};
    }
}

Result<DocumentRecord> readDocumentRecord(QByteArray utf8, PictureText picture)
{
    DocumentRecord record;
    const std::string_view source(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    try {
        record.fields = picture == PictureText::LeftInPlace
                            ? parseJsonLeavingText(source, "imageBase64Stringed", record.picture)
                            : parseJson(source);
    } catch (const FormatError& e) {
        wipeAndRelease(utf8);
        return Failure{FailureReason::NotJson, 0, {}, QString::fromUtf8(e.what())};
    }
    if (const auto shape = checkRecordShape(record.fields); !shape) {
        wipeJson(record.fields);
        wipeAndRelease(utf8);
        return shape.error();
    }
    record.utf8 = std::move(utf8);
    return record;
}

Result<QByteArray> checkDocumentRecord(QByteArray utf8)
{
    auto record = readDocumentRecord(std::move(utf8), PictureText::LeftInPlace);
    if (!record) {
        return record.error();
    }
    wipeJson(record->fields); // a copy of the record's small fields, only looked at
    return std::move(record->utf8);
}

} // namespace tarnwell::core
