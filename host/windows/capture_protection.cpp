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

namespace {

void CALLBACK ExcludeTopLevelWindow(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                                    DWORD)
{
    if (event == EVENT_OBJECT_DESTROY || object != OBJID_WINDOW || child != CHILDID_SELF ||
        window == nullptr) {
        return;
    }
    // Top-level windows only: the parent is the desktop (a child goes with its top-level window;
    // a message-only window is never seen). Each is asked when Windows tells that it was made, and
    // again when it is shown or brought to the front.
    if (::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow()) {
        ExcludeFromCapture(window);
    }
}

HWINEVENTHOOK HookOwnWindows(DWORD first, DWORD last)
{
    return ::SetWinEventHook(first, last, nullptr, ExcludeTopLevelWindow, ::GetCurrentProcessId(), 0,
                             WINEVENT_OUTOFCONTEXT);
}

} // namespace

CaptureExclusionForAllWindows::CaptureExclusionForAllWindows()
    : madeOrShown_(HookOwnWindows(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW)),
      broughtToFront_(HookOwnWindows(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND))
{
}

CaptureExclusionForAllWindows::~CaptureExclusionForAllWindows()
{
    for (const HWINEVENTHOOK hook : {madeOrShown_, broughtToFront_}) {
        if (hook != nullptr) {
            ::UnhookWinEvent(hook);
        }
    }
}
