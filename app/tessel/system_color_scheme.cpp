#include "tessel/system_color_scheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kFirstAnswerWaitMs = 250;

} // namespace

SystemColorScheme::SystemColorScheme(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Any sender on the portal's path: the portal's well-known name may change owners.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    // The first frame must already have the desktop's brightness, so the first answer is awaited,
    // briefly and without running the event loop. A portal that is slower (still starting, say)
    // answers later, and the change then cross-fades.
    const QDBusMessage reply = bus.call(read, QDBus::Block, kFirstAnswerWaitMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        apply(reply.arguments().constFirst());
        return;
    }
    if (reply.errorName() != u"org.freedesktop.DBus.Error.NoReply" &&
        reply.errorName() != u"org.freedesktop.DBus.Error.Timeout") {
        return; // no portal here: the desktop counts as light
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> late = *call;
        if (!late.isError()) {
            apply(late.value().variant());
        }
        call->deleteLater();
    });
}

SystemColorScheme::~SystemColorScheme() = default;

void SystemColorScheme::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kGroup && arguments[1].toString() == kKey) {
        apply(arguments[2]);
    }
}

void SystemColorScheme::apply(const QVariant& value)
{
    // Read wraps the value in one more variant, which may arrive still marshalled; 1 means
    // "prefer dark".
    QVariant inner = value;
    for (int depth = 0; depth < 3; ++depth) {
        if (inner.userType() == qMetaTypeId<QDBusVariant>()) {
            inner = inner.value<QDBusVariant>().variant();
        } else if (inner.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant unwrapped;
            inner.value<QDBusArgument>() >> unwrapped;
            inner = unwrapped.variant();
        }
    }
    setDark(inner.toUInt() == 1);
}

void SystemColorScheme::setDark(bool dark)
{
    if (dark != dark_) {
        dark_ = dark;
        Q_EMIT changed();
    }
}
