// The JSONPath evaluator against the RFC 9535 compliance suite.
#include "../test_support.h"

#include "tessel/errors.h"
#include "tessel/json_path.h"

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
