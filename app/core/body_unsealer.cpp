#include "core/body_unsealer.h"

#include "core/aes_cbc.h"
#include "core/large_buffers.h"
#include "core/shared_text.h"
#include "core/wipe.h"

#include <QScopeGuard>

#include <algorithm>

namespace tarnwell::core {

namespace {

constexpr qsizetype kIvSize = 16;
// What stands in the payload for half of a character of two units: like that half, it is one unit,
// neither Base64 nor ":".
constexpr QByteArrayView kHalfCharacter = "!";

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes the UTF-8 sequence that starts with `lead` has (1 for a byte that starts none).
qsizetype sequenceLength(char lead)
{
    const auto c = static_cast<unsigned char>(lead);
    return (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
}

} // namespace

Failure bodyTextFailure(const QString& detail)
{
    return Failure{FailureReason::DamagedAnswer, 0,
                   QStringLiteral("the body is not text in its declared charset"), detail};
}

BodyUnsealer::BodyUnsealer(BodyOrigin origin, BodyCharset charset, qint64 announcedSize)
    : origin_(origin), charset_(charset)
{
    startKnown_ = charset_ != BodyCharset::Utf8; // only UTF-8 text may open with a byte-order mark
    if (announcedSize > 0) {
        // The ciphertext's bytes are three quarters of its Base64 at most.
        const auto room = static_cast<qsizetype>(announcedSize / 4 * 3 + kIvSize);
        record_.reserve(room);
        adviseHugePages(record_.data(), static_cast<std::size_t>(room));
    }
}

BodyUnsealer::~BodyUnsealer()
{
    for (QByteArray* held : {&bodyUtf8_.carry, &start_, &tail_, &iv_, &record_}) {
        wipeAndRelease(*held);
    }
}

void BodyUnsealer::take(QByteArrayView piece)
{
    if (textFault_ || piece.isEmpty()) {
        return;
    }
    switch (charset_) {
    case BodyCharset::UsAscii:
        if (!isAscii(piece)) {
            textFault_ = QString::fromLatin1(kBodyNotAscii);
        }
        break;
    case BodyCharset::Utf8:
        bodyUtf8_.take(piece);
        if (!bodyUtf8_.valid) {
            textFault_ = QString::fromLatin1(kBodyNotUtf8);
        }
        break;
    case BodyCharset::Latin1:
        break;
    }
    if (textFault_) {
        wipeAndRelease(record_);
        return;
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
            takeCharacters(start_);
        }
        wipeAndRelease(start_);
    }
    takeCharacters(piece);
}

void BodyUnsealer::Utf8Check::take(QByteArrayView bytes)
{
    if (!valid) {
        return;
    }
    qsizetype at = 0;
    if (!carry.isEmpty()) {
        const qsizetype length = sequenceLength(carry[0]);
        at = std::min(length - carry.size(), bytes.size());
        carry.append(bytes.first(at));
        if (carry.size() < length) {
            return;
        }
        valid = QByteArrayView(carry).isValidUtf8();
        carry.clear();
    }
    // A character cut off at the end is checked once the next piece completes it.
    qsizetype cut = bytes.size();
    for (qsizetype i = bytes.size() - 1; i >= std::max(at, bytes.size() - 4); --i) {
        if (!isContinuation(bytes[i])) {
            if (i + sequenceLength(bytes[i]) > bytes.size()) {
                cut = i;
            }
            break;
        }
    }
    valid = valid && bytes.sliced(at, cut - at).isValidUtf8();
    carry = valid ? bytes.sliced(cut).toByteArray() : QByteArray();
}

bool BodyUnsealer::Utf8Check::finish()
{
    valid = valid && carry.isEmpty(); // nothing may end inside a character
    return valid;
}

qsizetype BodyUnsealer::unitsOf(char lead) const
{
    // A character beyond the Basic Multilingual Plane is two UTF-16 units, as the text counts it.
    return charset_ == BodyCharset::Utf8 && static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
}

bool BodyUnsealer::startsCharacter(char c) const
{
    return charset_ != BodyCharset::Utf8 || !isContinuation(c);
}

qsizetype BodyUnsealer::lastTwoCharacters(QByteArrayView text) const
{
    int seen = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (startsCharacter(text[i]) && ++seen == 2) {
            return i;
        }
    }
    return -1;
}

void BodyUnsealer::takeCharacters(QByteArrayView bytes)
{
    if (units_ < 5) { // five characters are at most 20 bytes
        const QByteArrayView first = bytes.first(std::min<qsizetype>(bytes.size(), 20));
        units_ = std::min<qsizetype>(
            5, units_ + (charset_ == BodyCharset::Utf8 ? utf16Length(first) : first.size()));
    }
    // The last two characters are held back: when the body ends, its last two units are the
    // wrapper's end.
    const qsizetype from = lastTwoCharacters(bytes);
    if (from < 0) {
        tail_.append(bytes);
        const qsizetype passed = std::max<qsizetype>(lastTwoCharacters(tail_), 0);
        takeInner(QByteArrayView(tail_).first(passed));
        tail_.remove(0, passed);
        return;
    }
    takeInner(tail_);
    takeInner(bytes.first(from));
    wipeAndRelease(tail_);
    tail_ = bytes.sliced(from).toByteArray();
}

void BodyUnsealer::endCharacters()
{
    // Of the last two characters, what lies before the last two units is the payload's end.
    const qsizetype second = lastTwoCharacters(tail_);
    if (second < 0) {
        return; // fewer than two characters in all: the body is too short
    }
    const qsizetype last = second + sequenceLength(tail_[second]);
    if (last < tail_.size() && unitsOf(tail_[last]) == 2) {
        takeInner(QByteArrayView(tail_).first(last));
    } else if (unitsOf(tail_[second]) == 2) {
        takeInner(kHalfCharacter);
    }
}

void BodyUnsealer::takeInner(QByteArrayView bytes)
{
    // The wrapper's first two units and the lead mark are skipped.
    qsizetype at = 0;
    while ((headLeft_ > 0 || inHeadCharacter_) && at < bytes.size()) {
        if (inHeadCharacter_ && !startsCharacter(bytes[at])) {
            ++at;
        } else if (headLeft_ > 0) {
            const qsizetype units = unitsOf(bytes[at]);
            inHeadCharacter_ = true;
            ++at;
            if (units > headLeft_) { // the lead mark is the first half of this character
                headLeft_ = 0;
                takePayload(kHalfCharacter);
            } else {
                headLeft_ -= units;
            }
        } else {
            inHeadCharacter_ = false;
        }
    }
    takePayload(bytes.sliced(at));
}

void BodyUnsealer::takePayload(QByteArrayView bytes)
{
    // "IV:ciphertext", and after another ":" a part that is not read.
    while (!bytes.isEmpty() && part_ != Part::Rest) {
        const qsizetype colon = bytes.indexOf(':');
        const QByteArrayView text = colon < 0 ? bytes : bytes.first(colon);
        if (part_ == Part::Iv) {
            ivText_.take(text, iv_);
            iv_.truncate(kIvSize + 1); // longer is as wrong as one byte longer
        } else {
            takeCiphertext(text);
        }
        if (colon < 0) {
            return;
        }
        if (part_ == Part::Iv) {
            endIv();
        } else {
            endCiphertext();
        }
        bytes = bytes.sliced(colon + 1);
    }
}

void BodyUnsealer::endIv()
{
    ivText_.finish(iv_);
    part_ = Part::Ciphertext;
}

void BodyUnsealer::takeCiphertext(QByteArrayView text)
{
    ciphertextText_.take(text, record_);
    if (!ivText_.valid() || iv_.size() != kIvSize) {
        // Nothing can be decrypted: the text is only checked, and that failure or the IV's is the
        // verdict, whatever the bytes.
        record_.truncate(0);
    }
}

void BodyUnsealer::endCiphertext()
{
    ciphertextText_.finish(record_);
    takeCiphertext({}); // the rule above, for the last group's bytes
    part_ = Part::Rest;
}

Result<QByteArray> BodyUnsealer::finish(const QString& secretKey)
{
    auto result = verdict(secretKey);
    if (!result) {
        wipeAndRelease(record_); // what a wrong key made of it, or a damaged record
    }
    return result;
}

Result<QByteArray> BodyUnsealer::verdict(const QString& secretKey)
{
    if (!startKnown_ && !textFault_) { // a body of fewer than three bytes
        startKnown_ = true;
        takeCharacters(start_);
    }
    if (charset_ == BodyCharset::Utf8 && !bodyUtf8_.finish() && !textFault_) {
        textFault_ = QString::fromLatin1(kBodyNotUtf8); // it ends inside a character
    }
    if (textFault_) {
        return bodyTextFailure(*textFault_);
    }
    endCharacters();
    // The checks of unsealBody, in its order, on the text's UTF-16 units.
    if (units_ < 4) {
        return sealFailure(SealFault::BodyTooShort, origin_, {});
    }
    if (units_ == 4) {
        return sealFailure(SealFault::NoLeadMark, origin_, {});
    }
    if (part_ == Part::Iv) {
        return sealFailure(SealFault::NoSeparator, origin_, {});
    }
    if (part_ == Part::Ciphertext) {
        endCiphertext();
    }
    if (!ivText_.valid()) {
        return sealFailure(SealFault::IvNotBase64, origin_, {});
    }
    if (!ciphertextText_.valid()) {
        return sealFailure(SealFault::CiphertextNotBase64, origin_, {});
    }
    if (iv_.size() != kIvSize) {
        return sealFailure(SealFault::IvLength, origin_, {});
    }
    QByteArray key = aesKeyFromSecret(secretKey);
    const auto wipeKey = qScopeGuard([&key] { wipeAndRelease(key); });
    if (key.size() != 32) { // AES-256: a longer key is a secret over 32 characters, or not ASCII
        return sealFailure(SealFault::KeyUnusable, origin_, secretKey);
    }
    if (record_.isEmpty()) {
        return sealFailure(SealFault::CiphertextEmpty, origin_, {});
    }
    if (record_.size() % kAesBlockSize != 0) {
        return sealFailure(SealFault::CiphertextLength, origin_, {});
    }
    // Decrypted in steps that stay in the processor's caches, each checked to be UTF-8 while it is
    // there: the padding's bytes are ASCII, so the check of the whole says what the record's would.
    auto decryptor = AesCbcDecryptor::create(key, iv_); // both lengths are checked above
    wipeAndRelease(key);                                // the cipher's context holds its own, and cleanses it
    Utf8Check recordUtf8;
    constexpr qsizetype kStep = qsizetype{256} << 10;
    for (qsizetype at = 0; at < record_.size(); at += kStep) {
        const qsizetype step = std::min(kStep, record_.size() - at);
        decryptor->decryptBlocks(record_.data() + at, step);
        recordUtf8.take(QByteArrayView(record_).sliced(at, step));
    }
    if (!stripPadding(record_)) {
        return sealFailure(SealFault::Padding, origin_, {});
    }
    if (!recordUtf8.finish()) {
        return recordNotUtf8Failure();
    }
    return std::exchange(record_, QByteArray());
}

} // namespace tarnwell::core
