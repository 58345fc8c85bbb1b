/*
 * Compiles a JSONPath query into a tree and runs it over a JSON document, giving pointers to the
 * matched nodes. QueryParser works from left to right and checks function types along with the
 * syntax, so Evaluator can rely on the shape of the tree and does not check it again. Evaluator
 * carries a list of nodes from segment to segment, and for a filter it evaluates an expression on
 * each child, which may run further queries. One run shares a single step budget, regex budget and
 * set of compiled patterns. The size of the result is checked last, before it is handed out.
 */
#include "core/json_path.h"

#include "core/errors.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace {

constexpr std::int64_t kMaxExactInteger = (std::int64_t{1} << 53) - 1; // I-JSON's exact integer range
constexpr int kMaxNesting = 128; // brackets, parentheses and function calls inside one query

// The types are recursive: a selector may own a filter expression, an expression may own a query,
// and a query owns segments full of selectors. The pointer to an incomplete Expr breaks that
// circle.
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// One entry between brackets, or the name or "*" after a dot. The kind decides which of the other
// fields mean something; the rest keep their defaults. The parser also fills this as an aggregate,
// so the order of the fields matters.
struct Selector {
    enum class Kind { Name, Wildcard, Index, Slice, Filter } kind;
    std::string name;
    std::int64_t index = 0;
    // Left empty when the query omits them, because the default depends on the sign of the step,
    // and a negative bound needs the array's length. Both are settled in applySlice.
    std::optional<std::int64_t> start, end;
    std::int64_t step = 1;
    ExprPtr filter;
};

// One step of a query. Its selectors run in order on each input node and their results are
// appended, with duplicates kept: $[0,0] gives the first element twice.
struct Segment {
    bool descendant = false;
    std::vector<Selector> selectors;
};

enum class Function { Length, Count, Match, Search, Value };
// Used for what a function returns and for what a parameter accepts. Value is one JSON value or
// nothing, Logical is a plain true or false, and Nodes is the whole list a query selects.
enum class FunctionType { Value, Logical, Nodes };
enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

// Decides where a call may stand: a Logical result can be a test on its own, while a Value result
// has to be compared or passed on as an argument.
FunctionType resultType(Function f)
{
    switch (f) {
    case Function::Match:
    case Function::Search:
        return FunctionType::Logical;
    default:
        return FunctionType::Value;
    }
}

} // namespace

// Serves the whole query as well as the queries inside filters. With no segments it selects its
// starting node, so "$" gives the root and "@" the node under test.
struct JsonPath::Query {
    bool relative = false; // starts at "@" (the current node) instead of "$"
    std::vector<Segment> segments;

    // A singular query names at most one node: names and indices only, no descendants.
    bool singular() const
    {
        // "$" alone passes, since the loop has nothing to object to. $.a[0] is singular, while
        // $.a[0,1], $[*] and $..a are not, even if a given document would yield one node.
        for (const Segment& segment : segments) {
            if (segment.descendant || segment.selectors.size() != 1) {
                return false;
            }
            const auto kind = segment.selectors.front().kind;
            if (kind != Selector::Kind::Name && kind != Selector::Kind::Index) {
                return false;
            }
        }
        return true;
    }
};

namespace {

using Query = JsonPath::Query;

// One node of a filter expression. Or and And hold at least two operands, Not holds one and
// Compare two, left before right. The query is set for Path and the literal is meaningful for
// Literal; the evaluator indexes operands and follows the query on that basis without testing
// them.
struct Expr {
    enum class Kind { Or, And, Not, Compare, Path, Call, Literal } kind;
    std::vector<ExprPtr> operands; // Or/And/Not/Compare operands, Call arguments
    CompareOp op = CompareOp::Eq;
    Function function = Function::Length;
    std::unique_ptr<Query> query;
    Json literal;
};

// ---------------------------------------------------------------- parsing

class QueryParser {
  public:
    // Keeps a view of the text, so the text must last as long as the parser. The tree copies its
    // names and literals and does not need the text afterwards.
    explicit QueryParser(std::string_view text) : text_(text) {}

    // Blanks are accepted between segments but not around the query: "$ .a" parses, while " $.a"
    // fails at once and "$.a " fails on the text left over.
    std::unique_ptr<Query> parseWhole()
    {
        if (!consume('$')) {
            fail("a query starts with \"$\"");
        }
        auto query = parseSegments(false);
        if (pos_ != text_.size()) {
            fail("unexpected text");
        }
        return query;
    }

  private:
    // The offset counts bytes, not characters, and is wherever pos_ stands now, so a caller that
    // wants to point at the start of something moves pos_ back first. Being noreturn, it lets
    // callers go on without a return value.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw FormatError("invalid JSONPath query at offset " + std::to_string(pos_) + ": " + why);
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const
    {
        // Past the end this gives '\0', which a NUL byte in the text gives as well. Loops and
        // tests that must tell the two apart ask atEnd() too.
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool consume(char c)
    {
        if (peek() == c && !atEnd()) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool consume(std::string_view token)
    {
        // substr throws when pos_ lies past the end, so pos_ may reach the size of the text but
        // must not exceed it.
        if (text_.substr(pos_).starts_with(token)) {
            pos_ += token.size();
            return true;
        }
        return false;
    }
    void expect(char c, const char* what)
    {
        if (!consume(c)) {
            fail(std::string("expected ") + what);
        }
    }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    // Counts one level of nesting for as long as it lives. Parsing recurses through brackets,
    // parentheses and calls, and each of these takes a guard, so the depth of the stack is
    // bounded: level 128 is accepted and level 129 refused.
    struct DepthGuard {
        explicit DepthGuard(QueryParser& p) : parser(p)
        {
            // When this throws, the destructor does not run and depth_ stays raised. That does no
            // harm, because the exception ends the whole parse.
            if (++parser.depth_ > kMaxNesting) {
                parser.fail("nested too deeply");
            }
        }
        ~DepthGuard() { --parser.depth_; }
        QueryParser& parser;
    };

    // Reads one UTF-8 encoded code point; the query must be valid UTF-8.
    char32_t readCodePoint()
    {
        // Going through unsigned char keeps bytes from 0x80 up positive where char is signed; the
        // comparisons with the lead byte depend on it.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(peek(i)); };
        const unsigned char lead = byte(0);
        int length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07;
        } else {
            fail("not UTF-8");
        }
        if (pos_ + length > text_.size()) {
            fail("not UTF-8");
        }
        // Each continuation byte adds six bits. For C3 A9 the lead byte leaves 3, and (3 << 6) |
        // 0x29 gives 0xE9, the letter é.
        for (int i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) {
                fail("not UTF-8");
            }
            cp = (cp << 6) | (byte(i) & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, which is below the 0x80 that two bytes must reach. Surrogates
        // and values past 0x10FFFF are refused along with them.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            fail("not UTF-8");
        }
        pos_ += length;
        return cp;
    }

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool atNameFirst() const
    {
        const char c = peek();
        // Any byte from 0x80 up is let through as part of a name; readCodePoint then decides
        // whether it starts valid UTF-8.
        return !atEnd() && (isAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80);
    }

    std::string parseMemberNameShorthand()
    {
        if (!atNameFirst()) {
            fail("expected a member name");
        }
        std::string name;
        // Digits may follow the first character but not lead. The name ends at the first character
        // that does not fit, so in $.a-b it is "a" and the "-" is left for the caller, which
        // refuses it. Such a member has to be written $['a-b'].
        while (!atEnd() && (atNameFirst() || isDigit(peek()))) {
            appendUtf8(name, readCodePoint());
        }
        return name;
    }

    // The caller has already seen the opening quote. The other kind of quote is an ordinary
    // character inside, so "it's" needs no escape.
    std::string parseStringLiteral()
    {
        const char quote = peek();
        ++pos_;
        std::string out;
        while (true) {
            if (atEnd()) {
                fail("unterminated string");
            }
            const char c = peek();
            if (c == quote) {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in string");
            }
            if (c != '\\') {
                appendUtf8(out, readCodePoint());
                continue;
            }
            // Steps over the backslash, since appendEscape expects the text just after it. The
            // quote is passed along because only the quote that delimits this string may be
            // escaped.
            ++pos_;
            const std::size_t taken = appendEscape(out, text_.substr(pos_), quote);
            if (taken == 0) {
                fail("invalid escape");
            }
            pos_ += taken;
        }
    }

    // int = "0" / ["-"] DIGIT1 *DIGIT, within the exact integer range.
    std::int64_t parseInt()
    {
        const std::size_t begin = pos_;
        consume('-');
        if (consume('0')) {
            // Two characters taken means both "-" and "0" were there. parseNumber handles that
            // spelling itself before it comes here.
            if (pos_ - begin == 2) {
                fail("\"-0\" is not an integer");
            }
            if (isDigit(peek())) {
                fail("leading zero");
            }
            return 0;
        }
        if (!isDigit(peek()) || atEnd()) {
            fail("expected an integer");
        }
        while (isDigit(peek()) && !atEnd()) {
            ++pos_;
        }
        std::int64_t value = 0;
        const auto digits = text_.substr(begin, pos_ - begin);
        // from_chars reports a number too long for 64 bits, and the bounds then narrow the rest to
        // the exact range: 9007199254740991 passes and 9007199254740992 does not. Later index and
        // slice arithmetic relies on these bounds to stay clear of overflow.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value > kMaxExactInteger ||
            value < -kMaxExactInteger) {
            fail("integer out of range");
        }
        return value;
    }

    // A "-" counts only with a digit behind it, so a lone "-" is reported as a missing selector or
    // left to the caller rather than read as a broken integer.
    bool atIntStart() const { return isDigit(peek()) || (peek() == '-' && isDigit(peek(1))); }

    // The first character settles the kind, except that an integer may open either an index or a
    // slice; which one shows only at the colon after it.
    Selector parseSelector()
    {
        Selector selector{};
        const char c = peek();
        if (c == '\'' || c == '"') {
            selector.kind = Selector::Kind::Name;
            selector.name = parseStringLiteral();
        } else if (consume('*')) {
            selector.kind = Selector::Kind::Wildcard;
        } else if (consume('?')) {
            selector.kind = Selector::Kind::Filter;
            skipBlanks();
            selector.filter = parseLogicalOr();
        } else if (atIntStart() || c == ':') {
            std::optional<std::int64_t> first;
            if (c != ':') {
                first = parseInt();
            }
            const std::size_t afterFirst = pos_;
            skipBlanks();
            if (!consume(':')) {
                // Without a colon this is an index, and the blanks go back to the caller. The
                // index was surely read, because a selector that began with ":" would have
                // consumed the colon and not come here.
                pos_ = afterFirst;
                selector.kind = Selector::Kind::Index;
                selector.index = *first;
                return selector;
            }
            selector.kind = Selector::Kind::Slice;
            selector.start = first;
            skipBlanks();
            // Both the end and the step may be left out. "1:5:2" gives start 1, end 5, step 2;
            // "::-1" gives just the step; "1:" and "1::" leave the end empty and the step at 1.
            if (atIntStart()) {
                selector.end = parseInt();
                skipBlanks();
            }
            if (consume(':')) {
                skipBlanks();
                if (atIntStart()) {
                    selector.step = parseInt();
                }
            }
        } else {
            fail("expected a selector");
        }
        return selector;
    }

    std::vector<Selector> parseBracketedSelection()
    {
        // A filter can hold a query with brackets of its own, and each such round comes through
        // here, so this guard bounds it.
        DepthGuard guard(*this);
        expect('[', "\"[\"");
        std::vector<Selector> selectors;
        skipBlanks();
        // The first selector is required, so "[]" is an error rather than a selection of nothing.
        selectors.push_back(parseSelector());
        skipBlanks();
        while (consume(',')) {
            skipBlanks();
            selectors.push_back(parseSelector());
            skipBlanks();
        }
        expect(']', "\"]\"");
        return selectors;
    }

    // Reads segments until something appears that cannot start one, and leaves that to the caller.
    // The same code can thus serve the whole query and one inside a filter: in "@.a == 1" it stops
    // after ".a".
    std::unique_ptr<Query> parseSegments(bool relative)
    {
        auto query = std::make_unique<Query>();
        query->relative = relative;
        while (true) {
            const std::size_t beforeBlanks = pos_;
            skipBlanks();
            Segment segment;
            if (peek() == '[') {
                segment.selectors = parseBracketedSelection();
            } else if (consume("..")) {
                // The two dots are tried before the single one, which would otherwise take the
                // first dot and fail on the second. No blank may follow them.
                segment.descendant = true;
                if (peek() == '[') {
                    segment.selectors = parseBracketedSelection();
                } else if (consume('*')) {
                    // The values follow Selector's fields in order: kind, name, index, start, end,
                    // step, filter. A new or moved field there has to be matched in each of these
                    // lists.
                    segment.selectors.push_back(Selector{Selector::Kind::Wildcard, {}, 0, {}, {}, 1, {}});
                } else {
                    segment.selectors.push_back(
                        Selector{Selector::Kind::Name, parseMemberNameShorthand(), 0, {}, {}, 1, {}});
                }
            } else if (consume('.')) {
                if (consume('*')) {
                    segment.selectors.push_back(Selector{Selector::Kind::Wildcard, {}, 0, {}, {}, 1, {}});
                } else {
                    segment.selectors.push_back(
                        Selector{Selector::Kind::Name, parseMemberNameShorthand(), 0, {}, {}, 1, {}});
                }
            } else {
                pos_ = beforeBlanks; // blanks belong to whatever follows the query
                return query;
            }
            query->segments.push_back(std::move(segment));
        }
    }

    static ExprPtr makeExpr(Expr::Kind kind)
    {
        auto expr = std::make_unique<Expr>();
        expr->kind = kind;
        return expr;
    }

    // logical-or-expr = logical-and-expr *("||" logical-and-expr), and the same for "&&" over
    // basic expressions. A chain becomes one node with all its operands, so that a long chain
    // needs no deep recursion to parse, evaluate or free.
    ExprPtr parseLogicalOr() { return parseChain(Expr::Kind::Or, "||", &QueryParser::parseLogicalAnd); }
    // Precedence comes from who calls whom: "||" joins whole "&&" chains, so a || b && c becomes
    // Or of a and And of b and c.
    ExprPtr parseLogicalAnd() { return parseChain(Expr::Kind::And, "&&", &QueryParser::parseBasic); }

    // A single item comes back as it is, without a chain around it, so callers can still see
    // whether it is a lone path or call. The chain node is made when the first operator turns up.
    ExprPtr parseChain(Expr::Kind kind, std::string_view op, ExprPtr (QueryParser::*parseItem)())
    {
        auto first = (this->*parseItem)();
        ExprPtr chain;
        while (true) {
            const std::size_t before = pos_;
            skipBlanks();
            if (!consume(op)) {
                // No operator follows, so the blanks are given back and the caller sees the text
                // right behind the last item.
                pos_ = before;
                return chain ? std::move(chain) : std::move(first);
            }
            skipBlanks();
            if (!chain) {
                chain = makeExpr(kind);
                chain->operands.push_back(std::move(first));
            }
            chain->operands.push_back((this->*parseItem)());
        }
    }

    // Parentheses leave no node in the tree; they matter only for grouping. The result is a test
    // and cannot be compared, so "(@.a) == 1" stops at the "==".
    ExprPtr parseParenthesised()
    {
        DepthGuard guard(*this);
        expect('(', "\"(\"");
        skipBlanks();
        auto inner = parseLogicalOr();
        skipBlanks();
        expect(')', "\")\"");
        return inner;
    }

    // What may stand alone as a condition. A query need not be singular here, because as a test it
    // asks whether it selects anything at all.
    static bool isTestable(const Expr& e)
    {
        return e.kind == Expr::Kind::Path ||
               (e.kind == Expr::Kind::Call && resultType(e.function) != FunctionType::Value);
    }

    // What may stand on either side of a comparison, and what a Value parameter accepts: something
    // that yields at most one value. @.a and @[0] qualify, @.* does not.
    static bool isComparable(const Expr& e)
    {
        return e.kind == Expr::Kind::Literal || (e.kind == Expr::Kind::Path && e.query->singular()) ||
               (e.kind == Expr::Kind::Call && resultType(e.function) == FunctionType::Value);
    }

    ExprPtr parseBasic()
    {
        // "!" takes just the next operand, not a comparison. "!@.a == 1" is refused because the
        // "==" is left over after "!@.a"; it has to be written "!(@.a == 1)".
        if (consume('!')) {
            skipBlanks();
            auto negated = makeExpr(Expr::Kind::Not);
            if (peek() == '(') {
                negated->operands.push_back(parseParenthesised());
            } else {
                auto operand = parseOperand();
                if (!isTestable(*operand)) {
                    fail("\"!\" applies to a query, a logical function or a parenthesised expression");
                }
                negated->operands.push_back(std::move(operand));
            }
            return negated;
        }
        if (peek() == '(') {
            return parseParenthesised();
        }
        auto left = parseOperand();
        // Remembered so that the blanks can be given back when no comparison follows and the
        // operand turns out to be a test on its own.
        const std::size_t before = pos_;
        skipBlanks();
        const auto op = parseCompareOp();
        if (!op) {
            pos_ = before;
            if (!isTestable(*left)) {
                fail("a literal or a value function is not a test on its own");
            }
            return left;
        }
        skipBlanks();
        auto right = parseOperand();
        // Checked only once an operator has been seen, since the same operand could have been a
        // valid test without one: "@.*" alone is fine, "@.* == 1" is not.
        if (!isComparable(*left) || !isComparable(*right)) {
            fail("only literals, singular queries and value functions can be compared");
        }
        auto node = makeExpr(Expr::Kind::Compare);
        node->op = *op;
        node->operands.push_back(std::move(left));
        node->operands.push_back(std::move(right));
        return node;
    }

    // The two-character operators come first. With "<" tried before "<=", the "=" would be left
    // behind and the right operand would fail on it.
    std::optional<CompareOp> parseCompareOp()
    {
        if (consume("=="))
            return CompareOp::Eq;
        if (consume("!="))
            return CompareOp::Ne;
        if (consume("<="))
            return CompareOp::Le;
        if (consume(">="))
            return CompareOp::Ge;
        if (consume('<'))
            return CompareOp::Lt;
        if (consume('>'))
            return CompareOp::Gt;
        return std::nullopt;
    }

    // A query, a function call or a literal.
    ExprPtr parseOperand()
    {
        const char c = peek();
        if (c == '@' || c == '$') {
            ++pos_;
            auto expr = makeExpr(Expr::Kind::Path);
            // An embedded "$" query starts again at the root of the document, so a filter can
            // compare a node with a value elsewhere in it.
            expr->query = parseSegments(c == '@');
            return expr;
        }
        if (c == '\'' || c == '"') {
            auto expr = makeExpr(Expr::Kind::Literal);
            expr->literal = parseStringLiteral();
            return expr;
        }
        if (c == '-' || isDigit(c)) {
            auto expr = makeExpr(Expr::Kind::Literal);
            expr->literal = parseNumber();
            return expr;
        }
        // A lower-case word is a function name when "(" follows directly, with no blank between,
        // and otherwise has to be true, false or null.
        if (c >= 'a' && c <= 'z') {
            const std::size_t begin = pos_;
            while (!atEnd() && ((peek() >= 'a' && peek() <= 'z') || isDigit(peek()) || peek() == '_')) {
                ++pos_;
            }
            const auto word = text_.substr(begin, pos_ - begin);
            if (peek() == '(') {
                return parseCall(word);
            }
            auto expr = makeExpr(Expr::Kind::Literal);
            if (word == "true") {
                expr->literal = true;
            } else if (word == "false") {
                expr->literal = false;
            } else if (word == "null") {
                expr->literal = nullptr;
            } else {
                // Moves back so that the error gives the offset of the word's first character.
                pos_ = begin;
                fail("unknown word");
            }
            return expr;
        }
        fail("expected a query, a function or a literal");
    }

    // A number with neither fraction nor exponent becomes an integer, anything else a double. The
    // whole part goes through parseInt in both cases, so it must lie in the exact range even for a
    // real number.
    Json parseNumber()
    {
        const std::size_t begin = pos_;
        bool real = false;
        // Also takes the start of a number such as -0.5, whose fraction is read below. Going on as
        // a real number keeps the sign of zero, which an integer would lose.
        if (consume("-0")) {
            real = true; // "-0" is only a number literal, never an integer
        } else {
            parseInt();
        }
        if (consume('.')) {
            real = true;
            if (!isDigit(peek()) || atEnd()) {
                fail("expected digits after \".\"");
            }
            while (isDigit(peek()) && !atEnd()) {
                ++pos_;
            }
        }
        if (consume('e') || consume('E')) {
            real = true;
            // At most one sign is taken, so in "1e+-2" the "-" is left and fails the digit test.
            if (!consume('+')) {
                consume('-');
            }
            if (!isDigit(peek()) || atEnd()) {
                fail("expected exponent digits");
            }
            while (isDigit(peek()) && !atEnd()) {
                ++pos_;
            }
        }
        const std::string digits(text_.substr(begin, pos_ - begin));
        if (!real) {
            return std::stoll(digits); // parseInt has checked the range
        }
        const auto value = jsonNumberToDouble(digits);
        // An exponent can carry a well-formed number beyond what a double holds, such as 1e400; it
        // is refused here instead of turning into infinity.
        if (!value) {
            fail("number out of range");
        }
        return *value;
    }

    // Called with pos_ on the "(". The arguments are parsed before their count and types are
    // checked, so a syntax error inside them is reported first.
    ExprPtr parseCall(std::string_view name)
    {
        DepthGuard guard(*this);
        Function function;
        std::vector<FunctionType> params;
        if (name == "length") {
            function = Function::Length, params = {FunctionType::Value};
        } else if (name == "count") {
            function = Function::Count, params = {FunctionType::Nodes};
        } else if (name == "match") {
            function = Function::Match, params = {FunctionType::Value, FunctionType::Value};
        } else if (name == "search") {
            function = Function::Search, params = {FunctionType::Value, FunctionType::Value};
        } else if (name == "value") {
            function = Function::Value, params = {FunctionType::Nodes};
        } else {
            fail("unknown function \"" + std::string(name) + "\"");
        }
        auto call = makeExpr(Expr::Kind::Call);
        call->function = function;
        expect('(', "\"(\"");
        skipBlanks();
        if (peek() != ')') {
            call->operands.push_back(parseArgument());
            skipBlanks();
            while (consume(',')) {
                skipBlanks();
                call->operands.push_back(parseArgument());
                skipBlanks();
            }
        }
        expect(')', "\")\"");
        // This also makes sure that the loop below can index the operands by parameter, and that
        // the evaluator finds as many as it reads.
        if (call->operands.size() != params.size()) {
            fail("wrong number of arguments for \"" + std::string(name) + "\"");
        }
        // A Value parameter needs something with at most one value, a Nodes parameter any query.
        // count(@.*) is accepted, while length(@.*) is refused as not singular and count(1) as not
        // a query. The evaluator follows the query of the argument to count and value on the
        // strength of this check.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Expr& arg = *call->operands[i];
            const bool fits =
                params[i] == FunctionType::Value ? isComparable(arg) : arg.kind == Expr::Kind::Path;
            if (!fits) {
                fail("argument " + std::to_string(i + 1) + " of \"" + std::string(name) +
                     "\" has the wrong type");
            }
        }
        return call;
    }

    // A lone literal, query or call is the argument itself; anything longer is a logical
    // expression (which only fits a logical parameter).
    ExprPtr parseArgument()
    {
        const std::size_t begin = pos_;
        // Neither "!" nor "(" can open an operand, so those go straight to the logical parser.
        if (peek() != '!' && peek() != '(') {
            auto operand = parseOperand();
            skipBlanks();
            if (peek() == ',' || peek() == ')') {
                return operand;
            }
            // The operand was only the start of something longer, such as "@.a == 1", so it is
            // dropped and the argument is read again from its beginning as a logical expression.
            pos_ = begin;
        }
        return parseLogicalOr();
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// ---------------------------------------------------------------- evaluation

using Nodes = std::vector<const Json*>;
// The value of a comparable: nothing, a node of the document, or a value computed by a function.
using ComparableValue = std::variant<std::monostate, const Json*, Json>;

// Gives both kinds of value one form, with null for nothing. JSON null is different: it comes back
// as a pointer to a null value. For a computed value the pointer leads into `v` itself, so it must
// not be used longer than `v` exists.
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

// Counts the bytes that are not continuation bytes (10xxxxxx), one for each code point in valid
// UTF-8: "né" has three bytes and counts as 2.
std::size_t codePointCount(const std::string& utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

// Whether a pattern keeps to I-Regexp (RFC 9485), the dialect JSONPath's match and search take:
// atoms, classes, groups, alternatives and quantifiers, escapes of single characters and \p{..}
// categories only. Backreferences, lookaround, (?...) groups, lazy or possessive quantifiers, and
// escapes such as \d or \b belong to richer dialects and are refused. "^" and "$" are taken as the
// usual anchors, as the common implementations (and the compliance suite) read them.
bool isIRegexp(QStringView p)
{
    static const QString kSingleCharEscapes = QStringLiteral("()*+-.?[\\]^nrt{|}");
    static const QString kCategories = QStringLiteral("L Ll Lm Lo Lt Lu M Mc Me Mn N Nd Nl No P Pc Pd Pe Pf "
                                                      "Pi Po Ps Z Zl Zp Zs S Sc Sk Sm So C Cc Cf Cn Co");
    qsizetype i = 0;
    // An escape at p[i] == '\\'; moves past it.
    const auto escape = [&]() {
        // A backslash at the very end has nothing to escape.
        if (i + 1 >= p.size()) {
            return false;
        }
        const QChar c = p[i + 1];
        if (c == u'p' || c == u'P') {
            const qsizetype close = p.indexOf(u'}', i + 2);
            if (i + 2 >= p.size() || p[i + 2] != u'{' || close < 0) {
                return false;
            }
            // For \p{Lu} with the backslash at 0, the closing brace is at 5, the category is the
            // two characters from 3, and reading goes on at 6. The "{" tested above guarantees
            // that the length is not negative.
            const QStringView category = p.sliced(i + 3, close - i - 3);
            // Splitting the list makes the comparison one of whole names; a search in the string
            // itself would also accept pieces such as "l" or "Ll Lm".
            if (category.isEmpty() || !kCategories.split(u' ').contains(category)) {
                return false;
            }
            i = close + 1;
            return true;
        }
        i += 2;
        return kSingleCharEscapes.contains(c);
    };
    bool quantifiable = false; // an atom was just read
    // Groups opened and not yet closed. It may not drop below zero on the way and must be zero at
    // the end.
    int groups = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == u'\\') {
            if (!escape()) {
                return false;
            }
            quantifiable = true;
        } else if (c == u'[') {
            ++i;
            if (i < p.size() && p[i] == u'^') {
                ++i;
            }
            // Lets the loop run on a "]" that comes first in the class, so that it is refused as
            // unescaped. Otherwise "[]" would pass as an empty class, and a PCRE engine would read
            // that "]" as a member and look for another one.
            bool first = true;
            while (i < p.size() && (p[i] != u']' || first)) {
                if (p[i] == u'\\') {
                    if (!escape()) {
                        return false;
                    }
                } else if (p[i] == u'[' || p[i] == u']') {
                    return false; // no nested or POSIX classes
                } else {
                    ++i;
                }
                first = false;
            }
            // The pattern ended before the class was closed.
            if (i >= p.size()) {
                return false;
            }
            ++i;
            quantifiable = true;
        } else if (c == u'(') {
            if (i + 1 < p.size() && p[i + 1] == u'?') {
                return false;
            }
            ++groups;
            ++i;
            // A quantifier right after "(" has nothing to repeat, and the same holds after "|".
            // After ")" the whole group can be repeated.
            quantifiable = false;
        } else if (c == u')') {
            if (--groups < 0) {
                return false;
            }
            ++i;
            quantifiable = true;
        } else if (c == u'|') {
            ++i;
            quantifiable = false;
        } else if (c == u'*' || c == u'+' || c == u'?' || c == u'{') {
            if (!quantifiable) {
                return false; // nothing to repeat, or a second quantifier (lazy, possessive)
            }
            if (c == u'{') {
                const qsizetype close = p.indexOf(u'}', i);
                if (close < 0) {
                    return false;
                }
                const QStringView range = p.sliced(i + 1, close - i - 1);
                const qsizetype comma = range.indexOf(u',');
                // Accepts {n}, {n,} and {n,m}. For "{2,5}" low is 2 and high is 5; for "{2,}" high
                // is empty, which passes as digits; "{,5}" fails for want of a low bound. A second
                // comma ends up in high and fails there. Whether low exceeds high is not looked at
                // here.
                const QStringView low = comma < 0 ? range : range.first(comma);
                const QStringView high = comma < 0 ? QStringView() : range.sliced(comma + 1);
                const auto digits = [](QStringView v) {
                    return std::all_of(v.begin(), v.end(), [](QChar d) { return d >= u'0' && d <= u'9'; });
                };
                if (low.isEmpty() || !digits(low) || !digits(high)) {
                    return false;
                }
                i = close + 1;
            } else {
                ++i;
            }
            quantifiable = false;
        } else if (c == u']' || c == u'}') {
            // These have to be escaped outside a class; the ones that close something were
            // consumed together with their opening.
            return false;
        } else {
            ++i;
            quantifiable = true;
        }
    }
    return groups == 0;
}

// I-Regexp to the PCRE dialect: "." must not match line breaks, and the rest carries over.
// Nothing for a pattern that is not I-Regexp; a match with it is then false. Throws FormatError
// for an I-Regexp the engine cannot take (a repeat count beyond its bounds, say).
std::optional<QString> translateIRegexp(const std::string& pattern, bool wholeText)
{
    const QString source = QString::fromStdString(pattern);
    if (!isIRegexp(source)) {
        return std::nullopt;
    }
    QString translated;
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        // An escape is copied as a pair, so that an escaped dot stays a literal dot and an escaped
        // bracket does not open or close a class.
        if (c == u'\\' && i + 1 < source.size()) {
            translated += c;
            // Taking the second character here also advances past it, so the loop does not see it
            // again.
            translated += source[++i];
        } else if (inClass) {
            // A dot inside a class already stands for itself and must not be replaced; replacing
            // it would put a class inside a class.
            inClass = c != u']';
            translated += c;
        } else if (c == u'[') {
            inClass = true;
            translated += c;
        } else if (c == u'.') {
            translated += QStringLiteral("[^\\n\\r]");
        } else {
            translated += c;
        }
    }
    // The group keeps alternatives together: a|b becomes \A(?:a|b)\z, where without it \A would
    // bind to a alone and \z to b alone. \z is used because "$" would also match before a final
    // line break.
    if (wholeText) {
        translated = QStringLiteral("\\A(?:") + translated + QStringLiteral(")\\z");
    }
    // Compiled just to find out whether the engine takes it. LimitedPattern compiles the text
    // again with a limit in front.
    const QRegularExpression re(translated);
    if (!re.isValid()) {
        throw FormatError("the regular expression cannot be used: " + re.errorString().toStdString());
    }
    return translated;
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
        // Gives 100, 1000, 10000 and so on, up to JsonPath::kMaxRegexWork. The multiplication
        // stops once that is reached, so a high level cannot run into overflow.
        for (std::size_t i = 0; i < level && limit < JsonPath::kMaxRegexWork; ++i) {
            limit *= 10;
        }
        return std::min(limit, JsonPath::kMaxRegexWork);
    }

    // The pattern under the limit of `level`; the engine takes the limit from the pattern's head.
    const QRegularExpression& at(std::size_t level)
    {
        // Levels are compiled when first asked for and in order, so the place in the vector is the
        // level. The returned reference holds until a call for a higher level makes the vector
        // grow.
        while (compiled_.size() <= level) {
            // The limit has to stand at the very start, where the engine looks for such settings.
            // The number is filled in before the pattern is appended, so a "%1" in the pattern
            // itself is left alone.
            compiled_.emplace_back(QStringLiteral("(*LIMIT_MATCH=%1)").arg(limitAt(compiled_.size())) +
                                   translated_);
        }
        return compiled_[level];
    }

  private:
    QString translated_;
    std::vector<QRegularExpression> compiled_;
};

// The state of one run over one document. The methods are const but update the mutable counters
// and the pattern cache, so one evaluator must not be used by several threads at once. It keeps a
// reference to the root, which has to outlive it.
class Evaluator {
  public:
    explicit Evaluator(const Json& root) : root_(root) {}

    // Also runs the queries inside filters and functions, on the same evaluator, so that their
    // work counts against the same budgets. The pointers lead into the document, and the order is
    // that in which the selectors found the nodes.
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
            // The output of one segment is the input of the next. Once the list is empty it stays
            // empty, and the query selects nothing rather than failing.
            nodes = std::move(next);
        }
        return nodes;
    }

  private:
    // Visits the node itself before its children, so $..a includes a member "a" of the root. It
    // recurses once per level of the document, whose depth parseJson limits to kMaxJsonDepth.
    void visitDescendants(const Json& node, const Segment& segment, Nodes& out) const
    {
        // Charged even if nothing is selected, because a descendant segment that matches nothing
        // still walks the entire tree below the node.
        spend();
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
            apply(selector, node, out);
        }
    }

    // A selector that does not suit the node, such as a name on an array or an index on an object,
    // adds nothing and is no error. Wildcards and filters take arrays and objects alike, and for
    // an object they go through the member values.
    void apply(const Selector& selector, const Json& node, Nodes& out) const
    {
        switch (selector.kind) {
        case Selector::Kind::Name:
            if (node.is_object()) {
                if (const auto it = node.find(selector.name); it != node.end()) {
                    add(out, &*it);
                }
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
                // A negative index counts from the end: with 3 elements, -1 becomes 2, while -4
                // becomes -1 and selects nothing.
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
                    // The child, not the node that holds it, is what "@" means inside the filter.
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
        // A step of zero selects nothing; without this exit the backward loop would not advance.
        if (step == 0) {
            return;
        }
        const auto normalize = [len](std::int64_t i) { return i >= 0 ? i : len + i; };
        const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
            return std::min(std::max(v, lo), hi);
        };
        const auto at = [&](std::int64_t i) { add(out, &array[static_cast<std::size_t>(i)]); };
        if (step > 0) {
            // With 5 elements, [1:4:2] gives the bounds 1 and 4 and takes elements 1 and 3.
            // Clamping to the length turns bounds far outside into the nearest end, so [-9:99]
            // takes the whole array.
            const std::int64_t lower = clamp(normalize(s.start.value_or(0)), 0, len);
            const std::int64_t upper = clamp(normalize(s.end.value_or(len)), 0, len);
            for (std::int64_t i = lower; i < upper; i += step) {
                at(i);
            }
        } else {
            // Going backwards, the start is included and the end excluded, so -1 stands for the
            // place before the first element. With 5 elements, [::-2] runs from 4 down to -1 and
            // takes 4, 2 and 0. An empty array gives -1 for both bounds and no round of the loop.
            const std::int64_t upper = clamp(normalize(s.start.value_or(len - 1)), -1, len - 1);
            // An omitted end must stay -1 and not be normalized, which would turn it into the last
            // index. That is what a written -1 means: [:-1:-1] selects nothing.
            const std::int64_t lower = clamp(s.end ? normalize(*s.end) : -1, -1, len - 1);
            for (std::int64_t i = upper; lower < i; i += step) {
                at(i);
            }
        }
    }

    // Or and And stop at the first operand that decides the result, so later operands then cost no
    // steps.
    bool isTrue(const Expr& e, const Json& current) const
    {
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
            // This asks whether a node exists, not whether its value is true: a member holding
            // false or null passes the test.
            return !select(*e.query, current).empty();
        case Expr::Kind::Call:
            return callLogical(e, current);
        // The parser does not let a literal stand as a test; the case is here to complete the
        // switch.
        case Expr::Kind::Literal:
            break;
        }
        return false;
    }

    ComparableValue valueOf(const Expr& e, const Json& current) const
    {
        switch (e.kind) {
        case Expr::Kind::Literal:
            // Points at the literal in the compiled query, which stays in place during the
            // evaluation, so nothing is copied per node.
            return &e.literal;
        case Expr::Kind::Path: {
            const Nodes nodes = select(*e.query, current);
            // A singular query that finds nothing yields no value, which is not the same as JSON
            // null: for a missing member, @.a == null is false.
            return nodes.size() == 1 ? ComparableValue(nodes.front()) : ComparableValue();
        }
        case Expr::Kind::Call:
            return callValue(e, current);
        default:
            return {};
        }
    }

    // Computed numbers come back as Json values of their own, since no node in the document holds
    // them. The length of a number, a boolean or null is nothing, not zero or an error.
    ComparableValue callValue(const Expr& e, const Json& current) const
    {
        switch (e.function) {
        case Function::Length: {
            const Json* arg = valuePointer(valueOf(*e.operands[0], current));
            if (arg == nullptr) {
                return {};
            }
            if (arg->is_string()) {
                return Json(codePointCount(arg->get_ref<const std::string&>()));
            }
            if (arg->is_structured()) {
                return Json(arg->size());
            }
            return {};
        }
        case Function::Count:
            // Counts the selected list as it is, so a node selected twice counts twice.
            return Json(select(*e.operands[0]->query, current).size());
        case Function::Value: {
            const Nodes nodes = select(*e.operands[0]->query, current);
            // With several nodes there is no single value to give, so the result is nothing, just
            // as with none.
            return nodes.size() == 1 ? ComparableValue(nodes.front()) : ComparableValue();
        }
        default:
            return {};
        }
    }

    bool callLogical(const Expr& e, const Json& current) const
    {
        // Kept in variables because the pointers taken below may lead into them.
        const ComparableValue subject = valueOf(*e.operands[0], current);
        const ComparableValue pattern = valueOf(*e.operands[1], current);
        const Json* s = valuePointer(subject);
        const Json* p = valuePointer(pattern);
        // A missing value or one that is not a text makes the test false instead of failing the
        // query. The pattern may itself come from the document, so it cannot be checked while
        // parsing.
        if (s == nullptr || p == nullptr || !s->is_string() || !p->is_string()) {
            return false;
        }
        // Each pattern is compiled once per evaluation, not once per node.
        const bool whole = e.function == Function::Match;
        // The kind of match is part of the key, because the same pattern is anchored for match and
        // not for search. A pattern that is not I-Regexp is remembered too, as an empty entry, so
        // it is examined only once.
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
        // Starts at the lowest limit for each text. One that runs out at 100 and is answered at
        // 1000 adds 100 to the shared budget; the try that succeeds adds nothing. The loop ends
        // with an answer or with the exception from spendRegexWork.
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

    // "<=" and ">=" also hold for equal values that have no order, so null <= null is true
    // although null < null is false. Two missing values behave the same way.
    static bool compare(CompareOp op, const ComparableValue& left, const ComparableValue& right)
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

    static bool equal(const ComparableValue& left, const ComparableValue& right)
    {
        const Json* a = valuePointer(left);
        const Json* b = valuePointer(right);
        if (a == nullptr || b == nullptr) {
            return a == b; // nothing equals only nothing
        }
        return jsonEquals(*a, *b);
    }

    // Orders numbers with numbers and texts with texts. For any other pair it is false in both
    // directions, so neither "<" nor ">" holds.
    static bool less(const ComparableValue& left, const ComparableValue& right)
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
            // Strings compare as unsigned bytes, and for UTF-8 that is the same order as by code
            // point.
            return a->get_ref<const std::string&>() < b->get_ref<const std::string&>();
        }
        return false;
    }

    // Every node a segment, filter or function selects, and every node a descendant segment visits,
    // counts against one budget per evaluation, so that a short query such as $..*..*..* cannot
    // multiply a document into gigabytes or hours.
    void spend() const
    {
        if (++steps_ > JsonPath::kMaxSteps) {
            throw FormatError("the query needs more than " + std::to_string(JsonPath::kMaxSteps) +
                              " steps on this document");
        }
    }
    // Selectors put nodes into a result through here, so that each one is paid for before the list
    // grows.
    void add(Nodes& out, const Json* node) const
    {
        spend();
        out.push_back(node);
    }
    // The regular expressions share one budget per evaluation too: a pattern that backtracks
    // badly costs little on one text, but a document may hold a great many texts.
    void spendRegexWork(std::size_t work) const
    {
        // Adds the limits of the tries that ran out, which is the work they were allowed.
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
    // The key is the pattern and whether it must match the whole text; an empty entry marks a
    // pattern that cannot match anything.
    mutable std::map<std::pair<std::string, bool>, std::optional<LimitedPattern>> patterns_;
};

// A lower bound of the length of a value's compact JSON text, added to `total`; the count stops
// soon after `total` passes `limit`, so that measuring a huge result costs no more than the limit.
void addTextSize(const Json& value, std::size_t& total, std::size_t limit)
{
    switch (value.type()) {
    case Json::value_t::string:
        // The two quotes are included, so "abc" adds 5. Escapes are not: a line break counts as
        // one byte although its JSON form takes two.
        total += value.get_ref<const std::string&>().size() + 2;
        return;
    case Json::value_t::object:
        total += 2;
        // The test on `total` ends the loops at each level of the recursion, once one of them has
        // passed the limit.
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

// A node selected twice is counted twice, and so is a value selected along with its parent, since
// the text form of the result would repeat it.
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
    // The usual case ends here, and the walk through the result stops soon after the fixed limit.
    if (textSize(nodes, JsonPath::kMaxResultBytes) <= JsonPath::kMaxResultBytes) {
        return;
    }
    std::size_t document = 0;
    // Measured without a limit, because the real size of the document is needed as the bound for
    // the second count.
    addTextSize(root, document, std::numeric_limits<std::size_t>::max());
    // A large document may thus be selected whole with "$", while $..* on the same document can be
    // refused, as it repeats nested values inside each of their ancestors.
    if (document > JsonPath::kMaxResultBytes && textSize(nodes, document) <= document) {
        return;
    }
    throw FormatError("the query's result comes to more than " + std::to_string(JsonPath::kMaxResultBytes) +
                      " bytes on this document, more than the document itself");
}

} // namespace

JsonPath::JsonPath(std::unique_ptr<Query> query) : query_(std::move(query)) {}
// These are defaulted here because unique_ptr needs the full definition of Query to delete it, and
// that exists only in this file. A moved-from JsonPath has no query and must not be used to
// select.
JsonPath::JsonPath(JsonPath&&) noexcept = default;
JsonPath& JsonPath::operator=(JsonPath&&) noexcept = default;
JsonPath::~JsonPath() = default;

JsonPath JsonPath::compile(std::string_view query)
{
    // The text is needed only during this call; the compiled query keeps no view of it.
    return JsonPath(QueryParser(query).parseWhole());
}

// Each call has its own evaluator, so budgets and patterns start afresh and the compiled query can
// be used again. The pointers returned are good while `root` lives and is not changed.
std::vector<const Json*> JsonPath::select(const Json& root) const
{
    // The root is also the current node here, though a query from compile starts at "$" and does
    // not use the latter.
    Nodes nodes = Evaluator(root).select(*query_, root);
    checkResultSize(nodes, root);
    return nodes;
}
