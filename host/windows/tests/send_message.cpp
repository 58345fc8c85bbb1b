// Sends the program's window what the system sends on a change, for the tests under Wine:
//   send_message fontchange   WM_FONTCHANGE to the window
//   send_message colorset     WM_SETTINGCHANGE "ImmersiveColorSet" to every top-level window
// Exit code 0 when the window was there.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    const HWND window = ::FindWindowW(L"VELLUM_RUNNER_WIN32_WINDOW", nullptr);
    if (argc != 2 || window == nullptr) {
        return 1;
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
