#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::cli {

// The limits on what a client of `tarnwell serve` may send before its answer.
inline constexpr std::size_t kMaxRequestHead = 64 * 1024;   // request line and header fields; 431 past it
inline constexpr std::size_t kMaxRequestLine = 8 * 1024;    // 414 past it
inline constexpr std::uint64_t kMaxRequestBody = 64 * 1024; // nothing takes a body; 413 past it

// A request head as far as it has arrived: still coming, whole (what the server acts on), or refused
// (with the status and words of the refusal). Checked as the bytes arrive: a line or a head past its
// limit is refused before the rest of it comes.
struct RequestHead {
    enum class State { Coming, Whole, Refused };
    State state = State::Coming;

    // Refused:
    int status = 0;
    const char* reason = "";
    const char* error = ""; // for the JSON body: {"error": ...}

    // Whole:
    std::size_t size = 0; // the bytes it takes, blank lines before it included
    std::string method;
    std::string path; // the target's path (of an origin-form or an absolute target), as sent
    bool keepAlive = true;
    bool http10 = false;
    std::uint64_t bodyLength = 0; // to be read and dropped
};

// Reads the head at the start of `bytes` (what has arrived from the client) with an HTTP/1.1 parser:
// the request line must be HTTP/1.0 or 1.1, a body in a transfer coding is not taken (501), and one
// longer than kMaxRequestBody is refused (413).
RequestHead readRequestHead(std::string_view bytes);

// The name of the file of the served folder that `path` names (/files/<id>, the ID percent-decoded;
// as a gateway does, /<txId> and /raw/<txId> for a transaction ID), or none: an ID that is empty,
// holds "/", "\" or NUL, or names "." or "..", never reaches the file system.
std::optional<std::string> servedFileName(std::string_view path);

} // namespace tarnwell::cli
