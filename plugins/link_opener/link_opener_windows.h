#pragma once

// The link-opening plug-in's native half for Windows: opens links through the shell.

#include "vellum_engine_api.h"

#ifdef LINK_OPENER_IMPLEMENTATION
#define LINK_OPENER_API extern "C" __declspec(dllexport)
#else
#define LINK_OPENER_API extern "C" __declspec(dllimport)
#endif

// The name under which a host asks the engine for this plug-in's registrar.
inline constexpr char kLinkOpenerPluginName[] = "link_opener";

LINK_OPENER_API void LinkOpenerRegisterWithRegistrar(VellumPluginRegistrarRef registrar);

// Opens a web or mail link with the user's default program; false for anything else.
LINK_OPENER_API bool LinkOpenerOpen(const wchar_t* url);
