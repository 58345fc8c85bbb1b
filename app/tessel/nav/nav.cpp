#include "tessel/nav/nav.h"

#include <QUrl>

#include <algorithm>

using namespace tarnwell::core;

Q_LOGGING_CATEGORY(lcRouter, "tarnwell.router", QtInfoMsg)

namespace {

const QString kTransitionInfoKey = QStringLiteral("__transition_info__");

QString encode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Percent escapes and raw characters alike: a location typed or linked may carry "café" as it is.
QString decode(QStringView text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The location with its parameter values left out: values can be whole decrypted records.
QString redacted(const RouterState& state)
{
    QStringList names;
    for (const auto& [name, value] : state.queryParameters) {
        names << name;
    }
    return names.isEmpty() ? state.path : state.path + QStringLiteral("?") + names.join(QStringLiteral("&"));
}

} // namespace

QString RouterState::location() const
{
    QString location = path;
    for (qsizetype i = 0; i < queryParameters.size(); ++i) {
        location += (i == 0 ? u'?' : u'&') + encode(queryParameters[i].first) + u'=' +
                    encode(queryParameters[i].second.toString());
    }
    return location;
}

QVariantMap RouterState::allParams() const
{
    QVariantMap all;
    for (const auto& [name, value] : pathParameters) {
        all.insert(name, value);
    }
    for (const auto& [name, value] : queryParameters) {
        all.insert(name, deserializeParam(value, ParamType::String));
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        all.insert(it.key(), it.value());
    }
    return all;
}

TransitionInfo RouterState::transitionInfo() const
{
    const QVariant stored = extra.value(kTransitionInfoKey);
    return stored.canConvert<TransitionInfo>() ? stored.value<TransitionInfo>()
                                               : TransitionInfo::appDefault();
}

bool TsParameters::isAsyncParam(const QString& name, const QVariant& value) const
{
    return asyncParams.contains(name) &&
           (value.typeId() == QMetaType::QString || value.metaType() == QMetaType::fromType<SharedText>());
}

bool TsParameters::hasFutures() const
{
    const QVariantMap all = state.allParams();
    return std::any_of(all.keyValueBegin(), all.keyValueEnd(),
                       [this](const auto& entry) { return isAsyncParam(entry.first, entry.second); });
}

bool TsParameters::completeFutures()
{
    bool all = true;
    const QVariantMap params = state.allParams();
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!isAsyncParam(it.key(), it.value())) {
            continue;
        }
        std::optional<QVariant> loaded;
        try {
            loaded = asyncParams.value(it.key())(it.value().toString());
        } catch (...) {
            loaded.reset(); // a failing loader counts as not loaded
        }
        if (loaded) {
            futureParamValues.insert(it.key(), *loaded);
        }
        all = all && loaded.has_value();
    }
    return all;
}

QVariant TsParameters::getParam(const QString& name, ParamType type) const
{
    if (futureParamValues.contains(name)) {
        return futureParamValues.value(name);
    }
    const QVariantMap all = state.allParams();
    if (!all.contains(name)) {
        return {};
    }
    const QVariant value = all.value(name);
    return value.typeId() == QMetaType::QString ? deserializeParam(value.toString(), type) : value;
}

NavigatorKey& appNavigatorKey()
{
    static NavigatorKey key;
    return key;
}

AppStateNotifier& AppStateNotifier::instance()
{
    static AppStateNotifier* notifier = new AppStateNotifier; // lives until the process ends
    return *notifier;
}

Router::Router(Options options, QStackedWidget* navigator, AppStateNotifier* refreshSource)
    : QObject(navigator), options_(std::move(options)), navigator_(navigator)
{
    navigator_->setProperty("tarnwellRouter", QVariant::fromValue(static_cast<QObject*>(this)));
    if (refreshSource != nullptr) {
        connect(refreshSource, &AppStateNotifier::notify, this, &Router::refresh);
    }
    go(options_.initialLocation);
}

Router* Router::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* router = qobject_cast<Router*>(w->property("tarnwellRouter").value<QObject*>())) {
            return router;
        }
    }
    return appNavigatorKey().router;
}

const TsRoute& Router::routeNamed(const QString& name) const
{
    const auto route = std::find_if(options_.routes.begin(), options_.routes.end(),
                                    [&](const TsRoute& r) { return r.name == name; });
    if (route == options_.routes.end()) {
        qFatal("no route named %s", qPrintable(name)); // a programming error of the caller
    }
    return *route;
}

QString Router::namedLocation(const QString& name, const QueryParameters& queryParameters) const
{
    RouterState state;
    state.path = routeNamed(name).path;
    state.queryParameters = queryParameters;
    return state.location();
}

RouterState Router::parseLocation(const QString& location)
{
    RouterState state;
    const qsizetype question = location.indexOf(u'?');
    state.path = question < 0 ? location : location.first(question);
    if (state.path.isEmpty()) {
        state.path = QStringLiteral("/");
    }
    if (question >= 0) {
        for (const QStringView piece :
             QStringView(location).sliced(question + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype equals = piece.indexOf(u'=');
            state.queryParameters.emplaceBack(decode(equals < 0 ? piece : piece.first(equals)),
                                              equals < 0 ? SharedText()
                                                         : SharedText(decode(piece.sliced(equals + 1))));
        }
    }
    return state;
}

Router::Page Router::buildPage(RouterState state)
{
    Page page;
    page.state = std::move(state);
    page.state.pageKey = nextPageKey_++;
    const auto route = std::find_if(options_.routes.begin(), options_.routes.end(),
                                    [&](const TsRoute& r) { return r.path == page.state.path; });
    if (route == options_.routes.end()) {
        page.widget = options_.errorBuilder(navigator_);
        return page;
    }
    TsParameters params(page.state, route->asyncParams);
    if (params.hasFutures()) {
        params.completeFutures();
    }
    page.widget = route->builder(navigator_, params);
    return page;
}

void Router::go(const QString& location)
{
    RouterState state = parseLocation(location);
    if (options_.debugLogDiagnostics) {
        qCInfo(lcRouter) << "going to" << redacted(state);
    }
    std::vector<Page> old = std::move(stack_);
    stack_.clear();
    stack_.push_back(buildPage(std::move(state)));
    showTop();
    for (Page& page : old) {
        if (page.widget) {
            page.widget->deleteLater(); // a page may be what called us
        }
    }
}

void Router::pushNamed(const QString& name, const QueryParameters& queryParameters, QVariantMap extra)
{
    // The parameters go to the page as they are: encoding them into the location and decoding
    // them again would give the same texts, at the cost of two passes over a whole record.
    RouterState state;
    state.path = routeNamed(name).path;
    state.queryParameters = queryParameters;
    state.extra = std::move(extra);
    Page page = buildPage(std::move(state));
    if (options_.debugLogDiagnostics) {
        qCInfo(lcRouter) << "pushing" << redacted(page.state);
    }
    stack_.push_back(std::move(page));
    showTop();
}

void Router::pop()
{
    if (!canPop()) {
        return;
    }
    if (options_.debugLogDiagnostics) {
        qCInfo(lcRouter) << "popping" << redacted(stack_.back().state);
    }
    QPointer<QWidget> top = stack_.back().widget;
    stack_.pop_back();
    showTop();
    if (top) {
        top->deleteLater(); // the page's own back button may be what called us
    }
}

void Router::showTop()
{
    QWidget* top = stack_.back().widget;
    if (navigator_->indexOf(top) < 0) {
        navigator_->addWidget(top);
    }
    navigator_->setCurrentWidget(top);
    navigator_->setFocusProxy(top); // the window's focus goes to the page on top
    top->setFocus();
}

void Router::refresh()
{
    for (const Page& page : stack_) {
        if (auto* screen = dynamic_cast<Rebuildable*>(page.widget.data())) {
            screen->rebuild();
        }
    }
}

bool Router::isOnStack(const QWidget* page) const
{
    return std::any_of(stack_.begin(), stack_.end(), [page](const Page& p) { return p.widget == page; });
}

bool isMounted(const QWidget* screen)
{
    const Router* router = screen != nullptr ? Router::of(screen) : nullptr;
    return router != nullptr && router->isOnStack(screen);
}

void safePop(QWidget* context)
{
    Router* router = Router::of(context);
    if (router == nullptr) {
        return;
    }
    if (router->canPop()) {
        router->pop();
    } else {
        router->go(QStringLiteral("/"));
    }
}
