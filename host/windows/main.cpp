// tarnwell_software.exe: one window titled "Tarnwell" that hosts the engine's view of the
// application library in the folder "data".
#include "capture_protection.h"
#include "console_utils.h"
#include "vellum_window.h"

#include <windows.h>

#include <algorithm>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    // A console where that helps: the parent's, or one of our own under a debugger.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        OpenConsole();
    }
    const std::vector<std::string> arguments = ReadCommandLine();
    const auto given = [&arguments](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (given("--version")) { // no window
        ShowLine("tarnwell_software " TARNWELL_VERSION);
        return 0;
    }
    if (given("--help") || given("-h")) {
        ShowLine("Usage: tarnwell_software [--version] [--help] [--allow-screen-capture]\n\n"
                 "Opens Tarnwell's window: type a document ID and its secret key, press \"Get It\",\n"
                 "and the sealed document is fetched, decrypted and shown. The storage service is\n"
                 "TARNWELL_STORAGE_ORIGIN when set, else the public one. The window is kept out of\n"
                 "screenshots and screen sharing unless --allow-screen-capture is given or the\n"
                 "preference allowScreenCapture is set.");
        return 0;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project;
    project.assetsPath = std::wstring(L"data") + L"\\vellum_assets";
    project.icuDataPath = std::wstring(L"data") + L"\\icudtl.dat";
    project.aotLibraryPath = std::wstring(L"data") + L"\\app.so";
    project.entryArguments = arguments;

    VellumWindow window(project, ScreenCaptureAllowed(arguments));
    if (!window.Open(L"Tarnwell", {10, 10}, {1280, 720})) {
        return 1;
    }
    window.SetQuitWhenClosed(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
    return 0;
}
