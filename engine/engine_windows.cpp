// On Windows the host is a plain Win32 program: the engine makes the toolkit's application object
// on the host's thread (the host's own GetMessage loop then drives the toolkit's event dispatcher,
// whose timers and posted events arrive as messages of its own window), and gives the host a child
// window of its own to embed, inside which the toolkit draws the view.
#include "engine.h"
#include "engine_platform.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <windows.h>

namespace {

QApplication* application = nullptr; // made here, for a host that has none

// The view's window as the host sees it: a plain child window that the host re-parents into its
// own window and sizes; the toolkit's window of the view is its one child and follows its size
// and focus.
constexpr wchar_t kViewWindowClass[] = L"VELLUM_ENGINE_VIEW";
const char kViewWindowProperty[] = "vellumViewWindow";

HWND contentOf(HWND viewWindow)
{
    return ::GetWindow(viewWindow, GW_CHILD);
}

LRESULT CALLBACK viewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (const HWND content = contentOf(hwnd)) {
            ::MoveWindow(content, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        }
        return 0;
    case WM_SETFOCUS:
        if (const HWND content = contentOf(hwnd)) {
            ::SetFocus(content);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1; // the toolkit paints all of it
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HWND viewWindowOf(const QWidget* view)
{
    return view != nullptr ? reinterpret_cast<HWND>(view->property(kViewWindowProperty).value<quintptr>())
                           : nullptr;
}

} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // The toolkit keeps references to these for the life of the application object.
    static int argc = 1;
    static char programName[] = "tarnwell_software";
    static char* argv[] = {programName, nullptr};
    application = new QApplication(argc, argv);
    // The top-level window is the host's: the toolkit has none whose closing should end anything.
    QApplication::setQuitOnLastWindowClosed(false);
}

QStringList fontFallbacks()
{
    // Windows' own colour emoji font first. Where it is missing (an older or stripped-down system,
    // Wine), the bundled outline font draws them in black and white instead of as empty boxes.
    return {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Symbola")};
}

void releaseApplication()
{
    delete application;
    application = nullptr;
}

void prepareNativeView(QWidget* view)
{
    static const bool registered = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = viewWindowProc;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        description.lpszClassName = kViewWindowClass;
        return ::RegisterClassW(&description) != 0;
    }();
    (void)registered;
    // Parked under the message-only parent until the host re-parents it into its window.
    const HWND viewWindow =
        ::CreateWindowExW(0, kViewWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                          HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    view->setProperty(kViewWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(viewWindow)));
    // The toolkit makes the view's window a child of ours (the property it reads for windows
    // embedded in a native parent).
    view->setProperty("_q_embedded_native_parent_handle",
                      QVariant::fromValue(reinterpret_cast<WId>(viewWindow)));
    view->setWindowFlags(Qt::FramelessWindowHint);
    view->winId();
    view->show();
}

void destroyView(QWidget* view)
{
    const HWND viewWindow = viewWindowOf(view);
    delete view;
    if (viewWindow != nullptr) {
        ::DestroyWindow(viewWindow);
    }
}

HWND VellumViewGetHWND(VellumViewRef view)
{
    return viewWindowOf(reinterpret_cast<QWidget*>(view));
}

bool VellumViewControllerHandleTopLevelWindowProc(VellumViewControllerRef controller, HWND, UINT message,
                                                  WPARAM wParam, LPARAM lParam, LRESULT*)
{
    // System-wide setting changes (the light/dark setting among them) reach top-level windows
    // only: pass them on to the toolkit's window of the view. The host's own handling still
    // follows.
    if (message == WM_SETTINGCHANGE || message == WM_SYSCOLORCHANGE || message == WM_THEMECHANGED) {
        const auto* viewController = reinterpret_cast<ViewHost*>(controller);
        if (const HWND content = contentOf(viewWindowOf(viewController->view()))) {
            ::SendMessageW(content, message, wParam, lParam);
        }
    }
    return false;
}

UINT VellumDesktopGetDpiForMonitor(HMONITOR monitor)
{
    // GetDpiForMonitor is there from Windows 8.1 on; before, every monitor has the system's DPI.
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0;
    UINT dpi = 0;
    if (const HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        const auto getDpiForMonitor = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiY = 0;
        if (getDpiForMonitor == nullptr || FAILED(getDpiForMonitor(monitor, kEffectiveDpi, &dpi, &dpiY))) {
            dpi = 0;
        }
        ::FreeLibrary(shcore);
    }
    if (dpi == 0) {
        const HDC screen = ::GetDC(nullptr);
        dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX));
        ::ReleaseDC(nullptr, screen);
    }
    return dpi;
}
