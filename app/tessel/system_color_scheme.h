#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QVariant>

// The desktop's light/dark preference, read from the XDG desktop portal and followed live. Where
// no portal answers, the desktop counts as light. The first answer is awaited (for at most a
// quarter of a second) when the object is made, so the first frame has the right brightness.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject* parent = nullptr);
    bool prefersDark() const { return dark_; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message); // group, key, value

private:
    void apply(const QVariant& value);
    bool dark_ = false;
};
