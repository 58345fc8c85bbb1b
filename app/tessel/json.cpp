#include "tessel/json.h"

#include "tessel/errors.h"

#include <algorithm>

Json parseJson(std::string_view utf8)
{
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
            if (depth >= kMaxJsonDepth) {
                throw FormatError("JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            }
        }
        return true;
    };
    // A raw NUL is never valid JSON, and the parser would take it for the end of the input.
    if (utf8.find('\0') != std::string_view::npos) {
        throw FormatError("a NUL byte is not valid in JSON text");
    }
    try {
        return Json::parse(utf8.begin(), utf8.end(), limitDepth, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::exception& e) {
        throw FormatError(e.what());
    }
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
