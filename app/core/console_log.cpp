/*
 * Writes lines to standard output, rewriting control characters and broken UTF-8 as visible
 * escapes when that is a terminal. The single-text overloads of consoleLog pass their text to the
 * one taking pieces, which checks the shared on/off flag, writes the pieces in order and ends the
 * line. Output that goes to a file or pipe keeps its bytes unchanged.
 */
#include "core/console_log.h"

#include <QByteArrayView>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarnwell::core {

namespace {
bool consoleLogEnabled = true;

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8SequenceLength(std::string_view text)
{
    // The text must not be empty, since front() has no meaning there; the caller's loop ensures
    // it.
    const auto byte = static_cast<unsigned char>(text.front());
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 pass U+10FFFF, so both
    // give 0, as does a stray continuation byte.
    const std::size_t length = byte < 0x80                    ? 1
                               : byte >= 0xC2 && byte <= 0xDF ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    return QByteArrayView(text.data(), static_cast<qsizetype>(length)).isValidUtf8() ? length : 0;
}
} // namespace

std::string escapeControlCharacters(std::string_view utf8, bool keepLineBreaks)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    const auto hexEscape = [&out](const char* prefix, unsigned char code) {
        out += prefix;
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
    };
    while (!utf8.empty()) {
        const auto byte = static_cast<unsigned char>(utf8.front());
        const std::size_t length = utf8SequenceLength(utf8);
        if (length == 0) {
            hexEscape("\\x", byte); // not UTF-8
            // Only one byte is dropped, so reading resumes at the next: E2 41 becomes \xe2
            // followed by A.
            utf8.remove_prefix(1);
            continue;
        }
        const bool lineBreak = byte == '\n' || byte == '\t';
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) {
            hexEscape("\\u00", static_cast<unsigned char>(utf8[1])); // C1 controls
        } else if (length > 1 || (byte >= 0x20 && byte != 0x7F) || (keepLineBreaks && lineBreak)) {
            out.append(utf8.data(), length);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            hexEscape("\\x", byte);
        }
        utf8.remove_prefix(length);
    }
    return out;
}

bool isTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool stdoutIsTerminal()
{
    // Asked at the first call, so redirecting stdout later does not change the answer.
    static const bool terminal = isTerminal(stdout);
    return terminal;
}

void setConsoleLogEnabled(bool enabled)
{
    consoleLogEnabled = enabled;
}

void consoleLog(std::initializer_list<std::string_view> pieces)
{
    if (!consoleLogEnabled) {
        return;
    }
    for (const std::string_view piece : pieces) {
        if (stdoutIsTerminal()) {
            // Each piece is escaped alone, so a character split across two pieces would come out
            // as \x escapes.
            const std::string safe = escapeControlCharacters(piece);
            std::fwrite(safe.data(), 1, safe.size(), stdout);
        } else {
            std::fwrite(piece.data(), 1, piece.size(), stdout);
        }
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void consoleLog(std::string_view utf8Line)
{
    // The braces select the overload taking a list; without them this function would call itself.
    consoleLog({utf8Line});
}

void consoleLog(const QString& line)
{
    // The named array keeps the bytes alive while the view points into them.
    const QByteArray utf8 = line.toUtf8();
    consoleLog(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace tarnwell::core
