#include "core/json.h"

#include "core/cpu_features.h"
#include "core/errors.h"
#include "core/large_buffers.h"

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarnwell::core {

namespace {

std::optional<char32_t> hex4(std::string_view text)
{
    if (text.size() < 4) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (const char c : text.substr(0, 4)) {
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

#if defined(__x86_64__)
// Skips whole blocks of 32 plain string bytes (see below) from `at`: where the first block holding
// a quote, a backslash or a control character begins, or where fewer than 32 bytes are left.
__attribute__((target("avx2"))) const char* plainBlocksEnd(const char* at, const char* end)
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i lastControl = _mm256_set1_epi8(0x1F);
    for (; end - at >= 32; at += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(in, lastControl), lastControl);
        const __m256i stop = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(in, quote), _mm256_cmpeq_epi8(in, backslash)), control);
        if (!_mm256_testz_si256(stop, stop)) {
            break;
        }
    }
    return at;
}
#endif

// Where the run of plain string bytes from `at` ends: at the first quote, backslash or control
// character, or at `end`. Many bytes at a time, since a picture's Base64 is one run of tens of
// megabytes; a block holding one of them is gone through byte by byte.
const char* plainRunEnd(const char* at, const char* end)
{
#if defined(__x86_64__)
    if (kHaveAvx2) {
        at = plainBlocksEnd(at, end);
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighBits) != 0; };
    const auto hasByteBelow = [](std::uint64_t word, unsigned char limit) {
        return ((word - kOnes * limit) & ~word & kHighBits) != 0; // exact for any limit up to 0x80
    };
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\')) ||
            hasByteBelow(word, 0x20)) {
            break;
        }
    }
    while (at != end && *at != '"' && *at != '\\' && static_cast<unsigned char>(*at) >= 0x20) {
        ++at;
    }
    return at;
}

// A strict RFC 8259 parser that builds the JSON library's values directly. Records carry a
// picture of tens of megabytes inside one string; this reads such a string in one pass and
// keeps one copy of it, where the library's own parser reads it byte by byte into three.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size())
    {
    }

    // The top-level object's member `name` is read as "" when its value is a plain text, which is
    // left where it is (textInPlace() says where).
    void leaveTextInPlace(std::string_view name) { inPlaceName_ = name; }
    const std::optional<TextInPlace>& textInPlace() const { return inPlace_; }

    Json parseDocument()
    {
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") {
            p_ += 3; // a byte order mark may be ignored
        }
        Json value = parseValue();
        skipBlanks();
        if (p_ != end_) {
            fail("unexpected text after the JSON value");
        }
        return value;
    }

  private:
    [[noreturn]] void fail(const char* why) const { throw FormatError(std::string("invalid JSON: ") + why); }

    void skipBlanks()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    bool consumeWord(std::string_view word)
    {
        if (std::string_view(p_, static_cast<std::size_t>(end_ - p_)).starts_with(word)) {
            p_ += word.size();
            return true;
        }
        return false;
    }

    Json parseValue()
    {
        skipBlanks();
        if (p_ == end_) {
            fail("unexpected end of text");
        }
        switch (*p_) {
        case '{':
            return parseObject();
        case '[':
            return parseArray();
        case '"':
            return parseString();
        case 't':
            if (consumeWord("true")) {
                return true;
            }
            break;
        case 'f':
            if (consumeWord("false")) {
                return false;
            }
            break;
        case 'n':
            if (consumeWord("null")) {
                return nullptr;
            }
            break;
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                return parseNumber();
            }
        }
        fail("unexpected character");
    }

    void enter()
    {
        if (++depth_ > kMaxJsonDepth) {
            fail("nesting is too deep");
        }
        ++p_;
    }

    Json parseObject()
    {
        enter();
        Json object = Json::object();
        if (leave('}')) {
            return object;
        }
        // The members go straight to the end of the ordered map: its own insert searches every
        // member, which makes an object of many members quadratic. Names are looked up in a hash
        // index instead, made once the object is large enough for it to pay.
        auto& members = object.get_ref<Json::object_t&>();
        MemberIndex index;
        while (true) {
            skipBlanks();
            if (p_ == end_ || *p_ != '"') {
                fail("expected a member name");
            }
            std::string name = parseString();
            skipBlanks();
            if (p_ == end_ || *p_++ != ':') {
                fail("expected \":\"");
            }
            Json value = depth_ == 1 && !inPlaceName_.empty() && name == inPlaceName_ ? parseValueInPlace()
                                                                                      : parseValue();
            // A repeated name keeps its first place and its last value.
            if (const auto at = findMember(members, index, name)) {
                members.begin()[static_cast<std::ptrdiff_t>(*at)].second = std::move(value);
            } else {
                members.emplace_back(std::move(name), std::move(value));
                if (!index.empty() || members.size() == kIndexFrom) {
                    extendIndex(members, index);
                }
            }
            if (!nextItem('}')) {
                return object;
            }
        }
    }

    // A plain text (no escape) stays in the source, read as ""; anything else is read as usual.
    Json parseValueInPlace()
    {
        inPlace_.reset(); // the last value of a repeated name counts
        skipBlanks();
        if (p_ == end_ || *p_ != '"') {
            return parseValue();
        }
        const char* const run = p_ + 1;
        const char* const at = plainRunEnd(run, end_);
        if (at == end_ || *at != '"') {
            return parseValue(); // an escape, or a fault that the usual reading reports
        }
        if (!QByteArrayView(run, at - run).isValidUtf8()) {
            fail("a string is not valid UTF-8");
        }
        inPlace_ = TextInPlace{static_cast<std::size_t>(run - begin_), static_cast<std::size_t>(at - run)};
        p_ = at + 1;
        return std::string();
    }

    Json parseArray()
    {
        enter();
        Json array = Json::array();
        if (leave(']')) {
            return array;
        }
        while (true) {
            array.push_back(parseValue());
            if (!nextItem(']')) {
                return array;
            }
        }
    }

    // A string at least this long (a picture, say) gets a buffer of its own size at once.
    static constexpr std::size_t kLargeString = std::size_t{2} << 20;

    // Objects with fewer members than this are searched member by member.
    static constexpr std::size_t kIndexFrom = 16;
    using MemberIndex = std::unordered_map<std::string, std::size_t>;

    static std::optional<std::size_t> findMember(const Json::object_t& members, const MemberIndex& index,
                                                 const std::string& name)
    {
        if (!index.empty()) {
            const auto it = index.find(name);
            return it == index.end() ? std::nullopt : std::optional(it->second);
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members.begin()[static_cast<std::ptrdiff_t>(i)].first == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Adds the newest member to the index, or the first kIndexFrom members at once.
    static void extendIndex(const Json::object_t& members, MemberIndex& index)
    {
        for (std::size_t i = index.empty() ? 0 : members.size() - 1; i < members.size(); ++i) {
            index.emplace(members.begin()[static_cast<std::ptrdiff_t>(i)].first, i);
        }
    }

    // Past blanks, takes the closing bracket and leaves the container; false when it is not there.
    bool leave(char closing)
    {
        skipBlanks();
        if (p_ == end_ || *p_ != closing) {
            return false;
        }
        ++p_;
        --depth_;
        return true;
    }

    // After an item: true past a ",", false past the closing bracket; anything else fails.
    bool nextItem(char closing)
    {
        skipBlanks();
        if (p_ != end_ && *p_ == ',') {
            ++p_;
            return true;
        }
        if (!leave(closing)) {
            fail(closing == '}' ? "expected \",\" or \"}\"" : "expected \",\" or \"]\"");
        }
        return false;
    }

    std::string parseString()
    {
        ++p_; // the opening quote
        std::string out;
        while (true) {
            // The plain run up to the next quote, escape or control character, checked and copied whole.
            const char* run = p_;
            p_ = plainRunEnd(p_, end_);
            const QByteArrayView plain(run, p_ - run);
            if (!plain.isValidUtf8()) {
                fail("a string is not valid UTF-8");
            }
            const auto length = static_cast<std::size_t>(p_ - run);
            if (out.empty() && length >= kLargeString) {
                out.reserve(length); // one allocation
            }
            out.append(run, length);
            if (p_ == end_) {
                fail("unterminated string");
            }
            const char c = *p_++;
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                fail("control character in a string");
            }
            if (p_ == end_) {
                fail("unterminated string");
            }
            const std::string_view escape(p_, static_cast<std::size_t>(end_ - p_));
            std::size_t taken = appendEscape(out, escape, '"');
            if (taken == 0) {
                taken = appendLoneSurrogate(out, escape);
            }
            if (taken == 0) {
                fail("bad escape");
            }
            p_ += taken;
        }
    }

    // The grammar allows \uXXXX of a surrogate without its partner, which names no character. It
    // reads as U+FFFD, the replacement character, so that every string stays valid UTF-8.
    static std::size_t appendLoneSurrogate(std::string& out, std::string_view escape)
    {
        if (!escape.starts_with('u')) {
            return 0;
        }
        const auto unit = hex4(escape.substr(1));
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            return 0;
        }
        appendUtf8(out, 0xFFFD);
        return 5;
    }

    Json parseNumber()
    {
        const char* begin = p_;
        const auto digits = [&] {
            const char* from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            return p_ - from;
        };
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ != end_ && *p_ == '0') {
            ++p_;
        } else if (digits() == 0) {
            fail("bad number");
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            if (digits() == 0) {
                fail("bad number");
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (digits() == 0) {
                fail("bad number");
            }
        }
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                if (std::from_chars(begin, p_, value).ec == std::errc()) {
                    return value;
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(begin, p_, value).ec == std::errc()) {
                    return value;
                }
            }
        }
        const auto value = jsonNumberToDouble(std::string_view(begin, static_cast<std::size_t>(p_ - begin)));
        if (!value) {
            fail("number out of range");
        }
        return *value;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view inPlaceName_;
    std::optional<TextInPlace> inPlace_;
    int depth_ = 0;
};

} // namespace

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// The code point of "XXXX" or "XXXX\uYYYY" (a surrogate pair) at the start of `text`, and how
// many characters it took. Nothing for bad digits or a surrogate without its partner.
std::optional<std::pair<char32_t, std::size_t>> unicodeEscape(std::string_view text)
{
    const auto first = hex4(text);
    if (!first || (*first >= 0xDC00 && *first <= 0xDFFF)) {
        return std::nullopt;
    }
    if (*first < 0xD800 || *first > 0xDBFF) {
        return std::pair{*first, std::size_t{4}};
    }
    if (!text.substr(4).starts_with("\\u")) {
        return std::nullopt;
    }
    const auto low = hex4(text.substr(6));
    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        return std::nullopt;
    }
    return std::pair{0x10000 + ((*first - 0xD800) << 10) + (*low - 0xDC00), std::size_t{10}};
}

} // namespace

std::size_t appendEscape(std::string& out, std::string_view text, char quote)
{
    if (text.empty()) {
        return 0;
    }
    switch (const char e = text.front()) {
    case 'b':
        out += '\b';
        return 1;
    case 'f':
        out += '\f';
        return 1;
    case 'n':
        out += '\n';
        return 1;
    case 'r':
        out += '\r';
        return 1;
    case 't':
        out += '\t';
        return 1;
    case '/':
    case '\\':
        out += e;
        return 1;
    case 'u':
        if (const auto escape = unicodeEscape(text.substr(1))) {
            appendUtf8(out, escape->first);
            return 1 + escape->second;
        }
        return 0;
    default:
        if (e == quote) {
            out += e;
            return 1;
        }
        return 0;
    }
}

namespace {

// Whether a number that does not fit a double is too small rather than too large: the decimal
// exponent of its first significant digit is negative.
bool isTooSmall(std::string_view number)
{
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = digits.starts_with('-');
        digits.remove_prefix(digits.starts_with('-') || digits.starts_with('+') ? 1 : 0);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc()) {
            return negative; // beyond any mantissa's reach: the exponent's sign decides
        }
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    const std::int64_t position = first < point ? static_cast<std::int64_t>(point - first - 1)
                                                : -static_cast<std::int64_t>(first - point);
    return exponent < -position; // not exponent + position < 0: the exponent may be as large as int64 goes
}

} // namespace

std::optional<double> jsonNumberToDouble(std::string_view number)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc() && end == number.data() + number.size()) {
        return value;
    }
    if (ec == std::errc::result_out_of_range && isTooSmall(number)) {
        return number.starts_with('-') ? -0.0 : 0.0;
    }
    return std::nullopt;
}

Json parseJson(std::string_view utf8)
{
    return JsonReader(utf8).parseDocument();
}

Json parseJsonLeavingText(std::string_view utf8, std::string_view name, std::optional<TextInPlace>& inPlace)
{
    JsonReader reader(utf8);
    reader.leaveTextInPlace(name);
    Json value = reader.parseDocument();
    inPlace = value.is_object() ? reader.textInPlace() : std::nullopt;
    return value;
}

std::string dumpJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool jsonEquals(const Json& a, const Json& b)
{
    if (a.is_number() && b.is_number()) {
        return a == b; // compares integers and reals by value
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array()) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), jsonEquals);
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonEquals(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

} // namespace tarnwell::core
