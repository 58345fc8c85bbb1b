#include "tessel/session_lock.h"

#include "core/preferences.h"

#include <QCoreApplication>
#include <QEvent>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wtsapi32.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>
#endif

SessionLock::SessionLock(QObject* parent) : QObject(parent)
{
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &SessionLock::locked);
    const int minutes = readPreference(QString::fromLatin1(kLockAfterIdleMinutesKey)).toInt();
    setIdleTimeout(std::chrono::minutes(std::max(minutes, 0)));
#ifndef Q_OS_WIN
    QDBusConnection session = QDBusConnection::sessionBus();
    for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        // Any path: desktops publish the interface at "/ScreenSaver" or at the service's own path.
        session.connect(QString(), QString(), QString::fromLatin1(service), QStringLiteral("ActiveChanged"),
                        this, SLOT(screenSaverActiveChanged(bool)));
    }
    watchLogind();
#else
    watchSessionNotifications();
#endif
}

SessionLock::~SessionLock()
{
#ifdef Q_OS_WIN
    if (notificationWindow_ != nullptr) {
        const auto window = static_cast<HWND>(notificationWindow_);
        ::WTSUnRegisterSessionNotification(window);
        ::DestroyWindow(window);
    }
#endif
}

void SessionLock::setIdleTimeout(std::chrono::milliseconds timeout)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (timeout.count() > 0) {
        idle_.setInterval(timeout);
        idle_.start();
        application->installEventFilter(this);
    } else {
        idle_.stop();
        application->removeEventFilter(this);
    }
}

bool SessionLock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        idle_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void SessionLock::screenSaverActiveChanged(bool active)
{
    if (active) {
        Q_EMIT locked();
    }
}

void SessionLock::sessionLocked()
{
    Q_EMIT locked();
}

void SessionLock::watchLogind()
{
#ifndef Q_OS_WIN
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        return;
    }
    // This process's session, then its Lock signal.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    ask << static_cast<uint>(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        call->deleteLater();
        if (reply.isError()) {
            return; // no logind, or no session of ours
        }
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), reply.value().path(),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    });
#endif
}

#ifdef Q_OS_WIN
namespace {

constexpr wchar_t kNotificationWindowClass[] = L"TarnwellSessionLock";

LRESULT CALLBACK notificationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WTSSESSION_CHANGE && wParam == WTS_SESSION_LOCK) {
        if (auto* lock = reinterpret_cast<SessionLock*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
            // Queued: the message may come inside another program's SendMessage.
            QMetaObject::invokeMethod(lock, "sessionLocked", Qt::QueuedConnection);
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void SessionLock::watchSessionNotifications()
{
    // Windows tells a window of this session's lock: a message-only window of our own, so that the
    // screens hear it whichever window hosts them.
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = notificationWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kNotificationWindowClass;
    ::RegisterClassW(&windowClass); // fails harmlessly when already registered
    const HWND window = ::CreateWindowExW(0, kNotificationWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, instance, nullptr);
    if (window == nullptr) {
        return;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!::WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {
        ::DestroyWindow(window); // no session service: the idle time alone applies
        return;
    }
    notificationWindow_ = window;
}
#endif
