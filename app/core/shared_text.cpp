#include "core/shared_text.h"

#include "core/wipe.h"

#include <QLatin1StringView>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnwell::core {

qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    const auto count = [&units](unsigned char byte) {
        units += (byte & 0xC0) != 0x80; // not a continuation byte
        units += byte >= 0xF0;          // a four-byte sequence needs a surrogate pair
    };
    // Eight ASCII bytes at a time, eight units: a picture's Base64 of tens of megabytes is counted
    // for the record's console lines.
    const char* at = utf8.data();
    const char* const end = at + utf8.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if ((word & 0x8080808080808080ULL) == 0) {
            units += 8;
        } else {
            std::for_each(at, at + 8, [&count](char c) { count(static_cast<unsigned char>(c)); });
        }
    }
    std::for_each(at, end, [&count](char c) { count(static_cast<unsigned char>(c)); });
    return units;
}

SharedText::SharedText(QString utf16) : utf16_(std::move(utf16)), size_(utf16_.size()), form_(Form::Utf16) {}

SharedText& SharedText::operator=(SharedText other) noexcept
{
    bytes_.swap(other.bytes_);
    utf16_.swap(other.utf16_);
    std::swap(from_, other.from_);
    std::swap(size_, other.size_);
    std::swap(form_, other.form_);
    std::swap(ascii_, other.ascii_);
    return *this; // `other` goes with what this held
}

SharedText::~SharedText()
{
    wipeAndRelease(bytes_);
    wipeAndRelease(utf16_);
}

SharedText SharedText::fromLatin1(QByteArray latin1)
{
    SharedText text;
    text.bytes_ = std::move(latin1);
    text.size_ = text.bytes_.size();
    return text;
}

namespace {

// UTF-8 to UTF-16, keeping a U+FEFF at the start as the character it is (QString::fromUtf8
// drops it); each invalid sequence becomes U+FFFD.
QString decodeUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// One character per byte, without a UTF-16 copy between.
QByteArray latin1ToUtf8(QByteArrayView latin1)
{
    QByteArray utf8;
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.append(c);
        } else {
            utf8.append(static_cast<char>(0xC0 | (byte >> 6)))
                .append(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

} // namespace

SharedText SharedText::fromUtf8(QByteArray utf8)
{
    // A leading byte-order mark only names the encoding: it is no character of the text, which
    // starts past it (a view, not a copy).
    const qsizetype from = QByteArrayView(utf8).startsWith(kUtf8ByteOrderMark) ? 3 : 0;
    const QByteArrayView characters = QByteArrayView(utf8).sliced(from);
    SharedText text;
    if (isAscii(characters)) {
        text = fromLatin1(std::move(utf8));
        text.ascii_ = true;
        text.size_ -= from;
    } else if (!characters.isValidUtf8()) {
        SharedText decoded(decodeUtf8(characters));
        wipeAndRelease(utf8);
        return decoded;
    } else {
        text.size_ = utf16Length(characters);
        text.bytes_ = std::move(utf8);
        text.form_ = Form::Utf8;
    }
    text.from_ = from;
    return text;
}

SharedText SharedText::fromValidUtf8(QByteArray utf8, qsizetype utf16Size, bool ascii)
{
    if (QByteArrayView(utf8).startsWith(kUtf8ByteOrderMark)) {
        return fromUtf8(std::move(utf8)); // the mark is no character: the counts do not hold
    }
    if (ascii) {
        SharedText text = fromLatin1(std::move(utf8));
        text.ascii_ = true;
        return text;
    }
    SharedText text;
    text.size_ = utf16Size;
    text.bytes_ = std::move(utf8);
    text.form_ = Form::Utf8;
    return text;
}

SharedText SharedText::sliced(qsizetype from, qsizetype count) const
{
    Q_ASSERT(from >= 0 && count >= 0 && from + count <= size_);
    if (form_ == Form::Utf8) {
        return SharedText(toString()).sliced(from, count);
    }
    SharedText part = *this;
    part.from_ += from;
    part.size_ = count;
    return part;
}

QString SharedText::toString() const
{
    switch (form_) {
    case Form::Latin1:
        return QLatin1StringView(latin1()).toString();
    case Form::Utf8:
        return decodeUtf8(utf8());
    case Form::Utf16:
        break;
    }
    return utf16().toString();
}

QByteArray SharedText::toUtf8() const
{
    switch (form_) {
    case Form::Latin1:
        if (!ascii_ && !isAscii(latin1())) {
            return latin1ToUtf8(latin1());
        }
        return from_ == 0 && size_ == bytes_.size() ? bytes_ : latin1().toByteArray();
    case Form::Utf8:
        return from_ == 0 ? bytes_ : utf8().toByteArray();
    case Form::Utf16:
        break;
    }
    return utf16().toUtf8();
}

bool operator==(const SharedText& a, const SharedText& b)
{
    using Form = SharedText::Form;
    if (a.size_ != b.size_) {
        return false;
    }
    if (a.form_ == b.form_) {
        switch (a.form_) {
        case Form::Latin1:
            return a.latin1() == b.latin1();
        case Form::Utf8:
            return a.utf8() == b.utf8();
        case Form::Utf16:
            return a.utf16() == b.utf16();
        }
    }
    if (a.form_ == Form::Utf16 && b.form_ == Form::Latin1) {
        return a.utf16() == QLatin1StringView(b.latin1());
    }
    if (a.form_ == Form::Latin1 && b.form_ == Form::Utf16) {
        return b == a;
    }
    return a.toString() == b.toString();
}

namespace {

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

Utf8Stream::~Utf8Stream()
{
    wipeAndRelease(carry_);
}

void Utf8Stream::take(QByteArrayView bytes)
{
    if (!valid_) {
        return;
    }
    qsizetype at = 0;
    if (!carry_.isEmpty()) {
        const qsizetype length = sequenceLength(carry_[0]);
        at = std::min(length - carry_.size(), bytes.size());
        carry_.append(bytes.first(at));
        if (carry_.size() < length) {
            return;
        }
        valid_ = QByteArrayView(carry_).isValidUtf8();
        carry_.clear();
    }
    qsizetype cut = bytes.size();
    for (qsizetype i = bytes.size() - 1; i >= std::max(at, bytes.size() - 4); --i) {
        if (!isContinuation(bytes[i])) {
            if (i + sequenceLength(bytes[i]) > bytes.size()) {
                cut = i;
            }
            break;
        }
    }
    valid_ = valid_ && bytes.sliced(at, cut - at).isValidUtf8();
    carry_ = valid_ ? bytes.sliced(cut).toByteArray() : QByteArray();
}

bool Utf8Stream::finish()
{
    valid_ = valid_ && carry_.isEmpty();
    return valid_;
}

bool isAscii(QByteArrayView bytes)
{
    // Eight bytes at a time: this runs over whole bodies of tens of megabytes.
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    std::uint64_t high = 0;
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        high |= word;
    }
    for (; at != end; ++at) {
        high |= static_cast<unsigned char>(*at);
    }
    return (high & 0x8080808080808080ULL) == 0;
}

} // namespace tarnwell::core
