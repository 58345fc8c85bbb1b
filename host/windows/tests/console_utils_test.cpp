// The command line as UTF-8 arguments, and UTF-16 to UTF-8.
#include "console_utils.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs print_arguments.exe with `arguments` after its path; the hex lines it prints.
std::vector<std::string> argumentsOf(const std::wstring& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + besideThisProgram(L"print_arguments.exe") + L"\"" + arguments;
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            output.append(buffer, read);
        }
        ::WaitForSingleObject(process.hProcess, 10000);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(readEnd);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(ReadCommandLine, ArgumentsAfterTheProgramPathAsUtf8)
{
    struct Case {
        const wchar_t* arguments;
        std::vector<std::string> hex;
    };
    const Case cases[] = {
        {L"", {}},
        {L" alpha \"beta gamma\"", {"616c706861", "626574612067616d6d61"}},
        {L" \"\" after", {"", "6166746572"}}, // an empty argument keeps the positions
        {L" \u00E9", {"c3a9"}},
        {L" \U0001F600", {"f09f9880"}},     // a surrogate pair
        {L" a \xD800 b", {"61", "", "62"}}, // an unpaired surrogate: an empty entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(argumentsOf(c.arguments), c.hex) << testing::PrintToString(std::wstring(c.arguments));
    }
}

TEST(WideToUtf8, ConvertsOrGivesEmpty)
{
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(L"abc"), "abc");
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    const wchar_t unpaired[] = {L'a', 0xDC00, 0};
    EXPECT_EQ(WideToUtf8(unpaired), "");
}

TEST(OpenConsole, AProcessThatHasAConsoleKeepsIt)
{
    // Under the test runner the process has a console already: nothing changes.
    const HWND before = ::GetConsoleWindow();
    OpenConsole();
    EXPECT_EQ(::GetConsoleWindow(), before);
}
