#pragma once

// A host's side of the engine: owners over the handles of the engine's C interface
// (vellum_engine_api.h), the one way both hosts bind to the engine. Nothing of the engine's
// toolkit is needed here, so that the Windows host stays plain Win32.

#include "engine_project.h"
#include "vellum_engine_api.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
class QWidget;
#endif

// The engine's view, as a host embeds it.
class EngineView {
  public:
    explicit EngineView(VellumViewRef view) : view_(view) {}
#ifdef _WIN32
    // A child window for the host's window.
    HWND nativeWindow() const
    {
        return VellumViewGetHWND(view_);
    }
#else
    // A widget of the host's own toolkit.
    QWidget* widget() const
    {
        return reinterpret_cast<QWidget*>(view_);
    }
#endif

  private:
    VellumViewRef view_;
};

// The engine of a view controller, which owns it.
class Engine {
  public:
    explicit Engine(VellumEngineRef engine) : engine_(engine) {}
    // After the system's fonts changed.
    void reloadSystemFonts() const { VellumEngineReloadSystemFonts(engine_); }
    // Where a native plug-in half registers itself.
    VellumPluginRegistrarRef registrarForPlugin(const std::string& name) const
    {
        return VellumEngineGetPluginRegistrar(engine_, name.c_str());
    }

  private:
    VellumEngineRef engine_;
};

// Creates the engine from the project and starts it in a view of the given size (physical
// pixels); destroying it shuts the view and the engine down. When either cannot be made, it
// writes "Failed to create view controller." to standard error and has no view.
class ViewController {
  public:
    ViewController(int width, int height, const EngineProject& project)
    {
        std::vector<const char*> arguments;
        for (const std::string& argument : project.entryArguments) {
            arguments.push_back(argument.c_str());
        }
        const VellumEngineProperties properties{
            project.assetsPath.c_str(), project.icuDataPath.c_str(),        project.aotLibraryPath.c_str(),
            project.entryName.c_str(),  static_cast<int>(arguments.size()), arguments.data(),
        };
        VellumEngineRef engine = VellumEngineCreate(&properties);
        if (engine == nullptr) {
            std::fputs("Failed to create view controller.\n", stderr);
            return;
        }
        controller_ = VellumViewControllerCreate(width, height, engine);
        engine_ = std::make_unique<Engine>(VellumViewControllerGetEngine(controller_));
        if (VellumViewRef view = VellumViewControllerGetView(controller_)) {
            view_ = std::make_unique<EngineView>(view);
        } else {
            std::fputs("Failed to create view controller.\n", stderr);
        }
    }
    ~ViewController()
    {
        if (controller_ != nullptr) {
            VellumViewControllerDestroy(controller_);
        }
    }
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Null when the engine could not be made.
    Engine* engine() const { return engine_.get(); }
    // Null when the engine or its view could not be made.
    EngineView* view() const { return view_.get(); }

#ifdef _WIN32
    // The engine's answer to a message of the host's top-level window, or nothing when it leaves
    // the message to the host.
    std::optional<LRESULT> handleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                    LPARAM lParam) const
    {
        LRESULT result = 0;
        if (controller_ != nullptr && VellumViewControllerHandleTopLevelWindowProc(controller_, hwnd, message,
                                                                                   wParam, lParam, &result)) {
            return result;
        }
        return std::nullopt;
    }
#endif

  private:
    VellumViewControllerRef controller_ = nullptr;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<EngineView> view_;
};
