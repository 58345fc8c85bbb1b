#include "link_opener_windows.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

const char* handleMethod(const char* method, const char* argument)
{
    if (std::strcmp(method, kLinkOpenMethod) != 0) {
        return nullptr;
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argument, -1, nullptr, 0);
    if (length <= 0) {
        return "false";
    }
    std::wstring url(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argument, -1, url.data(), length);
    return LinkOpenerOpen(url.c_str()) ? "true" : "false";
}

} // namespace

void LinkOpenerRegisterWithRegistrar(VellumPluginRegistrarRef registrar)
{
    VellumPluginRegistrarSetMethodHandler(registrar, handleMethod);
}

bool LinkOpenerOpen(const wchar_t* url)
{
    // Only web and mail links: a link is never a way to start a local program or open a file.
    if (url == nullptr || (std::wcsncmp(url, L"https://", 8) != 0 && std::wcsncmp(url, L"http://", 7) != 0 &&
                           std::wcsncmp(url, L"mailto:", 7) != 0)) {
        return false;
    }
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}
