#include "tessel/system_color_scheme.h"

#include "core/preferences.h"

#include <QCoreApplication>

#include <windows.h>

#include <cwchar>

namespace {

const wchar_t* const kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

} // namespace

SystemColorScheme::SystemColorScheme(QObject* parent) : QObject(parent)
{
    read();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

SystemColorScheme::~SystemColorScheme()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void SystemColorScheme::read()
{
    // 0 means "apps use the dark theme"; without the value the desktop counts as light.
    const QVariant light = readUserRegistryValue(kPersonalizeKey, L"AppsUseLightTheme");
    setDark(light.isValid() && light.toInt() == 0);
}

bool SystemColorScheme::nativeEventFilter(const QByteArray&, void* message, qintptr*)
{
    // The system announces a change of the light/dark setting with this setting name.
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
        std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"ImmersiveColorSet") == 0) {
        read();
    }
    return false;
}

void SystemColorScheme::setDark(bool dark)
{
    if (dark != dark_) {
        dark_ = dark;
        Q_EMIT changed();
    }
}
