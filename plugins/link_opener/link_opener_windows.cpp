#include "link_opener_windows.h"

#include <shellapi.h>

#include <cwchar>

void LinkOpenerRegisterWithRegistrar(VellumPluginRegistrarRef)
{
    // The engine routes the application half's "open" calls to LinkOpenerOpen; the registrar
    // needs nothing more from this side.
}

bool LinkOpenerOpen(const wchar_t* url)
{
    // Only web and mail links: a link is never a way to start a local program or open a file.
    if (url == nullptr || (std::wcsncmp(url, L"https://", 8) != 0 && std::wcsncmp(url, L"http://", 7) != 0 &&
                           std::wcsncmp(url, L"mailto:", 7) != 0)) {
        return false;
    }
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}
