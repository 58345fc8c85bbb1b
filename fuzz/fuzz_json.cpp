// The JSON reader on any bytes: it either refuses them with FormatError or gives a value that
// survives a round trip through the encoder unchanged; read with the top-level member "p" left in
// place, it gives the same value once that text is put back.
#include "core/errors.h"
#include "core/json.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace tarnwell::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatError&) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<TextInPlace> inPlace;
    Json leaving;
    try {
        leaving = parseJsonLeavingText(text, "p", inPlace);
    } catch (const FormatError&) {
        std::abort(); // the same text read the usual way was accepted
    }
    if (inPlace) {
        if (inPlace->offset > size || inPlace->size > size - inPlace->offset || leaving["p"] != "") {
            std::abort();
        }
        leaving["p"] = std::string(text.substr(inPlace->offset, inPlace->size));
    }
    if (leaving != value) {
        std::abort(); // leaving a text in place changed the value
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
