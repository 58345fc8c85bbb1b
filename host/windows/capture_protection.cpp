#include "capture_protection.h"

#include <algorithm>
#include <cstdio>

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

bool ScreenCaptureAllowed(const std::vector<std::string>& arguments)
{
    if (std::find(arguments.begin(), arguments.end(), "--allow-screen-capture") != arguments.end()) {
        return true;
    }
    DWORD allowed = 0;
    DWORD size = sizeof allowed;
    return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\tarnwell\\preferences", L"allowScreenCapture",
                          RRF_RT_REG_DWORD, nullptr, &allowed, &size) == ERROR_SUCCESS &&
           allowed != 0;
}

void ExcludeFromCapture(HWND window)
{
    static bool refusalTold = false;
    if (::SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE) || refusalTold) {
        return;
    }
    refusalTold = true;
    std::fprintf(stderr,
                 "tarnwell_software: the window cannot be kept out of screen captures on this system "
                 "(SetWindowDisplayAffinity failed, error %lu); it goes on without\n",
                 static_cast<unsigned long>(::GetLastError()));
    std::fflush(stderr);
}
