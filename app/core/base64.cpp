#include "core/base64.h"

#include "core/cpu_features.h"
#include "core/large_buffers.h"
#include "core/wipe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarnwell::core {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;

using Alphabet = std::array<std::uint8_t, 256>;

constexpr Alphabet makeAlphabet(char c62, char c63)
{
    Alphabet digits{};
    digits.fill(kInvalid);
    for (int i = 0; i < 26; ++i) {
        digits['A' + i] = static_cast<std::uint8_t>(i);
        digits['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) {
        digits['0' + i] = static_cast<std::uint8_t>(52 + i);
    }
    digits[static_cast<unsigned char>(c62)] = 62;
    digits[static_cast<unsigned char>(c63)] = 63;
    return digits;
}

constexpr Alphabet kStandard = makeAlphabet('+', '/');
constexpr Alphabet kUrlSafe = makeAlphabet('-', '_');

const Alphabet& alphabetOf(QByteArray::Base64Options options)
{
    return options.testFlag(QByteArray::Base64UrlEncoding) ? kUrlSafe : kStandard;
}

// The value of one character, kInvalid outside the alphabet (every UTF-16 unit above 0xFF too).
template <typename Char> std::uint32_t digit(const Alphabet& alphabet, Char c)
{
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    return unit <= 0xFF ? alphabet[unit] : kInvalid;
}

// How many characters of `text` carry data: all of them, less a valid final padding of one or two
// "="; -1 when an "=" stands anywhere else or the padded length is not a multiple of four.
template <typename Char> qsizetype dataLength(const Char* text, qsizetype size)
{
    qsizetype data = size;
    while (data > 0 && size - data < 2 && text[data - 1] == Char('=')) {
        --data;
    }
    if (data < size && size % 4 != 0) {
        return -1;
    }
    return data;
}

#if defined(__x86_64__)
// Thirty-two characters at a time with AVX2: a large record's Base64 (its ciphertext, its picture)
// is decoded and checked several times faster than by the table.

// Which of 32 characters lie within `first`..`last`. Bytes of 0x80 and above compare as negative,
// so they lie within none of the ranges asked for (capital and small letters, digits).
__attribute__((target("avx2"))) inline __m256i within(__m256i in, char first, char last)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(in, _mm256_set1_epi8(static_cast<char>(first - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(last + 1)), in));
}

// Decodes whole blocks of 32 characters (24 bytes each) from the start of `text`, as decodeData
// does, and stops before the first block holding a character outside the alphabet of `c62` and
// `c63`. Gives the number of characters decoded, a multiple of 32; exactly 24 bytes are written
// per block, each block read whole first.
__attribute__((target("avx2"))) qsizetype decodeBlocksAvx2(const char* text, qsizetype size, char* out,
                                                           char c62, char c63)
{
    const __m256i storeSix = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i groupBytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                                2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i laneBytes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    qsizetype at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
        const __m256i upper = within(in, 'A', 'Z'), lower = within(in, 'a', 'z'),
                      digit = within(in, '0', '9');
        const __m256i is62 = _mm256_cmpeq_epi8(in, _mm256_set1_epi8(c62));
        const __m256i is63 = _mm256_cmpeq_epi8(in, _mm256_set1_epi8(c63));
        const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                              _mm256_or_si256(digit, _mm256_or_si256(is62, is63)));
        if (_mm256_movemask_epi8(valid) != -1) {
            break;
        }
        // Each character's value: letters and digits by their offset, the two others set outright.
        const __m256i offset =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(upper, _mm256_set1_epi8(-'A')),
                                            _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a'))),
                            _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
        __m256i values = _mm256_add_epi8(in, offset);
        values = _mm256_blendv_epi8(values, _mm256_set1_epi8(62), is62);
        values = _mm256_blendv_epi8(values, _mm256_set1_epi8(63), is63);
        // Four 6-bit values to one 24-bit group per 32-bit word, then the groups' bytes packed.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, groupBytes), laneBytes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + at / 4 * 3), storeSix, bytes);
    }
    return at;
}

// The character kinds pictureBase64Alphabet gathers, for whole blocks of 32 characters from the start
// of `text`: whether "+" or "/", "-" or "_", or anything outside both alphabets was seen. Gives the
// number of characters looked at: a multiple of 32, or all of them once one is invalid.
__attribute__((target("avx2"))) qsizetype
gatherKindsAvx2(const char* text, qsizetype size, bool& standardOnly, bool& urlSafeOnly, bool& invalid)
{
    __m256i standard = _mm256_setzero_si256();
    __m256i urlSafe = _mm256_setzero_si256();
    qsizetype at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
        const __m256i letterOrDigit = _mm256_or_si256(
            _mm256_or_si256(within(in, 'A', 'Z'), within(in, 'a', 'z')), within(in, '0', '9'));
        const __m256i plusOrSlash = _mm256_or_si256(_mm256_cmpeq_epi8(in, _mm256_set1_epi8('+')),
                                                    _mm256_cmpeq_epi8(in, _mm256_set1_epi8('/')));
        const __m256i dashOrUnderscore = _mm256_or_si256(_mm256_cmpeq_epi8(in, _mm256_set1_epi8('-')),
                                                         _mm256_cmpeq_epi8(in, _mm256_set1_epi8('_')));
        standard = _mm256_or_si256(standard, plusOrSlash);
        urlSafe = _mm256_or_si256(urlSafe, dashOrUnderscore);
        const __m256i valid = _mm256_or_si256(letterOrDigit, _mm256_or_si256(plusOrSlash, dashOrUnderscore));
        if (_mm256_movemask_epi8(valid) != -1) {
            invalid = true;
            return size; // nothing further can make the text valid
        }
    }
    standardOnly = !_mm256_testz_si256(standard, standard);
    urlSafeOnly = !_mm256_testz_si256(urlSafe, urlSafe);
    return at;
}
#endif

// Decodes `size` data characters into `out`, which may be the same memory as `text` (each group
// is read whole before its bytes are written, and bytes never overtake characters). Gives the
// number of bytes written, or -1 for a character outside the alphabet. Bits left over by a final
// group that does not fill a byte are dropped.
template <typename Char>
qsizetype decodeData(const Char* text, qsizetype size, char* out, const Alphabet& alphabet)
{
    char* const start = out;
    qsizetype at = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<Char, char>) {
        if (kHaveAvx2) {
            const bool urlSafe = &alphabet == &kUrlSafe;
            at = decodeBlocksAvx2(text, size, out, urlSafe ? '-' : '+', urlSafe ? '_' : '/');
            out += at / 4 * 3;
        }
    }
#endif
    for (; at + 4 <= size; at += 4) {
        const std::uint32_t a = digit(alphabet, text[at]), b = digit(alphabet, text[at + 1]),
                            c = digit(alphabet, text[at + 2]), d = digit(alphabet, text[at + 3]);
        if ((a | b | c | d) & 0x80) {
            return -1;
        }
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
        out += 3;
    }
    std::uint32_t bits = 0;
    int count = 0;
    for (; at < size; ++at) {
        const std::uint32_t value = digit(alphabet, text[at]);
        if (value & 0x80) {
            return -1;
        }
        bits = (bits << 6) | value;
        count += 6;
        if (count >= 8) {
            count -= 8;
            *out++ = static_cast<char>(bits >> count);
        }
    }
    return out - start;
}

template <typename Char>
std::optional<QByteArray> decode(const Char* text, qsizetype size, QByteArray::Base64Options options)
{
    const qsizetype data = dataLength(text, size);
    if (data < 0) {
        return std::nullopt;
    }
    QByteArray bytes = largeBuffer(data * 6 / 8);
    const qsizetype written = decodeData(text, data, bytes.data(), alphabetOf(options));
    if (written < 0) {
        wipeAndRelease(bytes); // what was decoded before the bad character
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> decodeBase64(QStringView text, QByteArray::Base64Options options)
{
    return decode(text.utf16(), text.size(), options);
}

std::optional<QByteArray> decodeBase64(QByteArrayView text, QByteArray::Base64Options options)
{
    return decode(text.data(), text.size(), options);
}

bool decodeBase64InPlace(QByteArray& buffer, qsizetype from, qsizetype size,
                         QByteArray::Base64Options options)
{
    char* text = buffer.data() + from; // detaches a shared buffer first
    const qsizetype data = dataLength(text, size);
    if (data < 0) {
        return false;
    }
    const qsizetype written = decodeData(text, data, buffer.data(), alphabetOf(options));
    if (written < 0) {
        return false;
    }
    buffer.truncate(written);
    return true;
}

void Base64Stream::decodeInto(const char* text, qsizetype size, QByteArray& out)
{
    const qsizetype at = out.size();
    out.resize(at + size * 6 / 8);
    const qsizetype written = decodeData(text, size, out.data() + at, kStandard);
    valid_ = written >= 0;
    out.truncate(valid_ ? at + written : at);
}

void Base64Stream::take(QByteArrayView text, QByteArray& out)
{
    qsizetype at = 0;
    if (valid_ && held_ > 0) {
        while (held_ < 4 && at < text.size()) {
            group_[held_++] = text[at++];
        }
        if (at == text.size()) {
            return; // it may be the last group
        }
        decodeInto(group_, 4, out); // more follows: a whole group, and not the last
        held_ = 0;
    }
    const qsizetype rest = text.size() - at;
    if (!valid_ || rest == 0) {
        return;
    }
    const qsizetype last = rest % 4 == 0 ? 4 : rest % 4;
    decodeInto(text.data() + at, rest - last, out);
    std::memcpy(group_, text.data() + at + rest - last, static_cast<std::size_t>(last));
    held_ = last;
}

void Base64Stream::finish(QByteArray& out)
{
    // What came before the last group is whole groups, so its length tells the padding's rule.
    const qsizetype data = dataLength(group_, held_);
    if (valid_ && data < 0) {
        valid_ = false;
    }
    if (valid_) {
        decodeInto(group_, data, out);
    }
    held_ = 0;
}

std::optional<QByteArray::Base64Options> pictureBase64Alphabet(QByteArrayView text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const qsizetype data = dataLength(text.data(), text.size());
    if (data < 0) {
        return std::nullopt;
    }
    // One pass (the text may be tens of megabytes): each character's kind, gathered. "-" or "_"
    // rule the standard alphabet out, "+" or "/" the URL-safe one; with neither, both alphabets
    // read the text alike.
    enum Kind : std::uint8_t { Common = 0, StandardOnly = 1, UrlSafeOnly = 2, Invalid = 4 };
    static constexpr std::array<std::uint8_t, 256> kKinds = [] {
        std::array<std::uint8_t, 256> kinds{};
        for (int c = 0; c < 256; ++c) {
            const bool standard = kStandard[static_cast<std::size_t>(c)] != kInvalid;
            const bool urlSafe = kUrlSafe[static_cast<std::size_t>(c)] != kInvalid;
            kinds[static_cast<std::size_t>(c)] = standard && urlSafe ? Common
                                                 : standard          ? StandardOnly
                                                 : urlSafe           ? UrlSafeOnly
                                                                     : Invalid;
        }
        return kinds;
    }();
    std::uint8_t seen = Common;
    qsizetype at = 0;
#if defined(__x86_64__)
    if (kHaveAvx2) {
        bool standardOnly = false, urlSafeOnly = false, invalid = false;
        at = gatherKindsAvx2(text.data(), data, standardOnly, urlSafeOnly, invalid);
        seen = (standardOnly ? StandardOnly : Common) | (urlSafeOnly ? UrlSafeOnly : Common) |
               (invalid ? Invalid : Common);
    }
#endif
    for (const char c : text.sliced(at, data - at)) {
        seen |= kKinds[static_cast<unsigned char>(c)];
    }
    if ((seen & Invalid) != 0 || seen == (StandardOnly | UrlSafeOnly)) {
        return std::nullopt;
    }
    return seen == UrlSafeOnly ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
}

std::optional<QByteArray> decodePictureBase64(QByteArrayView text)
{
    const auto alphabet = pictureBase64Alphabet(text);
    return alphabet ? decodeBase64(text, *alphabet) : std::nullopt;
}

std::optional<qsizetype> decodePictureBase64InPlace(char* text, qsizetype size)
{
    const auto alphabet = pictureBase64Alphabet(QByteArrayView(text, size));
    if (!alphabet) {
        return std::nullopt;
    }
    return decodeData(text, dataLength(text, size), text, alphabetOf(*alphabet)); // checked: never -1
}

Base64Reader::Base64Reader(QByteArray text, QByteArray::Base64Options alphabet)
    : text_(std::move(text)), alphabet_(alphabet), size_(dataLength(text_.constData(), text_.size()) * 6 / 8)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 Base64Reader::readData(char* data, qint64 maxSize)
{
    const Alphabet& alphabet = alphabetOf(alphabet_);
    const qsizetype textData = dataLength(text_.constData(), text_.size());
    const qint64 count = std::min(maxSize, size_ - pos());
    qint64 done = 0;
    while (done < count) {
        const qint64 at = pos() + done;
        const qint64 group = at / 3;
        const qint64 skip = at % 3;
        const qint64 wholeGroups = (count - done) / 3;
        if (skip == 0 && wholeGroups > 0 && (group + wholeGroups) * 4 <= textData) {
            // Whole groups go straight into the reader's buffer.
            done += decodeData(text_.constData() + group * 4, wholeGroups * 4, data + done, alphabet);
            continue;
        }
        // A group read in part: decode it aside and take what is asked for.
        char bytes[3];
        const qsizetype characters = std::min<qsizetype>(4, textData - group * 4);
        const qsizetype decoded = decodeData(text_.constData() + group * 4, characters, bytes, alphabet);
        const qint64 take = std::min<qint64>(decoded - skip, count - done);
        if (take <= 0) {
            break;
        }
        std::memcpy(data + done, bytes + skip, static_cast<std::size_t>(take));
        done += take;
    }
    return done;
}

} // namespace tarnwell::core
