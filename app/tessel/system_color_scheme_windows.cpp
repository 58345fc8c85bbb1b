#include "tessel/system_color_scheme.h"

#include <QCoreApplication>
#include <QSettings>

#include <windows.h>

#include <cwchar>

namespace {

const QString kPersonalizeKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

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
    const QSettings personalize(kPersonalizeKey, QSettings::NativeFormat);
    setDark(personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0);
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
