#include "core/unsealing.h"

#include "core/aes_cbc.h"
#include "core/errors.h"
#include "core/large_buffers.h"
#include "core/wipe.h"

#include <QScopeGuard>

#include <algorithm>

namespace tarnwell::core {

namespace {

constexpr qsizetype kIvSize = 16;
// What stands for half of a character of two units: like that half, one unit, neither Base64 nor ":".
constexpr QByteArrayView kHalfCharacter = "!";

bool startsCharacter(TextForm form, char c)
{
    return form == TextForm::OneBytePerCharacter || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// A character beyond the Basic Multilingual Plane is two UTF-16 units.
qsizetype unitsOf(TextForm form, char lead)
{
    return form == TextForm::Utf8 && static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
}

// How many bytes the character that starts at `at` has.
qsizetype characterLength(TextForm form, QByteArrayView text, qsizetype at)
{
    qsizetype end = at + 1;
    while (end < text.size() && !startsCharacter(form, text[end])) {
        ++end;
    }
    return end - at;
}

TextForm textFormOf(BodyCharset charset)
{
    return charset == BodyCharset::Utf8 ? TextForm::Utf8 : TextForm::OneBytePerCharacter;
}

QString keyDetail(const QString& secretKey)
{
    if (secretKey.size() > 32) {
        return QStringLiteral("the key is over 32 characters");
    }
    return QStringLiteral("the key holds a character outside ASCII");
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
    case SealFault::NotText:
        return Failure{FailureReason::WrongKey,
                       0,
                       {},
                       QStringLiteral("the decrypted bytes are not UTF-8 text, nor a record read one "
                                      "character per byte")};
    case SealFault::Padding:
        break;
    }
    return Failure{FailureReason::WrongKey, 0, {}, QStringLiteral("the padding check failed")};
}

StepText stepTextOf(const SharedText& text)
{
    if (text.isLatin1()) {
        return {TextForm::OneBytePerCharacter, text.latin1(), {}};
    }
    StepText step{TextForm::Utf8, {}, text.toUtf8()};
    step.bytes = step.converted;
    return step;
}

void HeadCut::take(QByteArrayView text, const PieceSink& next)
{
    qsizetype at = 0;
    while ((left_ > 0 || inCharacter_) && at < text.size()) {
        if (inCharacter_ && !startsCharacter(form_, text[at])) {
            ++at;
        } else if (left_ > 0) {
            const qsizetype units = unitsOf(form_, text[at]);
            inCharacter_ = true;
            ++at;
            if (units > left_) { // the cut falls inside this character: its second half goes on
                left_ = 0;
                next(kHalfCharacter);
            } else {
                left_ -= units;
            }
        } else {
            inCharacter_ = false;
        }
    }
    if (at < text.size()) {
        next(text.sliced(at));
    }
}

WrapperStep::~WrapperStep()
{
    wipeAndRelease(tail_);
}

qsizetype WrapperStep::lastTwoCharacters(QByteArrayView text) const
{
    int seen = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (startsCharacter(form_, text[i]) && ++seen == 2) {
            return i;
        }
    }
    return -1;
}

void WrapperStep::take(QByteArrayView text, const PieceSink& next)
{
    // Counted until there are four: in text that is UTF-8 that takes at most 16 bytes, in a file's
    // text that is not, any number (a run of continuation bytes starts no character).
    for (qsizetype i = 0; i < text.size() && units_ < 2 * kUnits; ++i) {
        if (startsCharacter(form_, text[i])) {
            units_ += unitsOf(form_, text[i]);
        }
    }
    // The last two characters are held back: when the text ends, its last two units are the
    // wrapper's end.
    const qsizetype from = lastTwoCharacters(text);
    if (from < 0) {
        tail_.append(text);
        const qsizetype passed = std::max<qsizetype>(lastTwoCharacters(tail_), 0);
        head_.take(QByteArrayView(tail_).first(passed), next);
        tail_.remove(0, passed);
        return;
    }
    head_.take(tail_, next);
    head_.take(text.first(from), next);
    wipeAndRelease(tail_);
    tail_ = text.sliced(from).toByteArray();
}

Result<Done, SealFault> WrapperStep::finish(const PieceSink& next)
{
    if (units_ < 2 * kUnits) {
        return SealFault::BodyTooShort;
    }
    // Of the last two characters, what lies before the last two units is still inside the wrapper.
    const qsizetype second = lastTwoCharacters(tail_);
    const qsizetype last = second + characterLength(form_, tail_, second);
    if (last < tail_.size() && unitsOf(form_, tail_[last]) == 2) {
        head_.take(QByteArrayView(tail_).first(last), next);
    } else if (unitsOf(form_, tail_[second]) == 2) {
        head_.take(kHalfCharacter, next); // the first half of a character cut by the wrapper's end
    }
    wipeAndRelease(tail_);
    return Done{};
}

void LeadMarkStep::take(QByteArrayView text, const PieceSink& next)
{
    seen_ = seen_ || !text.isEmpty();
    head_.take(text, next);
}

Result<Done, SealFault> LeadMarkStep::finish() const
{
    if (!seen_) {
        return SealFault::NoLeadMark;
    }
    return Done{};
}

PayloadStep::PayloadStep(qint64 announcedSize)
{
    if (announcedSize > 0) {
        // The ciphertext's bytes are three quarters of its Base64 at most.
        const auto room = static_cast<qsizetype>(announcedSize / 4 * 3 + kIvSize);
        ciphertext_.reserve(room);
    }
}

PayloadStep::~PayloadStep()
{
    wipeAndRelease(iv_);
    wipeAndRelease(ciphertext_);
}

void PayloadStep::take(QByteArrayView text)
{
    // "IV:ciphertext", and after another ":" a part that is not read.
    while (!text.isEmpty() && part_ != Part::Rest) {
        const qsizetype colon = text.indexOf(':');
        const QByteArrayView piece = colon < 0 ? text : text.first(colon);
        if (part_ == Part::Iv) {
            ivText_.take(piece, iv_);
            iv_.truncate(kIvSize + 1); // longer is as wrong as one byte longer
        } else {
            takeCiphertext(piece);
        }
        if (colon < 0) {
            return;
        }
        if (part_ == Part::Iv) {
            endIv();
        } else {
            endCiphertext();
        }
        text = text.sliced(colon + 1);
    }
}

void PayloadStep::endIv()
{
    ivText_.finish(iv_);
    part_ = Part::Ciphertext;
}

void PayloadStep::takeCiphertext(QByteArrayView text)
{
    reserveGrowing(ciphertext_, text.size() / 4 * 3 + 3); // what this Base64 decodes to, at most
    ciphertextText_.take(text, ciphertext_);
    if (!ivText_.valid() || iv_.size() != kIvSize) {
        // Nothing can be decrypted: the text is only checked, and that failure or the IV's is the
        // verdict, whatever the bytes.
        ciphertext_.truncate(0);
    }
}

void PayloadStep::endCiphertext()
{
    ciphertextText_.finish(ciphertext_);
    takeCiphertext({}); // the rule above, for the last group's bytes
    giveBackRoom(ciphertext_);
    part_ = Part::Rest;
}

Result<Done, SealFault> PayloadStep::finish()
{
    if (part_ == Part::Iv) {
        return SealFault::NoSeparator;
    }
    if (part_ == Part::Ciphertext) {
        endCiphertext();
    }
    if (!ivText_.valid()) {
        return SealFault::IvNotBase64;
    }
    if (!ciphertextText_.valid()) {
        return SealFault::CiphertextNotBase64;
    }
    if (iv_.size() != kIvSize) {
        return SealFault::IvLength;
    }
    return Done{};
}

Result<Plaintext, SealFault> decryptCiphertext(QByteArray ciphertext, QByteArrayView iv,
                                               const QString& secretKey)
{
    QByteArray key = aesKeyFromSecret(secretKey);
    const auto wipeKey = qScopeGuard([&key] { wipeAndRelease(key); });
    if (key.size() != 32) { // AES-256 only: a longer key is a secret over 32 characters, or not ASCII
        wipeAndRelease(ciphertext);
        return iv.size() != kIvSize ? SealFault::IvLength : SealFault::KeyUnusable;
    }
    Utf8Stream text;
    bool ascii = true;
    qsizetype units = 0;
    const qsizetype padded = ciphertext.size();
    auto bytes = aesCbcDecrypt(std::move(ciphertext), key, iv, [&](QByteArrayView step) {
        text.take(step);
        if (isAscii(step)) {
            units += step.size();
        } else {
            ascii = false;
            units += utf16Length(step); // counts only what starts a character: cuts do not matter
        }
    });
    if (!bytes) {
        return sealFaultOf(bytes.error());
    }
    // The padding's bytes are ASCII, one unit each: what was read of the whole is the record's.
    const qsizetype recordUnits = units - (padded - bytes->size());
    return Plaintext{std::move(*bytes), text.finish(), ascii, recordUnits};
}

Result<SharedText, SealFault> plaintextText(Plaintext plaintext)
{
    if (plaintext.utf8) {
        return SharedText::fromValidUtf8(std::move(plaintext.bytes), plaintext.utf16Units, plaintext.ascii);
    }
    SharedText text = SharedText::fromLatin1(std::move(plaintext.bytes));
    if (auto record = readDocumentRecord(text, PictureText::LeftInPlace); record) {
        wipeJson(record->fields); // only looked at
        wipeAndRelease(record->utf8);
        return text;
    }
    return SealFault::NotText; // the text goes, wiped, with the last holder of its bytes
}

UnsealingPipe::UnsealingPipe(BodyOrigin origin, BodyCharset charset, qint64 announcedSize)
    : origin_(origin), charset_(charset), wrapper_(textFormOf(charset)), leadMark_(textFormOf(charset)),
      payload_(announcedSize)
{
    startKnown_ = charset_ != BodyCharset::Utf8; // only UTF-8 text may open with a byte-order mark
    toPayload_ = [this](QByteArrayView text) { payload_.take(text); };
    toLeadMark_ = [this](QByteArrayView text) { leadMark_.take(text, toPayload_); };
}

UnsealingPipe::~UnsealingPipe()
{
    wipeAndRelease(start_);
}

void UnsealingPipe::take(QByteArrayView piece)
{
    if (textFault_ || piece.isEmpty()) {
        return;
    }
    if (origin_ == BodyOrigin::Service) { // a file's text is read leniently
        if (charset_ == BodyCharset::UsAscii && !isAscii(piece)) {
            textFault_ = QString::fromLatin1(kBodyNotAscii);
        } else if (charset_ == BodyCharset::Utf8) {
            bodyUtf8_.take(piece);
            if (!bodyUtf8_.valid()) {
                textFault_ = QString::fromLatin1(kBodyNotUtf8);
            }
        }
        if (textFault_) {
            QByteArray kept = payload_.releaseCiphertext();
            wipeAndRelease(kept);
            return;
        }
    }
    if (!startKnown_) {
        const qsizetype taken = std::min(3 - start_.size(), piece.size());
        start_.append(piece.first(taken));
        piece = piece.sliced(taken);
        if (start_.size() < 3) {
            return;
        }
        startKnown_ = true;
        if (start_ != kUtf8ByteOrderMark) { // a byte-order mark only names the encoding
            takeText(start_);
        }
        wipeAndRelease(start_);
    }
    takeText(piece);
}

void UnsealingPipe::takeText(QByteArrayView text)
{
    wrapper_.take(text, toLeadMark_);
}

Result<SharedText> UnsealingPipe::finish(const QString& secretKey)
{
    if (!startKnown_ && !textFault_) { // a body of fewer than three bytes
        startKnown_ = true;
        takeText(start_);
        wipeAndRelease(start_);
    }
    if (origin_ == BodyOrigin::Service && charset_ == BodyCharset::Utf8 && !bodyUtf8_.finish() &&
        !textFault_) {
        textFault_ = QString::fromLatin1(kBodyNotUtf8); // it ends inside a character
    }
    if (textFault_) {
        return bodyTextFailure(*textFault_);
    }
    const auto failed = [&](SealFault fault) { return sealFailure(fault, origin_, secretKey); };
    if (const auto unwrapped = wrapper_.finish(toLeadMark_); !unwrapped) {
        return failed(unwrapped.error());
    }
    if (const auto marked = leadMark_.finish(); !marked) {
        return failed(marked.error());
    }
    if (const auto payload = payload_.finish(); !payload) {
        return failed(payload.error());
    }
    auto plaintext = decryptCiphertext(payload_.releaseCiphertext(), payload_.iv(), secretKey);
    if (!plaintext) {
        return failed(plaintext.error());
    }
    auto text = plaintextText(std::move(*plaintext));
    if (!text) {
        return failed(text.error());
    }
    return std::move(*text);
}

Result<SharedText> unsealBody(QByteArrayView body, BodyOrigin origin, BodyCharset charset,
                              const QString& secretKey)
{
    UnsealingPipe pipe(origin, charset);
    pipe.take(body);
    return pipe.finish(secretKey);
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

Result<DocumentRecord> readDocumentRecord(const SharedText& text, PictureText picture)
{
    DocumentRecord record;
    QByteArray utf8 = text.toUtf8(); // the text's own bytes when it is held as UTF-8 or ASCII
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

Outcome<> checkDocumentRecord(const SharedText& text)
{
    auto record = readDocumentRecord(text, PictureText::LeftInPlace);
    if (!record) {
        return record.error();
    }
    wipeJson(record->fields);
    wipeAndRelease(record->utf8);
    return Done{};
}

} // namespace tarnwell::core
