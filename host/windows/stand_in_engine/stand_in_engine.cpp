// A stand-in for the UI engine library on Windows, where the real one cannot be built here. It
// implements every operation the host binds to, for real where Win32 can (the view is a real
// child window), records each call with its arguments, and does what the test tells it:
// in-process through the StandIn* functions, or in a whole program through the environment
// (VELLUM_STANDIN_LOG, VELLUM_STANDIN_DPI, VELLUM_STANDIN_FAIL_VIEW, VELLUM_STANDIN_CLOSE_AFTER_MS).
#define VELLUM_ENGINE_IMPLEMENTATION
#include "stand_in_engine.h"
#include "vellum_engine_api.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

struct VellumEngineState {
    std::map<std::string, VellumPluginRegistrarState*> registrars;
};
struct VellumPluginRegistrarState {
    std::string name;
};
struct VellumViewState {
    HWND window = nullptr;
};
struct VellumViewControllerState {
    VellumEngineState* engine = nullptr;
    VellumViewState* view = nullptr;
};

namespace {

struct Settings {
    UINT dpi = 96;
    bool failView = false;
    UINT answeredMessage = 0;
    LRESULT answer = 0;
    std::string calls;
};

Settings& settings()
{
    static Settings* current = [] {
        auto* s = new Settings;
        if (const char* dpi = std::getenv("VELLUM_STANDIN_DPI")) {
            s->dpi = static_cast<UINT>(std::atoi(dpi));
        }
        s->failView = std::getenv("VELLUM_STANDIN_FAIL_VIEW") != nullptr;
        return s;
    }();
    return *current;
}

void record(const std::string& line)
{
    settings().calls += line + "\n";
    if (const char* path = std::getenv("VELLUM_STANDIN_LOG")) {
        if (FILE* log = std::fopen(path, "ab")) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fclose(log);
        }
    }
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out += static_cast<char>(*text < 128 ? *text : '?');
    }
    return out;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE) {
        record("view size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
    }
    if (message == WM_TIMER) {
        ::KillTimer(hwnd, wParam);
        record("closing the window");
        ::PostMessageW(::GetAncestor(hwnd, GA_ROOT), WM_CLOSE, 0, 0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

void StandInReset()
{
    settings() = Settings{};
}

void StandInSetDpi(UINT dpi)
{
    settings().dpi = dpi;
}

void StandInSetFailView(bool fail)
{
    settings().failView = fail;
}

void StandInSetAnswer(UINT message, LRESULT result)
{
    settings().answeredMessage = message;
    settings().answer = result;
}

const char* StandInCalls()
{
    return settings().calls.c_str();
}

VellumEngineRef VellumEngineCreate(const VellumEngineProperties* properties)
{
    record("engine assets=" + narrow(properties->assetsPath) + " icu=" + narrow(properties->icuDataPath) +
           " aot=" + narrow(properties->aotLibraryPath) +
           " entry=" + (properties->entryName != nullptr ? properties->entryName : "") +
           " arguments=" + std::to_string(properties->entryArgumentCount));
    for (int i = 0; i < properties->entryArgumentCount; ++i) {
        record("argument " + std::to_string(i) + " " + hex(properties->entryArguments[i]));
    }
    return new VellumEngineState;
}

void VellumEngineReloadSystemFonts(VellumEngineRef)
{
    record("reload fonts");
}

VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine, const char* pluginName)
{
    record(std::string("registrar ") + pluginName);
    auto*& registrar = engine->registrars[pluginName];
    if (registrar == nullptr) {
        registrar = new VellumPluginRegistrarState{pluginName};
    }
    return registrar;
}

VellumViewControllerRef VellumViewControllerCreate(int width, int height, VellumEngineRef engine)
{
    record("controller " + std::to_string(width) + "x" + std::to_string(height));
    auto* controller = new VellumViewControllerState{engine, nullptr};
    if (settings().failView) {
        record("view refused");
        return controller;
    }
    static const bool registered = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = viewProc;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.lpszClassName = L"VELLUM_STANDIN_VIEW";
        return ::RegisterClassW(&description) != 0;
    }();
    (void)registered;
    const HWND window =
        ::CreateWindowExW(0, L"VELLUM_STANDIN_VIEW", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                          HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    controller->view = new VellumViewState{window};
    if (const char* after = std::getenv("VELLUM_STANDIN_CLOSE_AFTER_MS")) {
        ::SetTimer(window, 1, static_cast<UINT>(std::atoi(after)), nullptr);
    }
    return controller;
}

void VellumViewControllerDestroy(VellumViewControllerRef controller)
{
    record("controller destroyed");
    if (controller->view != nullptr) {
        ::DestroyWindow(controller->view->window);
        delete controller->view;
    }
    delete controller->engine;
    delete controller;
}

VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller)
{
    return controller->engine;
}

VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller)
{
    return controller->view;
}

bool VellumViewControllerHandleTopLevelWindowProc(VellumViewControllerRef, HWND, UINT message, WPARAM, LPARAM,
                                                  LRESULT* result)
{
    if (settings().answeredMessage != 0 && message == settings().answeredMessage) {
        record("answered message " + std::to_string(message));
        *result = settings().answer;
        return true;
    }
    return false;
}

HWND VellumViewGetHWND(VellumViewRef view)
{
    return view->window;
}

UINT VellumDesktopGetDpiForMonitor(HMONITOR)
{
    record("dpi " + std::to_string(settings().dpi));
    return settings().dpi;
}

void VellumDesktopResyncOutputStreams()
{
    record("resync streams");
}

void VellumPluginRegistrarSetMethodHandler(VellumPluginRegistrarRef registrar, VellumMethodHandler handler)
{
    record(std::string("method handler for ") + registrar->name + (handler != nullptr ? "" : " (none)"));
}
