#include "vellum_window.h"

#include "link_opener_windows.h"

VellumWindow::VellumWindow(const EngineProject& project, bool captureAllowed)
    : project_(project), captureAllowed_(captureAllowed)
{
}

VellumWindow::~VellumWindow()
{
    viewController_.reset();
}

bool VellumWindow::AfterOpen()
{
    if (!Win32Window::AfterOpen()) {
        return false;
    }
    if (!captureAllowed_) { // before the engine makes any window
        otherWindowsExcluded_ = std::make_unique<CaptureExclusionForAllWindows>();
    }
    const RECT frame = ClientBounds();
    viewController_ =
        std::make_unique<ViewController>(frame.right - frame.left, frame.bottom - frame.top, project_);
    if (!viewController_->engine() || !viewController_->view()) {
        return false;
    }
    RegisterNativePlugins(*viewController_->engine());
    EmbedContent(viewController_->view()->nativeWindow());
    KeepOutOfCaptures();
    return true;
}

void VellumWindow::KeepOutOfCaptures()
{
    if (!captureAllowed_ && NativeHandle() != nullptr) {
        ExcludeFromCapture(NativeHandle());
    }
}

LRESULT VellumWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (viewController_) {
        if (const auto answer = viewController_->handleTopLevelWindowProc(hwnd, message, wParam, lParam)) {
            return *answer;
        }
    }
    if (message == WM_FONTCHANGE && viewController_ && viewController_->engine()) {
        viewController_->engine()->reloadSystemFonts();
    }
    // Where Windows may have dropped the setting: the window activated, moved to another monitor, or
    // the displays changed.
    if (message == WM_ACTIVATE || message == WM_DPICHANGED || message == WM_DISPLAYCHANGE) {
        KeepOutOfCaptures();
    }
    return Win32Window::HandleMessage(hwnd, message, wParam, lParam);
}

void VellumWindow::BeforeTeardown()
{
    if (viewController_) {
        std::unique_ptr<ViewController> held = std::move(viewController_); // the field is empty first
        held.reset();
    }
    otherWindowsExcluded_.reset();
    Win32Window::BeforeTeardown();
}

void VellumWindow::RegisterNativePlugins(Engine& engine)
{
    LinkOpenerRegisterWithRegistrar(engine.registrarForPlugin(kLinkOpenerPluginName));
}
