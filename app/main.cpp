#include "main.h"
#include "routes.h"

#include "core/large_buffers.h"
#include "engine.h"
#include "explorer/explorer_widget.h"
#include "link_opener.h"
#include "tessel/masked_text_events.h"
#include "tessel/platform_services.h"
#include "tessel/screen_reader_events.h"
#include "tessel/secret_clipboard.h"
#include "tessel/session_lock.h"
#include "tessel/system_color_scheme.h"
#include "tessel/tessel_util.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

using namespace tarnwell::core;

MyApp::~MyApp()
{
    clearSecretCopies();
}

MyApp::MyApp(QWidget* parent)
    : QWidget(parent), themeMode_(TesselTheme::themeMode()), appStateNotifier_(&AppStateNotifier::instance()),
      navigator_(new QStackedWidget(this)), systemScheme_(new SystemColorScheme(this)),
      sessionLock_(new SessionLock(this))
{
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(kAppTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    setFocusProxy(navigator_);
    applyBrightness();
    connect(systemScheme_, &SystemColorScheme::changed, this, [this] { applyBrightness(); });
    router_ = createRouter(*appStateNotifier_, navigator_);
    connect(&AmbientTheme::instance(), &AmbientTheme::changed, router_, &Router::refresh);
    connect(sessionLock_, &SessionLock::locked, this, &MyApp::lockDocument);
}

void MyApp::lockDocument()
{
    while (router_->canPop()) {
        router_->pop();
    }
    for (ExplorerWidget* explorer : navigator_->findChildren<ExplorerWidget*>()) {
        explorer->forgetKey();
    }
}

void MyApp::applyBrightness()
{
    const bool dark =
        themeMode_ == ThemeMode::Dark || (themeMode_ == ThemeMode::System && systemScheme_->prefersDark());
    if (dark == AmbientTheme::instance().isDark()) {
        return;
    }
    // The change of theme is a 200 ms linear cross-fade: the old look fades out over the new one.
    QLabel* fade = nullptr;
    if (isVisible()) {
        fade = new QLabel(this);
        fade->setObjectName(QStringLiteral("ThemeFade"));
        fade->setAttribute(Qt::WA_TransparentForMouseEvents);
        fade->setPixmap(grab());
        fade->setGeometry(rect());
    }
    AmbientTheme::instance().setDark(dark);
    if (fade != nullptr) {
        auto* opacity = new QGraphicsOpacityEffect(fade);
        fade->setGraphicsEffect(opacity);
        fade->show();
        fade->raise();
        auto* animation = new QPropertyAnimation(opacity, "opacity", fade);
        animation->setDuration(200);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setEasingCurve(QEasingCurve::Linear);
        connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
        animation->start();
    }
}

namespace {

void reportPluginFailure(const char* plugin, const QString& error)
{
    consoleLog(QStringLiteral("`%1` threw an error: %2. The app may not function as expected until you "
                              "remove this plugin from %3")
                   .arg(QString::fromLatin1(plugin), error, QString::fromLatin1(kDependencyManifest)));
}

} // namespace

void registerPluginGuarded(const char* plugin, void (*registration)())
{
    try {
        registration();
    } catch (const std::exception& e) {
        reportPluginFailure(plugin, QString::fromLocal8Bit(e.what()));
    } catch (...) { // whatever was thrown, the next plug-in still registers
        reportPluginFailure(plugin, QStringLiteral("an error of unknown kind"));
    }
}

void registerPlugins()
{
    registerPluginGuarded(kFolderLocationsPlugin, registerFolderLocations);
    registerPluginGuarded(kPreferencesStorePlugin, registerPreferencesStore);
    registerPluginGuarded(kLinkOpenerPluginName, registerLinkOpener);
}

void appMain()
{
    returnLargeBuffersToTheSystem(); // a record of tens of megabytes must not leave the program larger
    QApplication::setApplicationDisplayName(QString());
    TesselTheme::initialize();
    maskSecretTextEvents(); // before any field exists: no screen reader hears a key typed
    sendCaretEventsAfterFocus();
    keepSecretKeysFromScreenReaders();
    if (EngineCore* engine = EngineCore::current()) {
        engine->setRootWidget(new MyApp);
    }
}
