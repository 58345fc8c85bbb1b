#pragma once

#include <QObject>
#include <QVariant>

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#else
#include <QDBusMessage>
#endif

// The desktop's light/dark preference, followed live: on Linux read from the XDG desktop portal
// (where no portal answers, the desktop counts as light; the first answer is awaited for at most
// a quarter of a second when the object is made, so the first frame has the right brightness);
// on Windows the user's "apps use light theme" setting in the registry, re-read when the system
// announces a change of it.
class SystemColorScheme : public QObject
#ifdef _WIN32
    ,
                          public QAbstractNativeEventFilter
#endif
{
    Q_OBJECT
  public:
    explicit SystemColorScheme(QObject* parent = nullptr);
    ~SystemColorScheme() override;
    bool prefersDark() const
    {
        return dark_;
    }

  Q_SIGNALS:
    void changed();

#ifdef _WIN32
  protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void read();
#else
  private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message); // group, key, value

  private:
    void apply(const QVariant& value);
#endif

    void setDark(bool dark);
    bool dark_ = false;
};
