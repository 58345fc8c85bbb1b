#include "routes.h"

#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "tessel/nav/route_names.h"

Router* createRouter(AppStateNotifier& appStateNotifier, QStackedWidget* navigator)
{
    const auto explorer = [](QWidget*, TsParameters&) -> QWidget* { return new ExplorerWidget; };
    std::vector<TsRoute> table;
    table.push_back({QStringLiteral("_initialize"), QStringLiteral("/"), {}, explorer, {}});
    table.push_back({QStringLiteral("Explorer"), QStringLiteral("/explorer"), {}, explorer, {}});
    table.push_back(
        {routes::kDetailedDocument,
         QStringLiteral("/detailedDocument"),
         {},
         [](QWidget*, TsParameters& params) -> QWidget* {
             const QVariant text = params.getParam(routes::kRecordParameter, ParamType::String);
             return new DetailedDocumentWidget(
                 text.isValid() ? serializeParam(text) : std::nullopt,
                 params.state.extra.value(routes::kSealedBodyExtra).value<tarnwell::core::SealedBody>());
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
