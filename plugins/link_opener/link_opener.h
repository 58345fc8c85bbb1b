#pragma once

// The link-opening plug-in's native half: opens links through the desktop.

class PluginRegistrar;

// The name under which a host asks the engine for this plug-in's registrar.
inline constexpr char kLinkOpenerPluginName[] = "link_opener";
// Method "open" with a URL as argument; answers "true" when the desktop took the link.
inline constexpr char kLinkOpenMethod[] = "open";

extern "C" __attribute__((visibility("default"))) void LinkOpenerRegisterWithRegistrar(PluginRegistrar* registrar);
