#pragma once

#include "core/json.h"

#include <cstddef>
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
    // One evaluation takes at most this many steps, a step being a node selected (into the result
    // or any list on the way, filters included) or visited by a descendant segment; beyond it,
    // select() throws FormatError. Ten million selected nodes are 80 MB of pointers.
    static constexpr std::size_t kMaxSteps = 10'000'000;

    static JsonPath compile(std::string_view query);

    // The node list, in the order the query yields it. Pointers reach into `root`. Throws
    // FormatError past kMaxSteps, and when a regular expression hits the engine's limit.
    std::vector<const Json*> select(const Json& root) const;

    JsonPath(JsonPath&&) noexcept;
    JsonPath& operator=(JsonPath&&) noexcept;
    ~JsonPath();

    struct Query; // the parsed form, private to the implementation

  private:
    explicit JsonPath(std::unique_ptr<Query> query);
    std::unique_ptr<Query> query_;
};
