// The JSONPath parser: query text to its parsed form, with the type rules of the functions.
#include "core/errors.h"
#include "core/json_path_internal.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tarnwell::core {

namespace json_path {
namespace {

// Turns query text into a tree of segments, selectors and filter expressions by recursive descent,
// and throws FormatError at the first violation. Each parse method starts at the shared cursor and
// leaves it just past what it read; where a lookahead finds nothing, the cursor is put back.
// Brackets lead to selectors, a filter selector leads to the logical expressions, and their
// operands can be queries again, so the methods call each other in a circle that a shared depth
// count bounds. Type rules are checked as soon as an operand, comparison or call has been read.
constexpr std::int64_t kMaxExactInteger = (std::int64_t{1} << 53) - 1; // I-JSON's exact integer range
constexpr int kMaxNesting = 128; // brackets, parentheses and function calls inside one query

enum class FunctionType { Value, Logical, Nodes };

// Match and Search answer true or false; the other three give a value that can be compared. Nodes
// is never a result here, only a parameter type in parseCall, so a new function that returns nodes
// needs its own case.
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

class QueryParser {
  public:
    explicit QueryParser(std::string_view text) : text_(text) {}

    // The segments must reach the exact end of the text. Blanks at either end are refused: "$.a "
    // stops after "a", because parseSegments hands trailing blanks back, and the leftover blank is
    // unexpected text.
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
    // The offset is wherever the cursor stands at the call, counted in bytes. A caller that wants
    // the error to point at the start of a token rewinds first, as parseOperand does for an
    // unknown word.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw FormatError("invalid JSONPath query at offset " + std::to_string(pos_) + ": " + why);
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    // Past the end this gives '\0', so callers can look ahead without a bounds check. A real NUL
    // byte in the text looks the same, and only atEnd tells the two apart.
    char peek(std::size_t ahead = 0) const
    {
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
    // Takes all of the token or leaves the cursor alone. substr throws when its start lies beyond
    // the text, so the cursor must never move past text_.size().
    bool consume(std::string_view token)
    {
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

    // Counts one nesting level for as long as the guard lives, so early returns and exceptions
    // release it too. Levels of every kind add up: 128 open at once are accepted, the next one
    // fails. When the constructor throws, the destructor does not run, but that error ends the
    // whole parse anyway.
    struct DepthGuard {
        explicit DepthGuard(QueryParser& p) : parser(p)
        {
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
        // The cast to unsigned keeps the bit tests right where char is signed. Bytes past the end
        // read as 0.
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
        // Each continuation byte must look like 10xxxxxx and adds six bits. For E2 82 AC the lead
        // gives 0x02, then 0x82, then 0x20AC.
        for (int i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) {
                fail("not UTF-8");
            }
            cp = (cp << 6) | (byte(i) & 0x3F);
        }
        // Smallest code point for each length, indexed by length, so entry 0 is unused. It refuses
        // overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach. Surrogates
        // and values above 0x10FFFF are refused as well.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            fail("not UTF-8");
        }
        pos_ += length;
        return cp;
    }

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Any byte from 0x80 up counts as a possible start of a name character; readCodePoint then
    // decides whether it begins valid UTF-8.
    bool atNameFirst() const
    {
        const char c = peek();
        return !atEnd() && (isAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80);
    }

    // The unquoted name after "." or "..". Digits may follow the first character but not start the
    // name, so "$.a1" parses and "$.1a" fails.
    std::string parseMemberNameShorthand()
    {
        if (!atNameFirst()) {
            fail("expected a member name");
        }
        std::string name;
        while (!atEnd() && (atNameFirst() || isDigit(peek()))) {
            appendUtf8(name, readCodePoint());
        }
        return name;
    }

    // Expects the cursor on the opening quote, and the same quote character must close the string.
    // The other kind of quote is ordinary text inside it. Returns the decoded content without the
    // quotes.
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
            // Without the cast, bytes of multi-byte characters would be negative where char is
            // signed and would be refused here as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in string");
            }
            if (c != '\\') {
                appendUtf8(out, readCodePoint());
                continue;
            }
            ++pos_;
            // The escape is read from just after the backslash. The quote goes along with it, and
            // the result says how many bytes to skip, with 0 meaning failure.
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
            // Two characters read at this point can only be "-" and "0". parseNumber takes "-0"
            // before it calls here, so this refusal concerns indices and slice bounds.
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
        // from_chars reports an error for digits that overflow 64 bits; the two comparisons then
        // narrow the range to ±9007199254740991.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value > kMaxExactInteger ||
            value < -kMaxExactInteger) {
            fail("integer out of range");
        }
        return value;
    }

    // A "-" counts only with a digit behind it, so a stray "-" in a slice is left for the caller
    // to refuse.
    bool atIntStart() const { return isDigit(peek()) || (peek() == '-' && isDigit(peek(1))); }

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
            // Blanks may stand between a number and ":", so the choice between index and slice
            // waits until they are skipped. Without a colon the cursor returns to the end of the
            // number. Dereferencing first is sound there: it is empty only when the selector began
            // with ":", and then the consume succeeds.
            const std::size_t afterFirst = pos_;
            skipBlanks();
            if (!consume(':')) {
                pos_ = afterFirst;
                selector.kind = Selector::Kind::Index;
                selector.index = *first;
                return selector;
            }
            selector.kind = Selector::Kind::Slice;
            // Bounds left out stay empty, and a step left out stays 1. For "::2" first is empty,
            // the second ":" follows at once so end stays empty too, and step becomes 2. Negative
            // numbers and a step of 0 are stored as written.
            selector.start = first;
            skipBlanks();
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

    // At least one selector is required, and another after each comma, so "[]" and "[1,]" both
    // fail in parseSelector.
    std::vector<Selector> parseBracketedSelection()
    {
        DepthGuard guard(*this);
        expect('[', "\"[\"");
        std::vector<Selector> selectors;
        skipBlanks();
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

    // Called with the cursor just past "$" or "@". No segments at all is a valid result, meaning
    // the start node itself. Blanks are allowed before a segment but not after its dots, so "$ .a"
    // parses and "$. a" does not.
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
                segment.descendant = true;
                if (peek() == '[') {
                    segment.selectors = parseBracketedSelection();
                } else if (consume('*')) {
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
    // Items of "&&" are read below those of "||", which makes "&&" bind tighter: "@.a || @.b &&
    // @.c" becomes Or of @.a and an And of the other two.
    ExprPtr parseLogicalAnd() { return parseChain(Expr::Kind::And, "&&", &QueryParser::parseBasic); }

    // A single item comes back as it is, without an Or or And node around it. The node is made
    // only when the first operator turns up, and first is moved into it, so from then on chain is
    // the one to return.
    ExprPtr parseChain(Expr::Kind kind, std::string_view op, ExprPtr (QueryParser::*parseItem)())
    {
        auto first = (this->*parseItem)();
        ExprPtr chain;
        while (true) {
            const std::size_t before = pos_;
            skipBlanks();
            if (!consume(op)) {
                // Hands back the skipped blanks, so that an enclosing chain or bracket sees the
                // text from the end of the last item.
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

    // No node records the parentheses; they show only in the shape of the tree. "(@.a || @.b) &&
    // @.c" gives an And whose first operand is an Or.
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

    // What may stand alone as a condition: any query, singular or not, and match or search.
    static bool isTestable(const Expr& e)
    {
        return e.kind == Expr::Kind::Path ||
               (e.kind == Expr::Kind::Call && resultType(e.function) != FunctionType::Value);
    }

    // What may stand beside a comparison operator or fill a value parameter. A query must be
    // singular here, since several nodes would give no single value: "@.a" fits, "@.*" does not.
    static bool isComparable(const Expr& e)
    {
        return e.kind == Expr::Kind::Literal || (e.kind == Expr::Kind::Path && e.query->singular()) ||
               (e.kind == Expr::Kind::Call && resultType(e.function) == FunctionType::Value);
    }

    // One item of an "&&" chain: a negation, a parenthesised expression, a comparison or a lone
    // test. "!" covers only the operand right after it, so in "!@.a == 1" the "==" is left over
    // and the caller fails on it; the comparison needs parentheses. A parenthesised expression is
    // likewise returned at once and cannot be compared.
    ExprPtr parseBasic()
    {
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
        const std::size_t before = pos_;
        skipBlanks();
        const auto op = parseCompareOp();
        if (!op) {
            // No operator, so the blanks go back and the operand has to be a test: "@.a" passes,
            // "true" and "length(@.a)" do not.
            pos_ = before;
            if (!isTestable(*left)) {
                fail("a literal or a value function is not a test on its own");
            }
            return left;
        }
        skipBlanks();
        auto right = parseOperand();
        // Checked after both sides are read, so the reported offset lies behind the right operand.
        if (!isComparable(*left) || !isComparable(*right)) {
            fail("only literals, singular queries and value functions can be compared");
        }
        auto node = makeExpr(Expr::Kind::Compare);
        node->op = *op;
        node->operands.push_back(std::move(left));
        node->operands.push_back(std::move(right));
        return node;
    }

    // The two-character operators come first; otherwise "<=" would be read as "<" and leave "="
    // where an operand is expected. With no match the cursor has not moved.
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
        if (c >= 'a' && c <= 'z') {
            const std::size_t begin = pos_;
            while (!atEnd() && ((peek() >= 'a' && peek() <= 'z') || isDigit(peek()) || peek() == '_')) {
                ++pos_;
            }
            const auto word = text_.substr(begin, pos_ - begin);
            // The "(" must follow the name directly. With a blank between, the word is taken for a
            // literal, and "length (@.a)" fails as an unknown word.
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
                pos_ = begin;
                fail("unknown word");
            }
            return expr;
        }
        fail("expected a query, a function or a literal");
    }

    // Gives an integer when the text has no fraction or exponent, else a double: "100" stays an
    // integer while "1e2" becomes the double 100. "-0" counts as real as well.
    Json parseNumber()
    {
        const std::size_t begin = pos_;
        bool real = false;
        if (consume("-0")) {
            real = true; // "-0" is only a number literal, never an integer
        } else {
            // Called for its checks on leading zeros and range. The value is dropped because a
            // fraction or exponent may still follow, and the whole text is converted further down.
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
            // At most one sign: "-" is tried only when there was no "+".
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
        if (!value) {
            fail("number out of range");
        }
        return *value;
    }

    // Starts with the cursor on "(". Arguments are parsed without regard to the function, then
    // their number and types are compared with params, so "length()" is reported as a wrong count.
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
        // This has to come before the type loop, which indexes operands by the position in params.
        if (call->operands.size() != params.size()) {
            fail("wrong number of arguments for \"" + std::string(name) + "\"");
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            // A value parameter takes whatever could be compared, a nodes parameter any query. So
            // count(@.*) is accepted, while length(@.*) and count(1) are refused.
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
        if (peek() != '!' && peek() != '(') {
            auto operand = parseOperand();
            skipBlanks();
            if (peek() == ',' || peek() == ')') {
                return operand;
            }
            // More text follows the operand, as in "@.a == 1", so the cursor goes back and the
            // argument is read again from its start as a logical expression. No parameter in
            // parseCall is logical, so a comparison, negation or chain is then refused there.
            pos_ = begin;
        }
        return parseLogicalOr();
    }

    // A view, not a copy: the caller's text has to outlive the parser.
    std::string_view text_;
    // Byte offset of the next unread character, at most text_.size().
    std::size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace
} // namespace json_path

JsonPath::JsonPath(std::unique_ptr<Query> query) : query_(std::move(query)) {}
// The move operations and the destructor are defaulted here, where Query is a complete type;
// deleting a query through its owning pointer requires that.
JsonPath::JsonPath(JsonPath&&) noexcept = default;
JsonPath& JsonPath::operator=(JsonPath&&) noexcept = default;
JsonPath::~JsonPath() = default;

// The parser lives only for this expression, and names are copied into the parsed form, so the
// query text is not needed afterwards. Any mistake in it surfaces here as FormatError.
JsonPath JsonPath::compile(std::string_view query)
{
    return JsonPath(json_path::QueryParser(query).parseWhole());
}

} // namespace tarnwell::core
