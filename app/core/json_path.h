#pragma once

#include "core/json.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnwell::core {

// A compiled RFC 9535 JSONPath query.
//
// The whole grammar is supported: names, wildcards, indices, slices, descendants, filters with
// comparisons and logical operators, and the standard functions length, count, match, search and
// value, with their type rules. Every query outside the grammar (or ill-typed) is refused with a
// FormatError at compile time.
class JsonPath {
  public:
    // One evaluation takes at most this many steps; beyond it, select() throws FormatError. A step
    // is a selector tried on a node, a node selected (into the result or any list on the way,
    // filters included), a term of a filter evaluated or a pair of values compared; a scan of a
    // large object or a long text counts one per so many members or bytes. A step takes well under
    // a microsecond, and ten million selected nodes are 80 MB of pointers.
    static constexpr std::size_t kMaxSteps = 10'000'000;

    // One evaluation gives the regular expressions of match() and search() at most this much
    // work in all, counted in the engine's own unit (that of its match limit, about one step of
    // backtracking); beyond it, select() throws FormatError. One match may take all of it.
    static constexpr std::size_t kMaxRegexWork = 10'000'000;

    // A result whose values come to more text than this (as compact JSON, estimated) and more
    // than the whole document is refused: a value nested inside another selected one is written
    // out again, so that $..* on a deeply nested document would multiply it.
    static constexpr std::size_t kMaxResultBytes = std::size_t{64} << 20;

    static JsonPath compile(std::string_view query);

    // The node list, in the order the query yields it. Pointers reach into `root`. Throws
    // FormatError past any of the budgets above.
    std::vector<const Json*> select(const Json& root) const;

    JsonPath(JsonPath&&) noexcept;
    JsonPath& operator=(JsonPath&&) noexcept;
    ~JsonPath();

    struct Query; // the parsed form, private to the implementation

  private:
    explicit JsonPath(std::unique_ptr<Query> query);
    std::unique_ptr<Query> query_;
};

} // namespace tarnwell::core
