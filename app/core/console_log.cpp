#include "core/console_log.h"

#include <cstdio>

namespace {
bool consoleLogEnabled = true;
} // namespace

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
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void consoleLog(std::string_view utf8Line)
{
    consoleLog({utf8Line});
}

void consoleLog(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    consoleLog(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
