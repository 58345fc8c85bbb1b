#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Tells when the user has walked away: the desktop's screen locks (on Linux the session bus's
// org.freedesktop.ScreenSaver or org.gnome.ScreenSaver ActiveChanged(true), or logind's Lock for
// this session on the system bus; on Windows WTS_SESSION_LOCK, which a message-only window of
// class "TarnwellSessionLock" receives), or no key or pointer input came for the idle time the
// preferences store sets (`lockAfterIdleMinutes`, off when absent or 0). Where a bus or a service
// is missing, it never tells, and says nothing.
class SessionLock : public QObject {
    Q_OBJECT

  public:
    explicit SessionLock(QObject* parent = nullptr);
    ~SessionLock() override;

    // The idle time before locked() (zero: never); from the preferences store at start.
    void setIdleTimeout(std::chrono::milliseconds timeout);

  Q_SIGNALS:
    void locked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();

  private:
    void watchLogind();
#ifdef Q_OS_WIN
    void watchSessionNotifications();
    void* notificationWindow_ = nullptr; // HWND
#endif

    QTimer idle_;
};

inline constexpr char kLockAfterIdleMinutesKey[] = "lockAfterIdleMinutes";
