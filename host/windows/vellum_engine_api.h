#pragma once

// The UI engine library's interface, as the Windows host binds to it at load time: a view
// controller made from a size and an engine project, its engine and view, message forwarding,
// font reloading, plug-in registrars, the per-monitor DPI query and stream re-synchronisation.

#include <windows.h>

#ifdef VELLUM_ENGINE_IMPLEMENTATION
#define VELLUM_API extern "C" __declspec(dllexport)
#else
#define VELLUM_API extern "C" __declspec(dllimport)
#endif

struct VellumViewControllerState;
struct VellumEngineState;
struct VellumViewState;
struct VellumPluginRegistrarState;
using VellumViewControllerRef = VellumViewControllerState*;
using VellumEngineRef = VellumEngineState*;
using VellumViewRef = VellumViewState*;
using VellumPluginRegistrarRef = VellumPluginRegistrarState*;

// What the engine is started with; paths may be relative to the program's folder.
struct VellumEngineProperties {
    const wchar_t* assetsPath;
    const wchar_t* icuDataPath;
    const wchar_t* aotLibraryPath;
    const char* entryName;              // null or empty: the app library's default entry
    int entryArgumentCount;
    const char* const* entryArguments;  // UTF-8
};

// Null when the engine cannot be created from the properties.
VELLUM_API VellumEngineRef VellumEngineCreate(const VellumEngineProperties* properties);
VELLUM_API void VellumEngineReloadSystemFonts(VellumEngineRef engine);
VELLUM_API VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine, const char* pluginName);

// Takes the engine; the view may be null when it cannot be made, the controller never is.
VELLUM_API VellumViewControllerRef VellumViewControllerCreate(int width, int height, VellumEngineRef engine);
VELLUM_API void VellumViewControllerDestroy(VellumViewControllerRef controller);
VELLUM_API VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller);
VELLUM_API VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller);
// True when the engine handled the message; then *result holds its answer.
VELLUM_API bool VellumViewControllerHandleTopLevelWindowProc(VellumViewControllerRef controller, HWND hwnd,
                                                              UINT message, WPARAM wParam, LPARAM lParam,
                                                              LRESULT* result);
VELLUM_API HWND VellumViewGetHWND(VellumViewRef view);

VELLUM_API UINT VellumDesktopGetDpiForMonitor(HMONITOR monitor);
VELLUM_API void VellumDesktopResyncOutputStreams();
