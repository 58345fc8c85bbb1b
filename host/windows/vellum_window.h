#pragma once

#include "capture_protection.h"
#include "engine_client.h"
#include "win32_window.h"

#include <memory>

// The top-level window that hosts the engine's view of the application library.
class VellumWindow : public Win32Window {
  public:
    // Unless `captureAllowed`, the window and every other top-level window of the program are kept
    // out of screen captures (capture_protection.h).
    VellumWindow(const EngineProject& project, bool captureAllowed = false);
    ~VellumWindow() override;

    ViewController* viewController() const { return viewController_.get(); }

  protected:
    bool AfterOpen() override;
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void BeforeTeardown() override;

  private:
    void RegisterNativePlugins(Engine& engine);

    void KeepOutOfCaptures();

    EngineProject project_;
    bool captureAllowed_;
    std::unique_ptr<CaptureExclusionForAllWindows> otherWindowsExcluded_; // dialogs, menus
    std::unique_ptr<ViewController> viewController_;
};
