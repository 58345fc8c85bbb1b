#pragma once

#include <QString>

#include <optional>

// The platform services the application installs at start-up.

inline constexpr char kFolderLocationsPlugin[] = "folder_locations";
inline constexpr char kPreferencesStorePlugin[] = "preferences_store";
// Named at the end of the warning a failing plug-in prints: where the plug-ins are declared.
inline constexpr char kDependencyManifest[] = "app/CMakeLists.txt";

// The application's support folder, where the preferences live. Only named here: nothing makes it
// until something writes there.
void registerFolderLocations();
QString applicationSupportFolder();

// The preferences store (an INI file in the support folder, made or not; on Windows the user's
// registry).
void registerPreferencesStore();
// The link-opening service: its native half answers through the engine.
void registerLinkOpener();
// Opens a link through the native half; false when no native half took it.
bool openLink(const QString& url);
