#pragma once

// The UI engine library's C interface, as a host binds to it at load time: a view controller made
// from a size and an engine project, its engine and view, font reloading, plug-in registrars and
// stream re-synchronisation; on Windows also message forwarding, the view's window handle and the
// per-monitor DPI query. Plain C types only, so that a host needs nothing of the toolkit.

#include <stdbool.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#endif

#if defined(_WIN32) && defined(VELLUM_ENGINE_IMPLEMENTATION)
#define VELLUM_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define VELLUM_API extern "C" __declspec(dllimport)
#else
#define VELLUM_API extern "C" __attribute__((visibility("default")))
#endif

struct VellumViewControllerState;
struct VellumEngineState;
struct VellumViewState;
struct VellumPluginRegistrarState;
using VellumViewControllerRef = VellumViewControllerState*;
using VellumEngineRef = VellumEngineState*;
using VellumViewRef = VellumViewState*;
using VellumPluginRegistrarRef = VellumPluginRegistrarState*;

// Paths in the system's own form: UTF-16 on Windows, UTF-8 elsewhere.
#ifdef _WIN32
using VellumPathChar = wchar_t;
#else
using VellumPathChar = char;
#endif

// What the engine is started with; paths may be relative to the program's folder.
struct VellumEngineProperties {
    const VellumPathChar* assetsPath;
    const VellumPathChar* icuDataPath;
    const VellumPathChar* aotLibraryPath;
    const char* entryName; // null or empty: the app library's default entry
    int entryArgumentCount;
    const char* const* entryArguments; // UTF-8
};

// Null when the engine cannot be created from the properties (the application library cannot be
// loaded, or lacks its entry points).
VELLUM_API VellumEngineRef VellumEngineCreate(const VellumEngineProperties* properties);
VELLUM_API void VellumEngineReloadSystemFonts(VellumEngineRef engine);
VELLUM_API VellumPluginRegistrarRef VellumEngineGetPluginRegistrar(VellumEngineRef engine,
                                                                   const char* pluginName);

// A native plug-in half answers its application half's method calls through this: the answer is a
// text of static lifetime, or null for a method it does not know.
typedef const char* (*VellumMethodHandler)(const char* method, const char* argument);
VELLUM_API void VellumPluginRegistrarSetMethodHandler(VellumPluginRegistrarRef registrar,
                                                      VellumMethodHandler handler);

// Takes the engine and starts it on the application library; the view may be null when it cannot
// be made, the controller never is. Destroying it shuts the view and the engine down.
VELLUM_API VellumViewControllerRef VellumViewControllerCreate(int width, int height, VellumEngineRef engine);
VELLUM_API void VellumViewControllerDestroy(VellumViewControllerRef controller);
VELLUM_API VellumEngineRef VellumViewControllerGetEngine(VellumViewControllerRef controller);
// On Windows the view is a window (VellumViewGetHWND); elsewhere the host is a program of the
// engine's own toolkit and the view is the toolkit's widget (a QWidget*) for it to lay out.
VELLUM_API VellumViewRef VellumViewControllerGetView(VellumViewControllerRef controller);

#ifdef _WIN32
// True when the engine handled the message; then *result holds its answer.
VELLUM_API bool VellumViewControllerHandleTopLevelWindowProc(VellumViewControllerRef controller, HWND hwnd,
                                                             UINT message, WPARAM wParam, LPARAM lParam,
                                                             LRESULT* result);
VELLUM_API HWND VellumViewGetHWND(VellumViewRef view);
// 96 means a scale of 1.0.
VELLUM_API UINT VellumDesktopGetDpiForMonitor(HMONITOR monitor);
#endif

VELLUM_API void VellumDesktopResyncOutputStreams();
