// The JSONPath evaluator against the RFC 9535 compliance suite.
#include "../test_support.h"

#include "core/errors.h"
#include "core/json_path.h"

namespace {

Json nodeValues(const std::vector<const Json*>& nodes)
{
    Json values = Json::array();
    for (const Json* node : nodes) {
        values.push_back(*node);
    }
    return values;
}

} // namespace

TEST(JsonPath, ComplianceSuite)
{
    SKIP_WITHOUT_TESTDATA("jsonpath-cts/cts.json");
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
