#include "vellum_window.h"

#include "link_opener_windows.h"

VellumWindow::VellumWindow(const EngineProject& project) : project_(project) {}

VellumWindow::~VellumWindow()
{
    viewController_.reset();
}

bool VellumWindow::AfterOpen()
{
    if (!Win32Window::AfterOpen()) {
        return false;
    }
    const RECT frame = ClientBounds();
    viewController_ =
        std::make_unique<ViewController>(frame.right - frame.left, frame.bottom - frame.top, project_);
    if (!viewController_->engine() || !viewController_->view()) {
        return false;
    }
    RegisterNativePlugins(*viewController_->engine());
    EmbedContent(viewController_->view()->nativeWindow());
    return true;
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
    return Win32Window::HandleMessage(hwnd, message, wParam, lParam);
}

void VellumWindow::BeforeTeardown()
{
    if (viewController_) {
        std::unique_ptr<ViewController> held = std::move(viewController_); // the field is empty first
        held.reset();
    }
    Win32Window::BeforeTeardown();
}

void VellumWindow::RegisterNativePlugins(Engine& engine)
{
    LinkOpenerRegisterWithRegistrar(engine.registrarForPlugin(kLinkOpenerPluginName));
}
