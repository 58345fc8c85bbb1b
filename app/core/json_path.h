#pragma once

#include "core/json.h"

#include <memory>
#include <string_view>
#include <vector>

// A compiled RFC 9535 JSONPath query.
//
// The whole grammar is supported: names, wildcards, indices, slices, descendants, filters with
// comparisons and logical operators, and the standard functions length, count, match, search and
// value, with their type rules. Every query outside the grammar (or ill-typed) is refused with a
// FormatError at compile time.
class JsonPath {
public:
    static JsonPath compile(std::string_view query);

    // The node list, in the order the query yields it. Pointers reach into `root`.
    std::vector<const Json*> select(const Json& root) const;

    JsonPath(JsonPath&&) noexcept;
    JsonPath& operator=(JsonPath&&) noexcept;
    ~JsonPath();

    struct Query; // the parsed form, private to the implementation

private:
    explicit JsonPath(std::unique_ptr<Query> query);
    std::unique_ptr<Query> query_;
};
