// Sends the program's window what the system sends on a change, for the tests under Wine:
//   send_message fontchange   WM_FONTCHANGE to the window
//   send_message colorset     WM_SETTINGCHANGE "ImmersiveColorSet" to every top-level window
//   send_message lock         WM_WTSSESSION_CHANGE WTS_SESSION_LOCK to the window that asked for
//                             session notifications
//   send_message handle TITLE nothing: prints the handle of the top-level window titled TITLE, as
//                             a number
//   send_message ping         WM_NULL to the window, as Windows asks whether a window answers:
//                             exit code 3 when it does not within 5 s
// Exit code 0 when the window was there.
#include <windows.h>

#include <wtsapi32.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"handle") == 0) {
        const HWND found = ::FindWindowW(nullptr, argv[2]);
        if (found == nullptr) {
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(found)));
        return 0;
    }
    if (argc != 2) {
        return 2;
    }
    if (std::wcscmp(argv[1], L"lock") == 0) {
        const HWND listener = ::FindWindowExW(HWND_MESSAGE, nullptr, L"TarnwellSessionLock", nullptr);
        return listener != nullptr && ::PostMessageW(listener, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1) ? 0
                                                                                                          : 1;
    }
    const HWND window = ::FindWindowW(L"VELLUM_RUNNER_WIN32_WINDOW", nullptr);
    if (window == nullptr) {
        return 1;
    }
    if (std::wcscmp(argv[1], L"ping") == 0) {
        DWORD_PTR result = 0;
        return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0 ? 0 : 3;
    }
    if (std::wcscmp(argv[1], L"fontchange") == 0) {
        ::SendMessageW(window, WM_FONTCHANGE, 0, 0);
        return 0;
    }
    if (std::wcscmp(argv[1], L"colorset") == 0) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                              reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 5000,
                              &result);
        return 0;
    }
    return 2;
}
