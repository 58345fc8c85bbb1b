#include "main.h"

#include "detailed_document/detailed_document_widget.h"
#include "engine.h"
#include "explorer/explorer_widget.h"
#include "tessel/platform_services.h"
#include "tessel/system_color_scheme.h"
#include "tessel/tessel_util.h"

#include <QApplication>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

MyApp::MyApp(QWidget* parent)
    : QWidget(parent), themeMode_(TesselTheme::themeMode()), appStateNotifier_(&AppStateNotifier::instance()),
      navigator_(new QStackedWidget(this)), systemScheme_(new SystemColorScheme(this))
{
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(kAppTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    applyBrightness();
    connect(systemScheme_, &SystemColorScheme::changed, this, [this] { applyBrightness(); });
    router_ = createRouter(*appStateNotifier_, navigator_);
    connect(&AmbientTheme::instance(), &AmbientTheme::changed, router_, &Router::refresh);
}

void MyApp::applyBrightness()
{
    const bool dark = themeMode_ == ThemeMode::Dark ||
                      (themeMode_ == ThemeMode::System && systemScheme_->prefersDark());
    AmbientTheme::instance().setDark(dark);
}

Router* createRouter(AppStateNotifier& appStateNotifier, QStackedWidget* navigator)
{
    const auto explorer = [](QWidget*, TsParameters&) -> QWidget* { return new ExplorerWidget; };
    std::vector<TsRoute> table;
    table.push_back({QStringLiteral("_initialize"), QStringLiteral("/"), {}, explorer, {}});
    table.push_back({QStringLiteral("Explorer"), QStringLiteral("/explorer"), {}, explorer, {}});
    table.push_back({QStringLiteral("DetailedDocument"), QStringLiteral("/detailedDocument"), {},
                     [](QWidget*, TsParameters& params) -> QWidget* {
                         const QVariant text =
                             params.getParam(QStringLiteral("imageBase64Stringed"), ParamType::String);
                         return new DetailedDocumentWidget(text.isValid() ? std::optional(text.toString())
                                                                           : std::nullopt);
                     },
                     {}});
    Router::Options options;
    options.routes = std::move(table);
    options.initialLocation = QStringLiteral("/");
    options.errorBuilder = [](QWidget*) -> QWidget* { return new ExplorerWidget; };
    options.debugLogDiagnostics = true;
    auto* router = new Router(std::move(options), navigator, &appStateNotifier);
    appNavigatorKey().router = router;
    return router;
}

namespace {

// A plug-in's registration, guarded: a failure is reported and start-up goes on.
void guarded(const char* plugin, void (*registration)())
{
    try {
        registration();
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("`%1` threw an error: %2. The app may not function as expected until you "
                                  "remove this plugin from %3")
                       .arg(QString::fromLatin1(plugin), QString::fromLocal8Bit(e.what()),
                            QString::fromLatin1(kDependencyManifest)));
    }
}

} // namespace

void registerPlugins()
{
    guarded(kFolderLocationsPlugin, registerFolderLocations);
    guarded(kPreferencesStorePlugin, registerPreferencesStore);
    guarded(kLinkOpenerPlugin, registerLinkOpener);
}

void appMain()
{
    QApplication::setApplicationDisplayName(QString());
    TesselTheme::initialize();
    if (Engine* engine = Engine::current()) {
        engine->setRootWidget(new MyApp);
    }
}

extern "C" {
__attribute__((visibility("default"))) void vellum_plugin_registrant()
{
    registerPlugins();
}

__attribute__((visibility("default"))) void vellum_entry_main(int, const char* const*)
{
    appMain();
}
}
