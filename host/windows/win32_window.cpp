#include "win32_window.h"

#include "vellum_engine_api.h"

#include "../shared/first_size.h"

namespace {

int liveWindowCount = 0;

// Registered by the first Open, unregistered with the last window object.
struct RunnerWindowClass {
    bool registered = false;
};

RunnerWindowClass& runnerWindowClass()
{
    static RunnerWindowClass* windowClass = new RunnerWindowClass; // kept until the process ends
    return *windowClass;
}

void registerClassOnce()
{
    RunnerWindowClass& windowClass = runnerWindowClass();
    if (windowClass.registered) {
        return;
    }
    WNDCLASSW description{};
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = Win32Window::ClassWindowProc;
    description.hInstance = ::GetModuleHandleW(nullptr);
    description.hIcon = ::LoadIconW(description.hInstance, MAKEINTRESOURCEW(101));
    description.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = Win32Window::kClassName;
    ::RegisterClassW(&description); // a failure shows as a failing CreateWindowExW
    windowClass.registered = true;
}

// Non-client DPI scaling, on the systems that offer it.
void enableNonClientDpiScaling(HWND hwnd)
{
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (user32 == nullptr) {
        return;
    }
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    if (const auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(hwnd);
    }
    ::FreeLibrary(user32);
}

int scaled(int value, double scale)
{
    return static_cast<int>(value * scale); // truncates toward zero
}

void fillClientArea(HWND window, HWND content)
{
    RECT frame;
    ::GetClientRect(window, &frame);
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    --liveWindowCount;
    Teardown();
}

int Win32Window::LiveWindowCount()
{
    return liveWindowCount;
}

bool Win32Window::ClassRegistered()
{
    return runnerWindowClass().registered;
}

bool Win32Window::Open(const std::wstring& title, const Origin& origin, const Extent& extent)
{
    Teardown();
    registerClassOnce();
    const HMONITOR monitor = ::MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const double scale = VellumDesktopGetDpiForMonitor(monitor) / 96.0;
    const int x = scaled(origin.x, scale);
    const int y = scaled(origin.y, scale);
    FirstSize size{scaled(static_cast<int>(extent.width), scale),
                   scaled(static_cast<int>(extent.height), scale)};
    // The whole window, frame included, stays within the monitor's work area (the taskbar's
    // edge), at any scale.
    MONITORINFO monitorInfo{};
    monitorInfo.cbSize = sizeof(monitorInfo);
    if (::GetMonitorInfoW(monitor, &monitorInfo)) {
        size = fitFirstSize(x, y, size, monitorInfo.rcWork.right, monitorInfo.rcWork.bottom);
    }
    const HWND window =
        ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, size.width,
                          size.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        return false;
    }
    return AfterOpen();
}

void Win32Window::Teardown()
{
    BeforeTeardown();
    if (nativeHandle_ != nullptr) {
        const HWND window = nativeHandle_;
        nativeHandle_ = nullptr;
        ::DestroyWindow(window);
    }
    if (liveWindowCount == 0) {
        ::UnregisterClassW(kClassName, nullptr);
        runnerWindowClass().registered = false;
    }
}

void Win32Window::EmbedContent(HWND content)
{
    embeddedContent_ = content;
    ::SetParent(content, nativeHandle_);
    fillClientArea(nativeHandle_, content);
    ::SetFocus(content);
}

RECT Win32Window::ClientBounds() const
{
    RECT frame{};
    ::GetClientRect(nativeHandle_, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::ClassWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* window = static_cast<Win32Window*>(creation->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        enableNonClientDpiScaling(hwnd);
        window->nativeHandle_ = hwnd;
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
        return window->HandleMessage(hwnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        nativeHandle_ = nullptr;
        Teardown();
        if (quitWhenClosed_) {
            ::PostQuitMessage(0);
        }
        return 0;
    case WM_SIZE:
        if (embeddedContent_ != nullptr) {
            fillClientArea(hwnd, embeddedContent_);
        }
        return 0;
    case WM_ACTIVATE:
        if (embeddedContent_ != nullptr) {
            ::SetFocus(embeddedContent_);
        }
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
