#include "console_utils.h"

#include "vellum_engine_api.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void OpenConsole()
{
    if (!::AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio(true);
    VellumDesktopResyncOutputStreams();
}

std::vector<std::string> ReadCommandLine()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return {};
    }
    std::vector<std::string> list;
    for (int i = 1; i < count; ++i) {
        list.push_back(WideToUtf8(arguments[i]));
    }
    ::LocalFree(arguments);
    return list;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (text == nullptr) {
        return {};
    }
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), needed, nullptr,
                              nullptr) == 0) {
        return {};
    }
    utf8.resize(static_cast<size_t>(needed) - 1); // without the terminating zero
    return utf8;
}

void ShowLine(const std::string& line)
{
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    bool opened = false;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::GetConsoleWindow() != nullptr) {
        // A program of the GUI subsystem starts without standard handles, even once attached.
        out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        opened = out != INVALID_HANDLE_VALUE;
    }
    const std::string text = line + "\r\n";
    DWORD written = 0;
    const bool shown = out != nullptr && out != INVALID_HANDLE_VALUE &&
                       ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (opened) {
        ::CloseHandle(out);
    }
    if (shown) {
        return;
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), length);
    ::MessageBoxW(nullptr, wide.c_str(), L"Tarnwell", MB_OK | MB_ICONINFORMATION);
}
