// The JSONPath evaluator: a parsed query over a document, within the budgets of one evaluation.
#include "core/errors.h"
#include "core/json_path_internal.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnwell::core {

namespace json_path {
namespace {

using Nodes = std::vector<const Json*>;
// The value of a comparable: nothing, a node of the document, or a value computed by a function.
using ComparableValue = std::variant<std::monostate, const Json*, Json>;

const Json* valuePointer(const ComparableValue& v)
{
    if (const auto* node = std::get_if<const Json*>(&v)) {
        return *node;
    }
    if (const auto* owned = std::get_if<Json>(&v)) {
        return owned;
    }
    return nullptr;
}

std::size_t codePointCount(const std::string& utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

// A pattern compiled under growing limits of work, so that the work a match takes is known
// within a factor of ten: the engine reports when it runs out of its limit, never how much of it
// a successful match used.
class LimitedPattern {
  public:
    static constexpr std::size_t kFirstLimit = 100; // enough for most matches on ordinary texts

    explicit LimitedPattern(QString translated) : translated_(std::move(translated)) {}

    static std::size_t limitAt(std::size_t level)
    {
        std::size_t limit = kFirstLimit;
        for (std::size_t i = 0; i < level && limit < JsonPath::kMaxRegexWork; ++i) {
            limit *= 10;
        }
        return std::min(limit, JsonPath::kMaxRegexWork);
    }

    // The pattern under the limit of `level`; the engine takes the limit from the pattern's head.
    const QRegularExpression& at(std::size_t level)
    {
        while (compiled_.size() <= level) {
            compiled_.emplace_back(QStringLiteral("(*LIMIT_MATCH=%1)").arg(limitAt(compiled_.size())) +
                                   translated_);
        }
        return compiled_[level];
    }

  private:
    QString translated_;
    std::vector<QRegularExpression> compiled_;
};

class Evaluator {
  public:
    explicit Evaluator(const Json& root) : root_(root) {}

    Nodes select(const Query& query, const Json& current) const
    {
        Nodes nodes{query.relative ? &current : &root_};
        for (const Segment& segment : query.segments) {
            Nodes next;
            for (const Json* node : nodes) {
                if (segment.descendant) {
                    visitDescendants(*node, segment, next);
                } else {
                    applySelectors(*node, segment, next);
                }
            }
            nodes = std::move(next);
        }
        return nodes;
    }

  private:
    void visitDescendants(const Json& node, const Segment& segment, Nodes& out) const
    {
        applySelectors(node, segment, out);
        if (node.is_structured()) {
            for (const Json& child : node) {
                visitDescendants(child, segment, out);
            }
        }
    }

    void applySelectors(const Json& node, const Segment& segment, Nodes& out) const
    {
        for (const Selector& selector : segment.selectors) {
            // Each try counts, selecting or not: a segment of many names that match nothing
            // costs as much as one that matches them all.
            spend();
            apply(selector, node, out);
        }
    }

    void apply(const Selector& selector, const Json& node, Nodes& out) const
    {
        switch (selector.kind) {
        case Selector::Kind::Name:
            if (const Json* member = findMember(node, selector.name)) {
                add(out, member);
            }
            return;
        case Selector::Kind::Wildcard:
            if (node.is_structured()) {
                for (const Json& child : node) {
                    add(out, &child);
                }
            }
            return;
        case Selector::Kind::Index:
            if (node.is_array()) {
                const auto size = static_cast<std::int64_t>(node.size());
                const std::int64_t i = selector.index < 0 ? size + selector.index : selector.index;
                if (i >= 0 && i < size) {
                    add(out, &node[static_cast<std::size_t>(i)]);
                }
            }
            return;
        case Selector::Kind::Slice:
            if (node.is_array()) {
                applySlice(selector, node, out);
            }
            return;
        case Selector::Kind::Filter:
            if (node.is_structured()) {
                for (const Json& child : node) {
                    if (isTrue(*selector.filter, child)) {
                        add(out, &child);
                    }
                }
            }
            return;
        }
    }

    void applySlice(const Selector& s, const Json& array, Nodes& out) const
    {
        const auto len = static_cast<std::int64_t>(array.size());
        const std::int64_t step = s.step;
        if (step == 0) {
            return;
        }
        const auto normalize = [len](std::int64_t i) { return i >= 0 ? i : len + i; };
        const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
            return std::min(std::max(v, lo), hi);
        };
        const auto at = [&](std::int64_t i) { add(out, &array[static_cast<std::size_t>(i)]); };
        if (step > 0) {
            const std::int64_t lower = clamp(normalize(s.start.value_or(0)), 0, len);
            const std::int64_t upper = clamp(normalize(s.end.value_or(len)), 0, len);
            for (std::int64_t i = lower; i < upper; i += step) {
                at(i);
            }
        } else {
            const std::int64_t upper = clamp(normalize(s.start.value_or(len - 1)), -1, len - 1);
            const std::int64_t lower = clamp(s.end ? normalize(*s.end) : -1, -1, len - 1);
            for (std::int64_t i = upper; lower < i; i += step) {
                at(i);
            }
        }
    }

    bool isTrue(const Expr& e, const Json& current) const
    {
        spend(); // every term, so that a long chain costs on each node it is tried on
        switch (e.kind) {
        case Expr::Kind::Or:
            return std::any_of(e.operands.begin(), e.operands.end(),
                               [&](const ExprPtr& operand) { return isTrue(*operand, current); });
        case Expr::Kind::And:
            return std::all_of(e.operands.begin(), e.operands.end(),
                               [&](const ExprPtr& operand) { return isTrue(*operand, current); });
        case Expr::Kind::Not:
            return !isTrue(*e.operands[0], current);
        case Expr::Kind::Compare:
            return compare(e.op, valueOf(*e.operands[0], current), valueOf(*e.operands[1], current));
        case Expr::Kind::Path:
            return !select(*e.query, current).empty();
        case Expr::Kind::Call:
            return callLogical(e, current);
        case Expr::Kind::Literal:
            break;
        }
        return false;
    }

    ComparableValue valueOf(const Expr& e, const Json& current) const
    {
        switch (e.kind) {
        case Expr::Kind::Literal:
            return &e.literal;
        case Expr::Kind::Path: {
            const Nodes nodes = select(*e.query, current);
            return nodes.size() == 1 ? ComparableValue(nodes.front()) : ComparableValue();
        }
        case Expr::Kind::Call:
            return callValue(e, current);
        default:
            return {};
        }
    }

    ComparableValue callValue(const Expr& e, const Json& current) const
    {
        switch (e.function) {
        case Function::Length: {
            const ComparableValue value = valueOf(*e.operands[0], current); // arg may point into it
            const Json* arg = valuePointer(value);
            if (arg == nullptr) {
                return {};
            }
            if (arg->is_string()) {
                const std::string& text = arg->get_ref<const std::string&>();
                spendOnText(text.size());
                return Json(codePointCount(text));
            }
            if (arg->is_structured()) {
                return Json(arg->size());
            }
            return {};
        }
        case Function::Count:
            return Json(select(*e.operands[0]->query, current).size());
        case Function::Value: {
            const Nodes nodes = select(*e.operands[0]->query, current);
            return nodes.size() == 1 ? ComparableValue(nodes.front()) : ComparableValue();
        }
        default:
            return {};
        }
    }

    bool callLogical(const Expr& e, const Json& current) const
    {
        const ComparableValue subject = valueOf(*e.operands[0], current);
        const ComparableValue pattern = valueOf(*e.operands[1], current);
        const Json* s = valuePointer(subject);
        const Json* p = valuePointer(pattern);
        if (s == nullptr || p == nullptr || !s->is_string() || !p->is_string()) {
            return false;
        }
        // Converting the text, and looking the pattern up among those compiled, read both whole.
        spend(kStepsPerMatch);
        spendOnText(s->get_ref<const std::string&>().size() + p->get_ref<const std::string&>().size());
        // Each pattern is compiled once per evaluation, not once per node.
        const bool whole = e.function == Function::Match;
        auto [entry, added] = patterns_.try_emplace({p->get_ref<const std::string&>(), whole});
        if (added) {
            if (auto translated = translateIRegexp(entry->first.first, whole)) {
                entry->second.emplace(std::move(*translated));
            }
        }
        if (!entry->second) {
            return false;
        }
        const QString text = QString::fromStdString(s->get_ref<const std::string&>());
        for (std::size_t level = 0;; ++level) {
            const QRegularExpressionMatch m = entry->second->at(level).match(text);
            if (m.isValid()) {
                return m.hasMatch();
            }
            // The engine ran out of its limit (or its stack): that is no answer, not "no match".
            // The work spent so far counts, and the next try gets ten times as much.
            spendRegexWork(LimitedPattern::limitAt(level));
        }
    }

    bool compare(CompareOp op, const ComparableValue& left, const ComparableValue& right) const
    {
        switch (op) {
        case CompareOp::Eq:
            return equal(left, right);
        case CompareOp::Ne:
            return !equal(left, right);
        case CompareOp::Lt:
            return less(left, right);
        case CompareOp::Le:
            return less(left, right) || equal(left, right);
        case CompareOp::Gt:
            return less(right, left);
        case CompareOp::Ge:
            return less(right, left) || equal(left, right);
        }
        return false;
    }

    bool equal(const ComparableValue& left, const ComparableValue& right) const
    {
        const Json* a = valuePointer(left);
        const Json* b = valuePointer(right);
        if (a == nullptr || b == nullptr) {
            return a == b; // nothing equals only nothing
        }
        return equalValues(*a, *b);
    }

    // jsonEquals with its work counted: one step per pair of values, and the texts and member
    // look-ups in proportion. Two large equal objects, compared on every node of a filter, would
    // otherwise cost seconds each time while counting as one comparison.
    bool equalValues(const Json& a, const Json& b) const
    {
        spend();
        if (a.is_number() && b.is_number()) {
            return a == b; // compares integers and reals by value
        }
        if (a.type() != b.type()) {
            return false;
        }
        if (a.is_array()) {
            if (a.size() != b.size()) {
                return false;
            }
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!equalValues(a[i], b[i])) {
                    return false;
                }
            }
            return true;
        }
        if (a.is_object()) {
            if (a.size() != b.size()) {
                return false;
            }
            auto same = b.begin();
            for (auto it = a.begin(); it != a.end(); ++it, ++same) {
                // Members in the same order, the usual case, need no search.
                spendOnText(it.key().size());
                const Json* other = same.key() == it.key() ? &same.value() : findMember(b, it.key());
                if (other == nullptr || !equalValues(it.value(), *other)) {
                    return false;
                }
            }
            return true;
        }
        if (a.is_string()) {
            const std::string& x = a.get_ref<const std::string&>();
            const std::string& y = b.get_ref<const std::string&>();
            if (x.size() != y.size()) {
                return false;
            }
            spendOnText(x.size());
            return x == y;
        }
        return a == b;
    }

    bool less(const ComparableValue& left, const ComparableValue& right) const
    {
        const Json* a = valuePointer(left);
        const Json* b = valuePointer(right);
        if (a == nullptr || b == nullptr) {
            return false;
        }
        if (a->is_number() && b->is_number()) {
            return *a < *b;
        }
        if (a->is_string() && b->is_string()) {
            const std::string& x = a->get_ref<const std::string&>();
            const std::string& y = b->get_ref<const std::string&>();
            spendOnText(std::min(x.size(), y.size()));
            return x < y;
        }
        return false;
    }

    // A member by name, or nothing. Members keep document order and are found by a scan, which
    // counts as much as it compares: a large object, or many long names, cost in proportion.
    const Json* findMember(const Json& node, const std::string& name) const
    {
        if (!node.is_object()) {
            return nullptr;
        }
        const Json* found = nullptr;
        std::size_t members = 0;
        std::size_t bytes = 0; // only names of the same length are compared byte by byte
        for (auto it = node.begin(); it != node.end() && found == nullptr; ++it) {
            ++members;
            if (it.key().size() == name.size()) {
                bytes += name.size();
                found = it.key() == name ? &it.value() : nullptr;
            }
        }
        spend(members / kMembersPerStep);
        spendOnText(bytes);
        return found;
    }

    // Every selector tried on a node, every node selected, every term of a filter evaluated and
    // every pair of values compared counts against one budget per evaluation, so that neither a
    // short query such as $..*..*..* nor a long one tried on every node can run for minutes. A scan
    // of a large object or a long text counts one step per so many members or bytes, which take
    // about as long as a step otherwise does; a call into the regular expression engine, several.
    static constexpr std::size_t kMembersPerStep = 64;
    static constexpr std::size_t kTextBytesPerStep = 64;
    static constexpr std::size_t kStepsPerMatch = 4;

    void spend(std::size_t steps = 1) const
    {
        steps_ += steps;
        if (steps_ > JsonPath::kMaxSteps) {
            throw FormatError("the query needs more than " + std::to_string(JsonPath::kMaxSteps) +
                              " steps on this document");
        }
    }
    void spendOnText(std::size_t bytes) const { spend(bytes / kTextBytesPerStep); }
    void add(Nodes& out, const Json* node) const
    {
        spend();
        out.push_back(node);
    }
    // The regular expressions share one budget per evaluation too: a pattern that backtracks
    // badly costs little on one text, but a document may hold a great many texts.
    void spendRegexWork(std::size_t work) const
    {
        regexWork_ += work;
        if (regexWork_ > JsonPath::kMaxRegexWork) {
            throw FormatError("the query's regular expressions need more than " +
                              std::to_string(JsonPath::kMaxRegexWork) +
                              " steps of matching on this document");
        }
    }

    const Json& root_;
    mutable std::size_t steps_ = 0;
    mutable std::size_t regexWork_ = 0;
    mutable std::map<std::pair<std::string, bool>, std::optional<LimitedPattern>> patterns_;
};

// A lower bound of the length of a value's compact JSON text, added to `total`; the count stops
// soon after `total` passes `limit`, so that measuring a huge result costs no more than the limit.
void addTextSize(const Json& value, std::size_t& total, std::size_t limit)
{
    switch (value.type()) {
    case Json::value_t::string:
        total += value.get_ref<const std::string&>().size() + 2;
        return;
    case Json::value_t::object:
        total += 2;
        for (auto it = value.begin(); it != value.end() && total <= limit; ++it) {
            total += it.key().size() + 4; // quotes, colon and comma
            addTextSize(it.value(), total, limit);
        }
        return;
    case Json::value_t::array:
        total += 2;
        for (auto it = value.begin(); it != value.end() && total <= limit; ++it) {
            total += 1;
            addTextSize(*it, total, limit);
        }
        return;
    default:
        total += 1; // a number, true, false or null
        return;
    }
}

std::size_t textSize(const Nodes& nodes, std::size_t limit)
{
    std::size_t total = 0;
    for (auto it = nodes.begin(); it != nodes.end() && total <= limit; ++it) {
        addTextSize(**it, total, limit);
    }
    return total;
}

// Refuses a result past JsonPath::kMaxResultBytes, unless it is no larger than the document
// (which is measured only then).
void checkResultSize(const Nodes& nodes, const Json& root)
{
    if (textSize(nodes, JsonPath::kMaxResultBytes) <= JsonPath::kMaxResultBytes) {
        return;
    }
    std::size_t document = 0;
    addTextSize(root, document, std::numeric_limits<std::size_t>::max());
    if (document > JsonPath::kMaxResultBytes && textSize(nodes, document) <= document) {
        return;
    }
    throw FormatError("the query's result comes to more than " + std::to_string(JsonPath::kMaxResultBytes) +
                      " bytes on this document, more than the document itself");
}

} // namespace
} // namespace json_path

std::vector<const Json*> JsonPath::select(const Json& root) const
{
    json_path::Nodes nodes = json_path::Evaluator(root).select(*query_, root);
    json_path::checkResultSize(nodes, root);
    return nodes;
}

} // namespace tarnwell::core
