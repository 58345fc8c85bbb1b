// The JSONPath parser and evaluator: the first line is the query, the rest the document (a fixed
// one when it is not JSON). Either a FormatError or a node list that points into the document.
#include "core/errors.h"
#include "core/json.h"
#include "core/json_path.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarnwell::core;

namespace {

bool inside(const Json& root, const Json* node)
{
    if (&root == node) {
        return true;
    }
    if (root.is_structured()) {
        for (const Json& child : root) {
            if (inside(child, node)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view query = input.substr(0, lineEnd);
    Json document = Json::parse(R"({"a":[1,"b",{"c":[true,null,2.5]}],"d":{"e":"fgh","i":[]},"j":"k"})");
    if (lineEnd != std::string_view::npos) {
        try {
            document = parseJson(input.substr(lineEnd + 1));
        } catch (const FormatError&) {
        }
    }
    try {
        const JsonPath path = JsonPath::compile(query);
        for (const Json* node : path.select(document)) {
            if (!inside(document, node)) {
                std::abort(); // a node that is not part of the document
            }
        }
    } catch (const FormatError&) {
    }
    return 0;
}
