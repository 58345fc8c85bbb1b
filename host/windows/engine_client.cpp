#include "engine_client.h"

#include <cstdio>

ViewController::ViewController(int width, int height, const EngineProject& project)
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

ViewController::~ViewController()
{
    if (controller_ != nullptr) {
        VellumViewControllerDestroy(controller_);
    }
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                                LPARAM lParam) const
{
    LRESULT result = 0;
    if (controller_ != nullptr &&
        VellumViewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wParam, lParam, &result)) {
        return result;
    }
    return std::nullopt;
}
