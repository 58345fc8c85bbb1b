// The JSONPath evaluator against the RFC 9535 compliance suite.
#include "../test_support.h"

#include "core/errors.h"
#include "core/json_path.h"

using namespace tarnwell::core;

namespace {

Json nodeValues(const std::vector<const Json*>& nodes)
{
    Json values = Json::array();
    for (const Json* node : nodes) {
        values.push_back(*node);
    }
    return values;
}

// Whether the query ends on `document` with a FormatError whose message holds `words`.
testing::AssertionResult failsWith(const std::string& query, const Json& document, const std::string& words)
{
    try {
        JsonPath::compile(query).select(document);
    } catch (const FormatError& e) {
        if (std::string_view(e.what()).find(words) != std::string_view::npos) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << query << " failed with: " << e.what();
    }
    return testing::AssertionFailure() << query << " succeeded";
}

} // namespace

TEST(JsonPath, ComplianceSuite)
{
    REQUIRE_TESTDATA("jsonpath-cts/cts.json");
    const Json suite = readJsonFile(testdataPath("jsonpath-cts/cts.json"));
    int passed = 0;
    for (const Json& test : suite["tests"]) {
        const std::string name = test["name"].get<std::string>();
        const std::string selector = test["selector"].get<std::string>();
        SCOPED_TRACE(name + ": " + selector);
        if (test.value("invalid_selector", false)) {
            EXPECT_THROW(JsonPath::compile(selector), FormatError);
            passed += !HasFailure();
            continue;
        }
        try {
            const Json got = nodeValues(JsonPath::compile(selector).select(test["document"]));
            bool ok = false;
            if (test.contains("result")) {
                ok = got == test["result"];
            } else {
                for (const Json& alternative : test["results"]) {
                    ok = ok || got == alternative;
                }
            }
            EXPECT_TRUE(ok) << "got " << got.dump();
            passed += ok;
        } catch (const FormatError& e) {
            ADD_FAILURE() << "refused a valid query: " << e.what();
        }
    }
    EXPECT_EQ(passed, 703);
}

TEST(JsonPath, RefusesHostileNestingWithoutCrashing)
{
    EXPECT_THROW(JsonPath::compile("$[?" + std::string(10'000, '(') + "@" + std::string(10'000, ')') + "]"),
                 FormatError);
    EXPECT_THROW(JsonPath::compile("$.a\xff"), FormatError);
}

TEST(JsonPath, LongLogicalChainsNeedNoDeepRecursion)
{
    // 50,000 operands: each chain is one node, evaluated in a loop.
    const Json document = Json::array({1});
    std::string chain = "@";
    for (int i = 1; i < 50'000; ++i) {
        chain += "&&@";
    }
    EXPECT_EQ(JsonPath::compile("$[?" + chain + "]").select(document).size(), 1u);
    for (char& c : chain) {
        c = c == '&' ? '|' : c;
    }
    EXPECT_EQ(JsonPath::compile("$[?" + chain + "]").select(document).size(), 1u);
    EXPECT_EQ(JsonPath::compile("$[?@.x||@==1&&@==2||@==1]").select(document).size(), 1u); // && binds tighter
}

TEST(JsonPath, HostileQueriesEndWithAClearFailure)
{
    // A chain of 300 nested objects: four descendant steps would select some 300^4/24 nodes.
    Json deep = Json::object();
    for (int i = 0; i < 300; ++i) {
        deep = Json{{"a", std::move(deep)}};
    }
    EXPECT_THROW(JsonPath::compile("$..*..*..*..*").select(deep), FormatError);
    EXPECT_EQ(JsonPath::compile("$..*").select(deep).size(), 300u); // a sane query on it still works

    // Work that selects nothing counts too: many names tried on each node, a long chain of terms
    // on each element, large values compared on each. Each query goes past the budget on the
    // larger document (quickly, as long as the budget holds) and is answered on the smaller one.
    const auto repeated = [](const std::string& item, const std::string& separator, int count) {
        std::string list = item;
        for (int i = 1; i < count; ++i) {
            list += separator + item;
        }
        return list;
    };
    const auto zeros = [](std::size_t n) { return Json(std::vector<int>(n, 0)); };
    // The same 300 members in opposite orders, under long names: each is searched for.
    Json forward = Json::object();
    Json backward = Json::object();
    for (int i = 0; i < 300; ++i) {
        forward[std::string(200, 'k') + std::to_string(1000 + i)] = i;
        backward[std::string(200, 'k') + std::to_string(1299 - i)] = 299 - i;
    }
    const auto pairs = [&](std::size_t n) {
        return Json{{"a", forward},
                    {"b", backward},
                    {"s", std::string(100'000, 's')},
                    {"t", std::string(100'000, 's')},
                    {"c", zeros(n)}};
    };
    struct Case {
        std::string query;
        Json large, small;
        std::size_t smallResult;
    };
    const Case cases[] = {
        {"$..[" + repeated("'x'", ",", 20'000) + "]", zeros(2'000), zeros(100), 0},
        {"$[?" + repeated("@==0", "&&", 30'000) + "]", zeros(1'000), zeros(100), 100},
        {"$.c[?$.a == $.b]", pairs(10'000), pairs(10), 10},
        {"$.c[?$.s == $.t]", pairs(10'000), pairs(10), 10},
    };
    for (const Case& c : cases) {
        const std::string shown = c.query.substr(0, 30);
        EXPECT_TRUE(failsWith(c.query, c.large, "steps on this document")) << shown;
        EXPECT_EQ(JsonPath::compile(c.query).select(c.small).size(), c.smallResult) << shown;
    }

    // Catastrophic backtracking: the engine's limit is an error, not "no match".
    Json texts = Json::array();
    for (int i = 0; i < 1000; ++i) {
        texts.push_back(std::string(40, 'a') + "!");
    }
    EXPECT_THROW(JsonPath::compile("$[?search(@, '(a+)+$')]").select(texts), FormatError);
}

TEST(JsonPath, PatternsOutsideIRegexpMatchNothing)
{
    const Json texts = Json::array({"aa", "a1", "ab", "a-b"});
    struct Case {
        const char* pattern;
        std::size_t matches;
    };
    const Case cases[] = {
        {"(a)\\\\1", 0},                        // a backreference
        {"a\\\\d", 0},                          // \d is not I-Regexp
        {"a(?=b)", 0},                          // lookahead
        {"a+?", 0},                             // lazy quantifier
        {"[[:alpha:]]+", 0},                    // POSIX class
        {"a\\\\p{Nd}", 1},                      // a Unicode category is
        {"[a-c]+", 2},       {"a[\\\\-b]+", 2}, // escaped "-" in a class
        {"a{1,2}", 1},
    };
    for (const Case& c : cases) {
        const std::string query = std::string("$[?match(@, '") + c.pattern + "')]";
        EXPECT_EQ(JsonPath::compile(query).select(texts).size(), c.matches) << query;
    }
}

TEST(JsonPath, RegularExpressionsShareOneBudgetPerEvaluation)
{
    // Each text costs the pattern some half a million steps of backtracking, within what one match
    // may take; ten thousand of them would take minutes.
    Json texts = Json::array();
    for (int i = 0; i < 10'000; ++i) {
        texts.push_back(std::string(18, 'a') + "!");
    }
    EXPECT_TRUE(failsWith("$[?search(@, '(a|a)*$')]", texts, "regular expressions"));
    EXPECT_TRUE(failsWith("$[?match(@, '(a|a)*')]", texts, "regular expressions"));

    // The same pattern on a few of them, and a cheap one on all of them, are answered.
    const Json few(texts.begin(), texts.begin() + 5);
    EXPECT_EQ(JsonPath::compile("$[?search(@, '(a|a)*$')]").select(few).size(), 5u);
    EXPECT_EQ(JsonPath::compile("$[?match(@, 'a+!')]").select(texts).size(), 10'000u);
}

TEST(JsonPath, ResultsLargerThanTheBudgetAndTheDocumentAreRefused)
{
    // 500 nested arrays, each holding a text of 2,000 characters beside the next one: 1 MB, but
    // $..* writes each array out whole, some 500 MB in all.
    Json deep = Json::array();
    for (int i = 0; i < 500; ++i) {
        deep = Json::array({std::string(2'000, 'x'), std::move(deep)});
    }
    EXPECT_TRUE(failsWith("$..*", deep, "result"));
    EXPECT_EQ(JsonPath::compile("$..[0]").select(deep).size(), 500u); // each text once
    EXPECT_EQ(JsonPath::compile("$").select(deep).size(), 1u);

    // A value larger than the budget is fine on its own, as the document holds it; not twice.
    const Json large = Json::array({std::string(JsonPath::kMaxResultBytes, 'p'), 1});
    EXPECT_EQ(JsonPath::compile("$[0]").select(large).size(), 1u);
    EXPECT_EQ(JsonPath::compile("$.*").select(large).size(), 2u);
    EXPECT_TRUE(failsWith("$[0,0]", large, "result"));
}
