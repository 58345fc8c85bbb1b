// "Follow the system": the desktop's light/dark setting, read from a desktop portal on a private
// session bus (the test runs under dbus-run-session) and followed live.
#include "main.h"
#include "tessel/tessel_theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Answers Read("org.freedesktop.appearance", "color-scheme") as a portal does: 1 dark, 2 light.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    uint scheme = 1;

    // A connection of its own, so that the application reaches it through the bus as it would
    // reach a real portal.
    static QDBusConnection connection()
    {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    }

    void change(uint newScheme)
    {
        scheme = newScheme;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        connection().send(signal);
    }

  public Q_SLOTS:
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme") {
            return QDBusVariant(QVariant());
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))); // wrapped twice, as portals do
    }
};

} // namespace

TEST(FollowSystem, TheDesktopsSettingIsFollowedLive)
{
    QDBusConnection bus = FakePortal::connection();
    if (!bus.isConnected()) {
        GTEST_SKIP() << "no session bus: run under dbus-run-session";
    }
    // The portal answers from a thread of its own, as a real one answers from its own process: the
    // application waits for its first answer without running its event loop.
    QThread portalThread;
    portalThread.start();
    FakePortal portal;
    portal.moveToThread(&portalThread);
    ASSERT_TRUE(bus.registerObject(kPath, &portal, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    TesselTheme::initialize(); // nothing stored: follow the system
    ASSERT_EQ(TesselTheme::themeMode(), ThemeMode::System);
    MyApp app;
    EXPECT_TRUE(AmbientTheme::instance().isDark()) << "the first frame is dark already";
    EXPECT_EQ(TesselTheme::of(&app)->alternate().rgba(), 0xFF262D34u);

    app.resize(640, 480);
    app.show();
    portal.change(2);
    EXPECT_TRUE(QTest::qWaitFor([] { return !AmbientTheme::instance().isDark(); }, 5000));
    EXPECT_EQ(TesselTheme::of(&app)->alternate().rgba(), 0xFFE0E3E7u);
    // The old look fades out over 200 ms, then goes.
    EXPECT_NE(app.findChild<QWidget*>(QStringLiteral("ThemeFade")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app.findChild<QWidget*>(QStringLiteral("ThemeFade")) == nullptr; }, 2000));
    portal.change(1);
    EXPECT_TRUE(QTest::qWaitFor([] { return AmbientTheme::instance().isDark(); }, 5000));
    bus.unregisterObject(kPath);
    portalThread.quit();
    portalThread.wait();
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QApplication application(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "follow_system_test.moc"
