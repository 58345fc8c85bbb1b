#pragma once

// The parsed form of a JSONPath query, shared by the parser (json_path_parser.cpp), the I-Regexp
// check (json_path_iregexp.cpp) and the evaluator (json_path_eval.cpp), and by nothing else.

#include "core/json_path.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::core {

namespace json_path {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Selector {
    enum class Kind { Name, Wildcard, Index, Slice, Filter } kind;
    std::string name;
    std::int64_t index = 0;
    std::optional<std::int64_t> start, end;
    std::int64_t step = 1;
    ExprPtr filter;
};

struct Segment {
    bool descendant = false;
    std::vector<Selector> selectors;
};

enum class Function { Length, Count, Match, Search, Value };
enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

} // namespace json_path

struct JsonPath::Query {
    bool relative = false; // starts at "@" (the current node) instead of "$"
    std::vector<json_path::Segment> segments;

    // A singular query names at most one node: names and indices only, no descendants.
    bool singular() const
    {
        for (const json_path::Segment& segment : segments) {
            if (segment.descendant || segment.selectors.size() != 1) {
                return false;
            }
            const auto kind = segment.selectors.front().kind;
            if (kind != json_path::Selector::Kind::Name && kind != json_path::Selector::Kind::Index) {
                return false;
            }
        }
        return true;
    }
};

namespace json_path {

using Query = JsonPath::Query;

struct Expr {
    enum class Kind { Or, And, Not, Compare, Path, Call, Literal } kind;
    std::vector<ExprPtr> operands; // Or/And/Not/Compare operands, Call arguments
    CompareOp op = CompareOp::Eq;
    Function function = Function::Length;
    std::unique_ptr<Query> query;
    Json literal;
};

// I-Regexp (RFC 9485) to the PCRE dialect: "." must not match line breaks, and the rest carries
// over; a whole-text match is anchored at both ends. Nothing for a pattern that is not I-Regexp;
// a match with it is then false. Throws FormatError for an I-Regexp the engine cannot take (a
// repeat count beyond its bounds, say).
std::optional<QString> translateIRegexp(const std::string& pattern, bool wholeText);

} // namespace json_path

} // namespace tarnwell::core
