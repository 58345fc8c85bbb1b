#include "core/preferences.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cstring>
#include <string>
#endif

QString supportFolderPath()
{
    const QString chosen = qEnvironmentVariable("TARNWELL_SUPPORT_DIR");
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return config.filePath(QStringLiteral("tarnwell"));
}

void usePreferencesStore([[maybe_unused]] const QString& supportFolder)
{
#ifndef Q_OS_WIN
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, supportFolder);
#endif
}

QVariant readPreference(const QString& key)
{
#ifdef Q_OS_WIN
    return readUserRegistryValue(L"Software\\tarnwell\\preferences",
                                 reinterpret_cast<const wchar_t*>(key.utf16()));
#else
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwell"),
                     QStringLiteral("preferences"))
        .value(key);
#endif
}

#ifdef Q_OS_WIN
QVariant readUserRegistryValue(const wchar_t* subKey, const wchar_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    constexpr DWORD kTypes = RRF_RT_REG_SZ | RRF_RT_REG_DWORD;
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey, name, kTypes, &type, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey, name, kTypes, &type, data.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    if (type == REG_DWORD) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof value);
        return QVariant(static_cast<int>(value));
    }
    return QString::fromWCharArray(data.c_str()); // up to its terminating NUL
}
#endif
