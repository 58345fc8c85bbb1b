// The desktop session, on a private session bus (the test runs under dbus-run-session): "follow
// the system", the light/dark setting read from a desktop portal and followed live; and the
// screen's lock, which closes the document.
#include "core/shared_text.h"
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "main.h"
#include "tessel/nav/route_names.h"
#include "tessel/nav/serialization_util.h"
#include "tessel/session_lock.h"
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

// Walking away: the screen's lock, as a desktop's screen saver announces it on the session bus, or
// the idle time passing, closes the document as "back" does and empties the key; the ID stays. The
// screen saver's end changes nothing.
TEST(SessionLock, TheScreensLockClosesTheDocumentAndEmptiesTheKey)
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver"));
    if (!bus.isConnected()) {
        GTEST_SKIP() << "no session bus: run under dbus-run-session";
    }
    TesselTheme::initialize();
    MyApp app;
    app.resize(800, 600);
    app.show();
    struct Case {
        const char* why;
        const char* path;
        const char* interface; // nullptr: no signal, the idle time passes
        bool active;
        bool closes;
    };
    const Case cases[] = {
        {"the screen saver ends", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", false,
         false},
        {"the screen locks", "/ScreenSaver", "org.freedesktop.ScreenSaver", true, true},
        {"the screen locks (GNOME)", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", true, true},
        {"the idle time passes", nullptr, nullptr, true, true},
    };
    const auto document = [&app] { return app.findChild<DetailedDocumentWidget*>(); };
    for (const Case& c : cases) {
        ExplorerWidget* explorer = app.findChild<ExplorerWidget*>();
        ASSERT_NE(explorer, nullptr) << c.why;
        explorer->model().documentIdController->setText(QStringLiteral("doc"));
        explorer->model().secretKeyController->setText(QStringLiteral("s3cret"));
        const tarnwell::core::SharedText record(QStringLiteral(R"({"uid":"1","title":"Quay"})"));
        app.router().pushNamed(
            routes::kDetailedDocument,
            withoutNulls({{routes::kRecordParameter, serializeParam(QVariant::fromValue(record))}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return document() != nullptr; }, 5000)) << c.why;
        if (c.interface != nullptr) {
            QDBusMessage signal =
                QDBusMessage::createSignal(QString::fromLatin1(c.path), QString::fromLatin1(c.interface),
                                           QStringLiteral("ActiveChanged"));
            signal << c.active;
            bus.send(signal);
        } else {
            app.findChild<SessionLock*>()->setIdleTimeout(std::chrono::milliseconds(300));
        }
        if (!c.closes) {
            QTest::qWait(500);
            EXPECT_NE(document(), nullptr) << c.why;
            EXPECT_EQ(explorer->model().secretKeyController->text(), QStringLiteral("s3cret")) << c.why;
            app.router().pop();
            ASSERT_TRUE(QTest::qWaitFor([&] { return document() == nullptr; }, 5000)) << c.why;
            continue;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return document() == nullptr; }, 5000)) << c.why;
        EXPECT_TRUE(explorer->model().secretKeyController->text().isEmpty()) << c.why;
        EXPECT_EQ(explorer->model().documentIdController->text(), QStringLiteral("doc")) << c.why;
    }
    app.findChild<SessionLock*>()->setIdleTimeout(std::chrono::milliseconds(0));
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
