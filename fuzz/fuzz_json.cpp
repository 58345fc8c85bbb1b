// The JSON reader on any bytes: it either refuses them with FormatError or gives a value that
// survives a round trip through the encoder unchanged.
#include "core/errors.h"
#include "core/json.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwell::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatError&) {
        return 0;
    }
    const std::string encoded = dumpJson(value);
    Json again;
    try {
        again = parseJson(encoded);
    } catch (const FormatError&) {
        std::abort(); // the encoder wrote text the reader refuses
    }
    if (again != value || dumpJson(again) != encoded) {
        std::abort(); // the round trip changed the value
    }
    return 0;
}
