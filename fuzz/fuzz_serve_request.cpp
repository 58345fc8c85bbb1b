// How `tarnwell serve` reads what a client sends before its answer: any bytes, as they arrive, get a
// verdict without a crash; a whole head takes no more than what came and stays within the limits, and
// reads alike without the bytes after it; and no path names a file outside the served folder.
#include "request_head.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarnwell::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RequestHead head = readRequestHead(bytes);
    if (head.state == RequestHead::State::Whole) {
        const std::size_t blank = bytes.find_first_not_of("\r\n");
        if (head.size > bytes.size() || head.size - blank > kMaxRequestHead ||
            head.bodyLength > kMaxRequestBody) {
            std::abort();
        }
        // The head alone reads as it did with the bytes after it.
        const RequestHead alone = readRequestHead(bytes.substr(0, head.size));
        if (alone.state != RequestHead::State::Whole || alone.size != head.size ||
            alone.method != head.method || alone.path != head.path || alone.keepAlive != head.keepAlive ||
            alone.bodyLength != head.bodyLength) {
            std::abort();
        }
        if (const auto name = servedFileName(head.path)) {
            if (name->empty() || *name == "." || *name == ".." ||
                name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
                std::abort();
            }
        }
    } else if (head.state == RequestHead::State::Refused && (head.status < 400 || head.status > 599)) {
        std::abort();
    }
    // Any text as a path, too.
    if (const auto name = servedFileName(bytes)) {
        if (name->empty() || *name == "." || *name == ".." ||
            name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
