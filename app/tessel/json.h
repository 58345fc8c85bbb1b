#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Decoded JSON values keep their members in document order.
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused while parsing, so that no later recursive walk (text form,
// JSONPath descent, destruction) can exhaust the stack on hostile input.
inline constexpr int kMaxJsonDepth = 512;

// Strict RFC 8259 decoding of UTF-8 text. Throws FormatError on anything else.
Json parseJson(std::string_view utf8);

// Compact JSON encoding; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dumpJson(const Json& value);

// Equality as JSONPath defines it: numbers by value, objects regardless of member order.
bool jsonEquals(const Json& a, const Json& b);
