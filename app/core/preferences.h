#pragma once

#include <QString>
#include <QVariant>

// The preferences both programs read. Only read: the store, its file or its registry key, is never
// written or made here.

// The application's support folder, where the preferences live: TARNWELL_SUPPORT_DIR, else
// "tarnwell" in the user's configuration folder, whether or not it exists.
QString supportFolderPath();

// Makes the store the INI file "tarnwell/preferences.ini" in `supportFolder` (made or not); on
// Windows the store is the user's registry and nothing needs setting. Called once at start.
void usePreferencesStore(const QString& supportFolder);

// A value of the store, or an invalid one when it has none.
QVariant readPreference(const QString& key);

#ifdef Q_OS_WIN
// A text or DWORD value under HKEY_CURRENT_USER, read without opening the key for writing (which
// would make it where it is absent); an invalid value when there is none.
QVariant readUserRegistryValue(const wchar_t* subKey, const wchar_t* name);
#endif
