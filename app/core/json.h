#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::core {

// Decoded JSON values keep their members in document order.
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused while parsing, so that no later recursive walk (text form,
// JSONPath descent, destruction) can exhaust the stack on hostile input.
inline constexpr int kMaxJsonDepth = 512;

// Strict RFC 8259 decoding of UTF-8 text. Throws FormatError on anything else.
Json parseJson(std::string_view utf8);

// Where a text of the source was left instead of being copied: source[offset, offset + size).
struct TextInPlace {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// parseJson, except that the member `name` of the top-level object, when its value is a text
// without escapes (a picture's Base64, say), is read as "" and its place in `utf8` comes back in
// `inPlace`: a text of tens of megabytes is not copied. `inPlace` is empty when there is no such
// member, or its (last) value is something else.
Json parseJsonLeavingText(std::string_view utf8, std::string_view name, std::optional<TextInPlace>& inPlace);

// The double nearest to a JSON number's text (RFC 8259 grammar, already checked), read the same
// under every locale. A number too small for a double reads as zero of its sign; one too large
// gives nothing.
std::optional<double> jsonNumberToDouble(std::string_view number);

// Compact JSON encoding; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dumpJson(const Json& value);

// Appends one code point to UTF-8 text.
void appendUtf8(std::string& out, char32_t codePoint);

// Decodes the string escape whose backslash comes just before `text` and appends its UTF-8 to `out`:
// one of \b \f \n \r \t \/ \\, the quote character `quote`, or \uXXXX (a surrogate pair as
// \uXXXX\uYYYY). Gives how many characters of `text` it took, or 0 when it is not a valid escape.
std::size_t appendEscape(std::string& out, std::string_view text, char quote);

// Equality as JSONPath defines it: numbers by value, objects regardless of member order.
bool jsonEquals(const Json& a, const Json& b);

} // namespace tarnwell::core
