#pragma once

// The link-opening plug-in: a native half that a host registers with the engine (one per
// platform: link_opener.cpp, link_opener_windows.cpp) and an application half that calls it.

#include "vellum_engine_api.h"

#if defined(_WIN32) && defined(LINK_OPENER_IMPLEMENTATION)
#define LINK_OPENER_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define LINK_OPENER_API extern "C" __declspec(dllimport)
#else
#define LINK_OPENER_API extern "C" __attribute__((visibility("default")))
#endif

// The name under which a host asks the engine for this plug-in's registrar, and under which the
// application half calls it.
inline constexpr char kLinkOpenerPluginName[] = "link_opener";
// Method "open" with a URL as argument; answers "true" when the desktop took the link.
inline constexpr char kLinkOpenMethod[] = "open";

LINK_OPENER_API void LinkOpenerRegisterWithRegistrar(VellumPluginRegistrarRef registrar);
