#pragma once

// The host's side of the engine: RAII owners over the engine library's handles.

#include "engine_project.h"
#include "vellum_engine_api.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class EngineView {
  public:
    explicit EngineView(VellumViewRef view) : view_(view) {}
    HWND GetNativeWindow() const { return VellumViewGetHWND(view_); }

  private:
    VellumViewRef view_;
};

class Engine {
  public:
    explicit Engine(VellumEngineRef engine) : engine_(engine) {}
    void ReloadSystemFonts() const { VellumEngineReloadSystemFonts(engine_); }
    VellumPluginRegistrarRef GetRegistrarForPlugin(const std::string& name) const
    {
        return VellumEngineGetPluginRegistrar(engine_, name.c_str());
    }

  private:
    VellumEngineRef engine_;
};

// Creates the engine from the project and its view at the given size (physical pixels); destroying
// it shuts the view and the engine down. When either cannot be made, it writes "Failed to create
// view controller." to standard error and has no view.
class ViewController {
  public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return engine_.get(); }
    EngineView* view() const { return view_.get(); }

    // The engine's answer to a top-level window message, or nothing when it leaves it alone.
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                    LPARAM lParam) const;

  private:
    VellumViewControllerRef controller_ = nullptr;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<EngineView> view_;
};
